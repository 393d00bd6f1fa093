// The fiscal receipt relay's readers of outside texts: the results of the
// fiscal ECR's records (sale, surcharge, percentage, receipt numbers), a
// commanding ECR's request code, and the composition of a receipt from
// database texts, which must keep every record's fields whatever the texts.
#include "common/IBDBDefs.h"
#include "common/KasiDefs.h"
#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "fuzz/FuzzSupport.h"
#include "platform/NumText.h"
#include "receiptrelay/RelayRecords.h"
#include "receiptrelay/RelayResults.h"

#include <algorithm>
#include <cstring>

namespace {

std::size_t Fields(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), ';'));
}

// A record has its letter's fields and no byte the line would not carry.
void CheckRecord(const TRelayRecord& r) {
    for (char c : r.Text)
        FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20);
    switch (r.Text[0]) {
    case 'P':
        FUZZ_CHECK(Fields(r.Text) == 6);
        break;
    case 'S':
        FUZZ_CHECK(Fields(r.Text) == 9);
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    const std::uint8_t flags = in.Byte();
    TServerMsg m;
    m.Set = SET_PRINT;
    m.Cop = in.Byte();
    m.Ecr = 9;
    m.Err = in.Byte();
    if (flags & 1) {
        m.Name = in.Bytes(kDocBlockSize);
        m.NameLen = static_cast<std::uint8_t>(m.Name.size());
    }
    std::int64_t raw = 0;
    const std::string total = in.Bytes(sizeof raw);
    std::memcpy(&raw, total.data(), total.size());
    const Currency confirmed = Currency::FromRaw(raw / 16); // room for the sums
    m.Buff = in.Counted();
    const bool locked = flags & 2, identified = flags & 4;

    if (auto sale = ReadSaleResult(m, locked)) {
        FUZZ_CHECK(FitsStagedLine(sale->Price, sale->Qty));
        // Its total, rounded to the cent or the unit, stays within the
        // column's 13 whole digits (and so never wraps).
        const Currency line = TrnLineTotal(sale->Price, sale->Qty, flags & 8);
        const std::int64_t limit = 10000000000000LL * Currency::kScale + Currency::kScale;
        FUZZ_CHECK(line.Raw() <= limit && line.Raw() >= -limit);
    }
    if (auto share = ReadSurchargeResult(m, confirmed)) {
        FUZZ_CHECK(!confirmed.IsZero());
        FUZZ_CHECK(!Currency::Parse(GetField(m.Buff, 4), '.').value_or(Currency()).IsZero());
        FUZZ_CHECK(FitsStagedLine(confirmed, share->Fraction));
    }
    if (auto share = ReadPercentResult(m, confirmed)) FUZZ_CHECK(FitsStagedLine(confirmed, share->Fraction));

    const std::string cut = WithoutLastTwoFields(m.Buff);
    FUZZ_CHECK(m.Buff.compare(0, cut.size(), cut) == 0);
    if (Fields(m.Buff) < 3)
        FUZZ_CHECK(cut.empty());
    else
        FUZZ_CHECK(Fields(cut) + 2 == Fields(m.Buff) && cut.back() == ';');
    if (auto n = ReadReceiptNumbers(m, identified)) {
        const std::string buff = identified ? m.Buff : cut;
        int v = 0;
        FUZZ_CHECK(TryStrToInt(GetField(buff, 4), v) && v == n->OperNo);
        FUZZ_CHECK(TryStrToInt(GetField(buff, 5), v) && v == n->Bon);
        FUZZ_CHECK(TryStrToInt(GetField(buff, 8), v) && v == n->Zeroing);
    }

    const std::string code = GetField(m.Buff, 3);
    const auto request = ParseRequestCode(code);
    FUZZ_CHECK(request.has_value() == (code.size() >= 3 && code.size() <= 6));
    if (request) FUZZ_CHECK(request->Ecr == StrToIntDef(code.substr(code.size() - 2), 0));

    // The rest as the database's texts of a document.
    TReceiptDoc doc;
    doc.DocUniqID = 41;
    doc.Komentar = in.Counted();
    doc.OperName = in.Counted();
    doc.Masa = static_cast<int>(raw % 100000);
    doc.Nadbavki = Currency::FromRaw(raw % 1000000000);
    doc.Total = doc.Nadbavki + Currency::FromUnits(10);
    TReceiptLine line;
    line.Plu = 15;
    line.Name = in.Rest();
    line.Cena = Currency::FromUnits(10);
    line.Qty = Currency::FromUnits(1);
    doc.Lines = {line};
    doc.PrintedBefore = flags & 8;
    TComposeSettings s;
    s.KeyboardLocked = locked;
    s.Summarized = flags & 16;
    s.ModelKind = ModelKind(1 + (flags >> 5)); // a model's kind, as the fiscal ECR has one
    s.Summary.Name = line.Name;
    for (auto path : {TReceiptPath::Request, TReceiptPath::Automatic})
        for (const TRelayRecord& r : ComposeReceipt(doc, s, path))
            CheckRecord(r);
    return 0;
}

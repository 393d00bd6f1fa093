// Zizediziv's readings of what the ECRs and the database give it: the fields
// of a card request (the Buff of 9/128..9/131), the discount table of an
// account type, the cells of a receipt template, and the discount and
// bonus computed from amounts of the database's range. The first byte
// chooses the part; the rest is its input.
#include "common/MerovoMsg.h"
#include "fuzz/FuzzSupport.h"
#include "zizediziv/CardRules.h"
#include "zizediziv/ReceiptLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

void Setup() {
    static const bool done = [] {
        SetFormatSettings();
        return true;
    }();
    (void)done;
}

// An amount of a NUMERIC(15,2) column from eight input bytes.
Currency Amount(TFuzzInput& in) {
    std::int64_t raw = 0;
    const std::string bytes = in.Bytes(8);
    std::memcpy(&raw, bytes.data(), bytes.size());
    constexpr std::int64_t kLimit = 1000000000000000LL; // 10^11 units in ten-thousandths
    return Currency::FromRaw((raw % kLimit) / 100 * 100);
}

void Request(const std::string& buff) {
    for (Currency def : {Currency(), -Currency::FromRaw(131300)}) {
        const TCardRequest r = ReadCardRequest(buff, def);
        FUZZ_CHECK(r.CardNum.size() <= 44);
        FUZZ_CHECK(r.Pin.size() <= 6);
        FUZZ_CHECK(r.BlockNo >= 0 && r.BlockNo <= 255);
        FUZZ_CHECK(r.Decimals >= 0 && r.Decimals <= 4);
        FUZZ_CHECK(r.Amount == RequestAmount(buff, def));
        // The refusal the ECR would print: five fields, each a receipt line.
        const std::string text = PaymentRefusalText(arNoMoney, Currency::FromUnits(12), r.Amount, r.Decimals);
        FUZZ_CHECK(std::count(text.begin(), text.end(), ';') == 5);
        for (int n = 1; n <= 5; ++n)
            FUZZ_CHECK(GetField(text, n).size() <= 30);
        PinNumber(r.Pin);
    }
}

void Table(TFuzzInput& in) {
    const double turnover = static_cast<double>(Amount(in).Raw()) / 10000;
    const std::string table = in.Rest();
    const std::optional<double> p = TablePercent(table, turnover);
    if (!p || *p == 0) return;
    // A percentage found is the value of one of the table's lines.
    FUZZ_CHECK(table.find('=') != std::string::npos);
}

void Cells(const std::string& text) {
    const TLabelCell cell = ParseLabelCell(text);
    FUZZ_CHECK(ParseLabelCell(FormatLabelCell(cell)) == cell);
    const std::string line = FitReceiptLine(cell.Caption);
    FUZZ_CHECK(line.size() <= 30 && line.find(';') == std::string::npos);
}

void Discount(TFuzzInput& in) {
    TDiscountRule rule;
    rule.DiscountType = in.Byte() % 5;
    rule.DiscountFixed = in.Byte() / 2.0;
    rule.DiscOborot = Amount(in);
    rule.BonusToGive = Amount(in);
    const Currency amount = Amount(in);
    rule.DiscountTable = in.Rest();
    if (amount.Raw() == 0) return; // the service answers a zero amount before any rule
    bool tableOk = true;
    const TDiscount d = ComputeDiscount(rule, amount, tableOk);
    FUZZ_CHECK(std::isfinite(d.Percent));
    if (rule.DiscountType == 3) FUZZ_CHECK(d.Percent >= 0 && d.Percent <= 99.99);
    if (rule.DiscountType == 3 && amount > Currency()) {
        FUZZ_CHECK(d.Value <= std::max(rule.BonusToGive, Currency()) || amount <= rule.BonusToGive);
        FUZZ_CHECK(d.Value <= amount);
    }
    // A refund puts at most its own amount back onto the bonus.
    if (rule.DiscountType == 3 && amount < Currency()) FUZZ_CHECK(d.Value >= amount && d.Value <= Currency());
    const std::string answer = DiscountAnswer(d.Percent, true);
    FUZZ_CHECK(answer.front() == ';' && answer.size() >= 5 && answer.substr(answer.size() - 4) == ";;;;");
    BonusAccrual(rule.DiscOborot, amount, rule.BonusToGive, d.Percent);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup();
    TFuzzInput in(data, size);
    switch (in.Byte() % 4) {
    case 0: Request(in.Rest()); break;
    case 1: Table(in); break;
    case 2: Cells(in.Rest()); break;
    default: Discount(in); break;
    }
    return 0;
}

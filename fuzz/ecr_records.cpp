// The register records as the sales service reads them: the sale, item
// request and surcharge parsers of one ECR state fed record after record,
// the item answers built from what they left, the cutting of record fields,
// and the coded-barcode templates with any barcode.
#include "common/MerovoMsg.h"
#include "fuzz/FuzzSupport.h"
#include "platform/Errors.h"
#include "salesposter/BarCodeUtils.h"
#include "salesposter/CustomEcr.h"
#include "salesposter/RecordFields.h"

#include <algorithm>
#include <iterator>

namespace {

int Semicolons(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), ';')); }

void Templates(const std::string& mask, const std::string& barcode) {
    const TBarMaskCheck check = ValidateBarMask(mask);
    FUZZ_CHECK(check.Error >= 0 && check.Error <= 5);
    FUZZ_CHECK(check.Position >= 0 && check.Position <= static_cast<int>(mask.size()));
    FUZZ_CHECK((check.Error == 0) == (check.Position == 0) || mask.empty());
    TBarCodeMaskList list;
    FUZZ_CHECK(list.Add(mask) == (check.Error == 0));
    // Any template, broken or not, decodes within the barcode.
    FUZZ_CHECK(MaskItemCode(barcode, mask) >= 0);
    FUZZ_CHECK(MaskWeight(barcode, mask) >= Currency());
    if (list.Count() == 1 && list.FindMask(barcode) == 0) FUZZ_CHECK(MaskPrefixMatches(barcode, mask));
}

void Record(TCustomEcr& s, std::uint8_t kind, const std::string& record) {
    try {
        switch (kind % 4) {
        case 0: s.ParseSale(record); break;
        case 1: s.ParsePluRequest(record); break;
        case 2: s.ParseBarcodeRequest(record); break;
        default: s.ParseSurcharge(record); break;
        }
    } catch (const ERangeError&) {
        return; // a field beyond its range: the message is given up
    }
    FUZZ_CHECK(s.Barcode.size() <= 14);
    FUZZ_CHECK(s.VoidRepeat <= 1);
    if (kind % 4 == 0 && !s.Price.IsZero()) FUZZ_CHECK(s.DecPoint == 0 || s.DecPoint == 2);

    const std::string name = GetField(record, 3);
    FUZZ_CHECK(s.AnswerName(name).size() <= 23);
    try {
        const bool longLayout = kind & 4;
        const std::string answer = kind & 8 ? s.BuildCodedItemAnswer(name, kind % 11, kind & 16, kind % 9, kind % 101,
                                                                      s.Price, longLayout)
                                            : s.BuildItemAnswer(name, kind % 11, kind & 16, kind % 9, kind % 101,
                                                                s.Price, longLayout);
        if (!answer.empty()) {
            // The name never brings a field of its own; kinds 7..9 split it in two.
            const int split = s.ModelKind >= 7 && s.ModelKind <= 9 ? 1 : 0;
            FUZZ_CHECK(Semicolons(answer) == (longLayout ? 9 : 7) + split);
            FUZZ_CHECK(s.Vat >= 1 && s.Vat <= 8 && s.Stn >= 1 && s.Stn <= 9);
        }
    } catch (const ERangeError&) {
    }

    // Taking fields out keeps the others in their order.
    std::string rest = record;
    const auto values = TakeFields(rest, {1, 2, 6, 7});
    FUZZ_CHECK(values.size() == 4);
    const int fields = Semicolons(record);
    constexpr int kTaken[] = {1, 2, 6, 7};
    const int taken =
        static_cast<int>(std::count_if(std::begin(kTaken), std::end(kTaken), [fields](int n) { return n <= fields; }));
    FUZZ_CHECK(Semicolons(rest) == fields - taken);
    if (fields >= 3) FUZZ_CHECK(GetField(rest, 1) == GetField(record, 3));
    (void)RecordAmountPt(record, 4);
    (void)RecordAmountLoc(record, 5);
    (void)RecordInt64(record, 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    TCustomEcr s(1 + in.Byte() % 99);
    s.ModelKind = in.Byte() % 23;
    s.DecPoint = in.Byte() % 3;
    s.VatMask = in.Byte();
    const std::string mask = in.Counted();
    const std::string barcode = in.Counted();
    Templates(mask, barcode);
    while (!in.Empty()) {
        const std::uint8_t kind = in.Byte();
        Record(s, kind, in.Counted());
    }
    return 0;
}

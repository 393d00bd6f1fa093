#include "salesposter/CustomEcr.h"
#include "salesposter/RecordFields.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/Errors.h"
#include "platform/NumText.h"

#include <cstdlib>
#include <limits>

namespace {

std::int32_t IntField(const std::string& buff, int n) { return StrToIntDef(GetField(buff, n), 0); }

std::uint8_t ByteField(const std::string& buff, int n) {
    int v = IntField(buff, n);
    if (v < 0 || v > 255) throw ERangeError("Range check error");
    return static_cast<std::uint8_t>(v);
}

Currency AmountField(const std::string& buff, int n) { return RecordAmountPt(buff, n); }

double QtyField(const std::string& buff, int n) { return RecordQtyPt(buff, n); }

bool WithinTolerance(Currency a, Currency b, std::int64_t toleranceRaw) {
    std::int64_t d = a.Raw() - b.Raw();
    return (d < 0 ? -d : d) <= toleranceRaw;
}

std::int32_t CheckedInt32(std::int64_t v) {
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        throw ERangeError("Range check error");
    return static_cast<std::int32_t>(v);
}

} // namespace

std::int32_t RoundAmount(Currency value, bool units) { return CheckedInt32(RoundShift(value.Raw(), units ? 4 : 2)); }

TCustomEcr::TCustomEcr(int logNo) : LogNo(static_cast<std::uint8_t>(logNo)) {}

void TCustomEcr::SetPrice(Currency value) {
    Price = DecPoint == 0 ? Currency::FromUnits(RoundAmount(value, true)) : value;
}

Currency TCustomEcr::RoundPrice(Currency value) const {
    if (DecPoint == 0) return Currency::FromUnits(RoundAmount(value, true));
    return Currency::FromRaw(std::int64_t{RoundAmount(value, false)} * 100);
}

Currency TCustomEcr::LineAmount(Currency price, double quantity) const {
    const bool units = DecPoint == 0;
    const __int128 product = static_cast<__int128>(RoundAmount(price, units)) * Currency::FromDouble(quantity).Raw();
    const __int128 half = product < 0 ? -Currency::kScale / 2 : Currency::kScale / 2;
    const __int128 rounded = (product + half) / Currency::kScale;
    if (rounded < std::numeric_limits<std::int32_t>::min() || rounded > std::numeric_limits<std::int32_t>::max())
        throw ERangeError("Range check error");
    const auto a = static_cast<std::int64_t>(rounded);
    return units ? Currency::FromUnits(a) : Currency::FromRaw(a * 100);
}

bool TCustomEcr::PriceInRange(Currency value) const {
    if (DecPoint == 0) {
        std::int64_t units = RoundShift(value.Raw(), 4);
        return units >= 0 && units <= 99999999;
    }
    return value >= Currency() && value <= Currency::FromRaw(9999999900);
}

std::string TCustomEcr::PriceText(Currency value) const {
    return RoundPrice(value).ToString(DecPoint > 4 ? 4 : DecPoint);
}

void TCustomEcr::AddLineToTotals() {
    if (Vat < 1 || Vat > 8) throw ERangeError("Range check error");
    Currency a = LineAmount(Price, Qty);
    VatTotals[Vat] += a;
    DocTotal += a;
}

void TCustomEcr::ClearTotals() {
    VatTotals.fill(Currency());
    DocTotal = Currency();
    BillBase = Currency();
}

std::string TCustomEcr::CutNameForModel(int kind, const std::string& name) {
    return kind >= 1 && kind <= 9 ? name.substr(0, 14) : name;
}

std::string TCustomEcr::AnswerName(const std::string& name) const {
    std::string n = name.substr(0, 22);
    if (ModelKind >= 1 && ModelKind <= 6) return n.substr(0, 14);
    if (ModelKind >= 7 && ModelKind <= 9) return n.substr(0, 10) + ";" + (n.size() > 10 ? n.substr(10) : "");
    return n;
}

void TCustomEcr::ParseSale(const std::string& buff) {
    EcrId = IntField(buff, 1);
    BlockNo = ByteField(buff, 2);
    Plu = StrToInt64Def(GetField(buff, 3), 0);
    // The precision follows the price text, and the price is rounded only
    // to that precision: 12.50 stays 12.50 on an ECR last seen without
    // decimals.
    const std::string priceText = GetField(buff, 4);
    const Currency price = AmountField(buff, 4);
    if (!WithinTolerance(price, Currency(), 10)) {
        DecPoint = priceText.find('.') != std::string::npos ? 2 : 0;
        Price = RoundPrice(price);
    } else {
        SetPrice(price);
    }
    Qty = QtyField(buff, 5);
    DocLine = IntField(buff, 6);
    DocSrvID = IntField(buff, 7);
}

void TCustomEcr::ParseRequest(const std::string& buff, bool byBarcode) {
    VoidRepeat = 1;
    EcrId = IntField(buff, 1);
    if (IntField(buff, 2) != (BlockNo + 1) % 10) VoidRepeat = 0;
    BlockNo = ByteField(buff, 2);
    if (byBarcode) {
        const std::string code = GetField(buff, 3);
        if (code != Barcode) {
            Barcode = code.substr(0, 14);
            VoidRepeat = 0;
        }
        const Currency price = AmountField(buff, 4);
        if (!WithinTolerance(Price, price, 1)) {
            SetPrice(price);
            VoidRepeat = 0;
        }
    } else {
        const std::int64_t code = StrToInt64Def(GetField(buff, 3), 0);
        if (code != Plu) {
            Plu = code;
            VoidRepeat = 0;
        }
        const Currency price = AmountField(buff, 4);
        if (!WithinTolerance(Price, price, 10)) {
            SetPrice(RoundPrice(price));
            VoidRepeat = 0;
        }
    }
    const double qty = QtyField(buff, 5);
    if (-qty != Qty && Qty > 0) VoidRepeat = 0;
    Qty = qty;
    DocLine = IntField(buff, 6);
    DocSrvID = IntField(buff, 7);
    request_.clear();
    for (int n = 1; n <= 5; ++n)
        request_ += GetField(buff, n) + ";";
    RepeatsStaged = !staged_.empty() && request_ == staged_ && DocSrvID == stagedDocSrvID_ &&
                    DocLine == stagedDocLine_ + 1;
}

void TCustomEcr::MarkStaged() {
    staged_ = request_;
    stagedDocSrvID_ = DocSrvID;
    stagedDocLine_ = DocLine;
}

void TCustomEcr::ParsePluRequest(const std::string& buff) { ParseRequest(buff, false); }

void TCustomEcr::ParseBarcodeRequest(const std::string& buff) { ParseRequest(buff, true); }

bool TCustomEcr::ParseSurcharge(const std::string& buff) {
    EcrId = IntField(buff, 1);
    BlockNo = ByteField(buff, 2);
    SurchargeKind = ByteField(buff, 3);
    SetPrice(AmountField(buff, 4));
    std::string percent = GetField(buff, 5);
    if (ModelKind == 1) {
        std::string digits;
        for (char c : percent)
            if (c != '.') digits += c;
        Qty = StrToFloatPt(digits) / 10000;
    } else {
        Qty = StrToFloatPt(percent) / 100;
    }
    DocLine = IntField(buff, 6);
    DocSrvID = IntField(buff, 7);

    const Currency a = LineAmount(Price, Qty);
    DocTotal += a;
    if (SurchargeKind == 0) {
        // On the last line; its VAT group is unknown after a restart in the
        // middle of a receipt.
        if (Vat < 1 || Vat > 8) return false;
        VatTotals[Vat] += a;
    } else {
        for (int g = 1; g <= 8; ++g)
            VatTotals[g] += LineAmount(VatTotals[g], Qty);
    }
    return true;
}

std::string TCustomEcr::BuildItemAnswer(const std::string& name, int stn, bool freePrice, int vat, int grp, Currency d,
                                        bool longLayout) {
    return BuildAnswer(name, stn, freePrice, vat, grp, d, longLayout, false);
}

std::string TCustomEcr::BuildCodedItemAnswer(const std::string& name, int stn, bool freePrice, int vat, int grp,
                                             Currency d, bool longLayout) {
    return BuildAnswer(name, stn, freePrice, vat, grp, d, longLayout, true);
}

std::string TCustomEcr::BuildAnswer(const std::string& name, int stn, bool freePrice, int vat, int grp, Currency d,
                                    bool longLayout, bool coded) {
    // A ";" would end the name's field: the register would read the rest of
    // the name as the next field.
    ItemName = CutNameForModel(ModelKind, ReplaceChar(name.substr(0, 22), ';', ':'));
    // The coded answers refuse their checks without a log line.
    auto refuse = [coded](const std::string& why) {
        if (!coded) WriteLog(why);
        return std::string();
    };
    if (stn < 1 || stn > 9) return refuse("Bad stn:" + std::to_string(stn));
    Stn = static_cast<std::uint8_t>(stn);
    if (grp < 1 || grp > 99) return refuse("Bad Grp:" + std::to_string(grp));
    Grp = static_cast<std::uint8_t>(grp);
    if (vat < 1 || vat > 8) return refuse("Bad vat:" + std::to_string(vat));
    if (!TestBit(VatMask, vat - 1)) return refuse("Vat not allowed:" + std::to_string(vat));
    Vat = static_cast<std::uint8_t>(vat);
    // A coded barcode tests the amount at the price the register sent.
    if (!PriceInRange(coded ? LineAmount(Price, Qty) : d)) {
        WriteLog("Bad price:" + FloatToStr(d.ToDouble()));
        return {};
    }
    if (freePrice) {
        FreePrice = 1;
        if (Price.IsZero() && d.IsZero()) return refuse("Zero price");
        if (Price.IsZero()) SetPrice(d); // else the price the register sent
    } else {
        FreePrice = 0;
        if (!VoidRepeat && (!Price.IsZero() || d.IsZero())) return {};
        SetPrice(d);
    }
    const Currency a = LineAmount(Price, Qty);
    if (!coded) {
        const Currency limit = DecPoint == 2 ? Currency::FromRaw(99999999900) : Currency::FromUnits(999999999);
        if (a > limit || -a > limit) return {};
    }
    if (VatTotals[Vat] + a < Currency()) return refuse("Negative vat turnover");

    std::string answer = coded ? std::to_string(Plu) : std::string("1");
    answer += ";" + AnswerName(ItemName) + ";" + PriceText(coded ? a : Price) + ";";
    if (longLayout) answer += "1.000;";
    answer += std::to_string(Stn) + ";" + std::to_string(Grp) + ";" + std::to_string(Vat) + ";" +
              std::to_string(FreePrice) + ";";
    if (longLayout) answer += ";";
    return answer;
}

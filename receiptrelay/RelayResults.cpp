#include "receiptrelay/RelayResults.h"

#include "common/IBDBDefs.h"
#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "platform/NumText.h"

namespace {

// The largest values of the staged line's columns, in ten-thousandths.
constexpr __int128 kMaxAmountRaw = static_cast<__int128>(10000000000000LL) * Currency::kScale; // 1e13
constexpr __int128 kMaxQtyRaw = static_cast<__int128>(1000000000000LL) * Currency::kScale;     // 1e12

__int128 Abs(__int128 v) {
    return v < 0 ? -v : v;
}

Currency Amount(const std::string& text) {
    return Currency::Parse(text, '.').value_or(Currency());
}

// a / b with four decimals, rounded half away from zero; nothing when b is
// zero or the quotient passes the quantities.
std::optional<Currency> Ratio(Currency a, Currency b) {
    if (b.IsZero()) return std::nullopt;
    const __int128 num = static_cast<__int128>(a.Raw()) * Currency::kScale;
    const __int128 den = b.Raw();
    __int128 q = num / den;
    if (2 * Abs(num % den) >= Abs(den)) q += (num < 0) == (den < 0) ? 1 : -1;
    if (Abs(q) >= kMaxQtyRaw) return std::nullopt;
    return Currency::FromRaw(static_cast<std::int64_t>(q));
}

std::optional<TShareResult> Share(std::optional<Currency> fraction, Currency confirmedTotal, std::int32_t docSrvId,
                                  std::int32_t docLine) {
    if (!fraction || !FitsStagedLine(confirmedTotal, *fraction)) return std::nullopt;
    return TShareResult{*fraction, docSrvId, docLine};
}

} // namespace

bool FitsStagedLine(Currency cena, Currency qty) {
    const __int128 c = cena.Raw(), q = qty.Raw();
    return Abs(c) < kMaxAmountRaw && Abs(q) < kMaxQtyRaw && Abs(c * q) < kMaxAmountRaw * Currency::kScale;
}

std::optional<TSaleResult> ReadSaleResult(const TServerMsg& msg, bool keyboardLocked) {
    TSaleResult sale;
    sale.Price = Amount(GetField(msg.Buff, 3));
    sale.Qty = Amount(GetField(msg.Buff, 4));
    if (!FitsStagedLine(sale.Price, sale.Qty)) return std::nullopt;
    sale.DocSrvID = StrToIntDef(GetField(msg.Buff, 11), 0);
    sale.DocLine = StrToIntDef(GetField(msg.Buff, 10), 0);
    if (auto block = DocBlockOf(msg); block && !keyboardLocked) {
        sale.DocSrvID = block->DocSrvID;
        sale.DocLine = block->DocLine;
    }
    return sale;
}

std::optional<TShareResult> ReadSurchargeResult(const TServerMsg& msg, Currency confirmedTotal) {
    const Currency sign = Amount(GetField(msg.Buff, 4));
    if (sign.IsZero()) return std::nullopt;
    std::optional<Currency> fraction = Ratio(Amount(GetField(msg.Buff, 3)), confirmedTotal);
    if (fraction && sign < Currency()) fraction = -*fraction;
    return Share(fraction, confirmedTotal, StrToIntDef(GetField(msg.Buff, 6), 0),
                 StrToIntDef(GetField(msg.Buff, 5), 0));
}

std::optional<TShareResult> ReadPercentResult(const TServerMsg& msg, Currency confirmedTotal) {
    std::optional<Currency> fraction = Ratio(Amount(GetField(msg.Buff, 2)), Currency::FromUnits(100));
    if (fraction && StrToIntDef(GetField(msg.Buff, 1), -1) == 1) fraction = -*fraction; // a discount
    std::int32_t docSrvId = StrToIntDef(GetField(msg.Buff, 6), 0);
    std::int32_t docLine = StrToIntDef(GetField(msg.Buff, 5), 0);
    if (auto block = DocBlockOf(msg)) {
        docSrvId = block->DocSrvID;
        docLine = block->DocLine;
    }
    return Share(fraction, confirmedTotal, docSrvId, docLine);
}

std::optional<TReceiptNumbers> ReadReceiptNumbers(const TServerMsg& msg, bool serverIdentified) {
    const std::string buff = serverIdentified ? msg.Buff : WithoutLastTwoFields(msg.Buff);
    TReceiptNumbers n;
    if (!TryStrToInt(GetField(buff, 4), n.OperNo) || !TryStrToInt(GetField(buff, 5), n.Bon) ||
        !TryStrToInt(GetField(buff, 8), n.Zeroing))
        return std::nullopt;
    return n;
}

std::int32_t ResultEcrSerial(const TServerMsg& msg, int field, std::int32_t def) {
    if (auto block = DocBlockOf(msg)) return block->EcrSerial;
    return StrToIntDef(GetField(msg.Buff, field), def);
}

std::string WithoutLastTwoFields(const std::string& buff) {
    std::size_t cut = buff.size();
    for (int n = 0; n < 3; ++n) {
        cut = cut == 0 ? std::string::npos : buff.rfind(';', cut - 1);
        if (cut == std::string::npos) return {};
    }
    return buff.substr(0, cut + 1);
}

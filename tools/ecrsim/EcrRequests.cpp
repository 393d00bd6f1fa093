#include "tools/ecrsim/EcrRequests.h"

std::string EcrRequest(std::string_view type, std::initializer_list<std::string_view> fields) {
    std::string text(type);
    text += ';';
    for (std::string_view f : fields) {
        text += f;
        text += ';';
    }
    return text;
}

std::string SaleLine(std::string_view type, std::string_view plu, std::string_view price,
                     std::string_view quantity) {
    return EcrRequest(type, {plu, price, quantity});
}

std::string ItemRequest(std::string_view type, std::string_view code, std::string_view price,
                        std::string_view quantity) {
    return EcrRequest(type, {code, price, quantity});
}

std::string CardPayment(std::string_view card, std::string_view amount, std::string_view pin) {
    return EcrRequest("8", {card, amount, pin});
}

std::string DiscountRequest(std::string_view card, std::string_view amount, std::string_view pin) {
    return EcrRequest("D", {card, amount, pin});
}

std::string SurchargeLine(std::string_view kind, std::string_view amount1,
                          std::string_view amount2) {
    return EcrRequest("2", {kind, amount1, amount2});
}

std::string ReceiptClose(std::string_view subtype, std::initializer_list<std::string_view> fields) {
    std::string text = EcrRequest("3", {subtype});
    for (std::string_view f : fields) {
        text += f;
        text += ';';
    }
    return text;
}

std::string OrderRequest(std::string_view code) {
    return EcrRequest("4", {code});
}

std::string PrinterAsk(std::string_view kind, std::string_view field3) {
    return field3.empty() ? EcrRequest(kind, {}) : EcrRequest(kind, {field3});
}

namespace {

// The type, then the record's fields from field 3 on (fields[0] = field 3).
std::string CloseRecord(const std::vector<std::string>& fields) {
    std::string text = "3;";
    for (const auto& f : fields)
        text += f + ';';
    return text;
}

void PutAmounts(std::vector<std::string>& fields, std::size_t at, const std::vector<std::string>& amounts) {
    for (std::size_t k = 0; k < 8; ++k)
        fields[at + k] = k < amounts.size() ? amounts[k] : "0";
}

} // namespace

std::string ReceiptPaymentRecord(const TReceiptPayment& r) {
    // Fields 3..19 as the register sends them; the server removes 6 and 7.
    std::vector<std::string> f(17);
    f[0] = std::to_string(r.Kind);
    f[1] = r.OperNo;
    f[2] = r.Pso ? "1" : "";
    f[5] = r.Bon;
    f[6] = r.Z;
    f[7] = r.Base;
    PutAmounts(f, 8, r.Amounts);
    f[16] = r.Paid;
    return CloseRecord(f);
}

std::string OrderRecord(const TOrderClose& r) {
    // Fields 3..19; the server removes the subtype "4" of field 3.
    std::vector<std::string> f(17);
    f[0] = "4";
    f[1] = r.OperNo;
    f[2] = r.Smetka;
    f[3] = r.Masa;
    f[5] = r.Bon;
    f[6] = r.Z;
    f[7] = r.Total;
    return CloseRecord(f);
}

std::string BillPaymentRecord(const TBillPayment& r) {
    // Fields 3..19, kept as they are.
    std::vector<std::string> f(17);
    f[0] = std::to_string(r.Kind);
    f[1] = r.OperNo;
    f[2] = r.Smetka;
    f[3] = r.Masa;
    f[5] = r.Bon;
    f[6] = r.Z;
    f[7] = r.Base;
    PutAmounts(f, 8, r.Amounts);
    f[16] = r.Paid;
    return CloseRecord(f);
}

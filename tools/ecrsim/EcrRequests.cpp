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

std::string CardPaymentPreRequest(std::string_view card, std::string_view amount, std::string_view pin) {
    return EcrRequest("8", {card, amount, pin});
}

std::string DiscountPreRequest(std::string_view card, std::string_view amount, std::string_view pin) {
    return EcrRequest("D", {card, amount, pin});
}

std::string CardPaymentRequest(std::string_view card, std::string_view amount, std::string_view pin) {
    return EcrRequest("9", {card, amount, pin});
}

std::string CardDiscountRequest(std::string_view card, std::string_view amount, std::string_view pin) {
    return EcrRequest("E", {card, amount, pin});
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

// Fields 3..19 of a payment: the kind, the operator, the receipt and Z
// numbers, the base B, the amounts and the paid amount A (the same places
// in a receipt's and a bill's records).
std::vector<std::string> PaymentFields(int kind, const std::string& operNo, const std::string& bon,
                                       const std::string& z, const std::string& base,
                                       const std::vector<std::string>& amounts, const std::string& paid) {
    std::vector<std::string> f(17);
    f[0] = std::to_string(kind);
    f[1] = operNo;
    f[5] = bon;
    f[6] = z;
    f[7] = base;
    for (std::size_t k = 0; k < 8; ++k)
        f[8 + k] = k < amounts.size() ? amounts[k] : "0";
    f[16] = paid;
    return f;
}

} // namespace

std::string ReceiptPaymentRecord(const TReceiptPayment& r) {
    // The server removes fields 6 and 7.
    std::vector<std::string> f = PaymentFields(r.Kind, r.OperNo, r.Bon, r.Z, r.Base, r.Amounts, r.Paid);
    f[2] = r.Pso ? "1" : "";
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
    // The server keeps every field.
    std::vector<std::string> f = PaymentFields(r.Kind, r.OperNo, r.Bon, r.Z, r.Base, r.Amounts, r.Paid);
    f[2] = r.Smetka;
    f[3] = r.Masa;
    return CloseRecord(f);
}

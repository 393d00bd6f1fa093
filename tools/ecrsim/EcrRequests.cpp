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

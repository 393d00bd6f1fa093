// Builders for the texts an ECR sends on the line: the type of a request and
// its own fields, each ended by ';'. The simulated register puts its serial
// number and block counter in front (fields 1 and 2) when it sends one.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// type + ";" + each field + ";".
std::string EcrRequest(std::string_view type, std::initializer_list<std::string_view> fields);

// A sale line: type "0" (sale), "B" (sale by PLU) or "F" (sale by barcode).
std::string SaleLine(std::string_view type, std::string_view plu, std::string_view price,
                     std::string_view quantity);
// An item request: type "1" (by PLU) or "7" (by barcode), waits for the answer.
std::string ItemRequest(std::string_view type, std::string_view code, std::string_view price,
                        std::string_view quantity);
// A card payment pre-request (type "8", 9/128 at the server), waits for the
// answer; the card service only records it and lets the register go without one.
std::string CardPaymentPreRequest(std::string_view card, std::string_view amount, std::string_view pin);
// A discount pre-request (type "D", 9/130), waits for the answer; the card
// service only records it and refuses it.
std::string DiscountPreRequest(std::string_view card, std::string_view amount, std::string_view pin);
// The card payment itself (type "9", 9/129), waits for the answer.
std::string CardPaymentRequest(std::string_view card, std::string_view amount, std::string_view pin);
// The discount request itself (type "E", 9/131), waits for the answer.
std::string CardDiscountRequest(std::string_view card, std::string_view amount, std::string_view pin);
// A surcharge or discount line (type "2"): kind and two amounts.
std::string SurchargeLine(std::string_view kind, std::string_view amount1,
                          std::string_view amount2);
// A receipt close (type "3"): the subtype, then the record's further fields
// (field 4 onwards once the type is taken out).
std::string ReceiptClose(std::string_view subtype, std::initializer_list<std::string_view> fields);
// A request of a commanding ECR (type "4"): the request code names a receipt
// and an ECR; waits for the answer.
std::string OrderRequest(std::string_view code);
// A printer ECR asking for its next record: kind "5", "6" or "A"; field 3 of
// an "A" ask is its own number.
std::string PrinterAsk(std::string_view kind, std::string_view field3 = {});

// --- Close records by the fields the sales service reads ---------------------
// Short type-"3" records whose fields land, after the server's edits (the
// subtype of an order removed, fields 6 and 7 of a receipt's records
// removed), at the numbers the sales service reads them by. Fields 1 and 2
// are the register's serial number and block counter. The server tells a
// part payment from a close by the paid amount A and the base B: A != 0 and
// A < B is a part payment.

// A receipt's payment: field 3 the payment kind 0..3, 4 the operator, 5 set
// for a PSO record, 6 the receipt number (Bon), 7 the Z-report number, 8 the
// base B, 9..16 the amounts of the document total, 17 the paid amount A.
struct TReceiptPayment {
    int Kind = 0;
    std::string OperNo = "1";
    bool Pso = false;
    std::string Bon = "1";
    std::string Z = "1";
    std::string Base = "0";
    std::vector<std::string> Amounts{}; // up to 8
    std::string Paid = "0";
};
std::string ReceiptPaymentRecord(const TReceiptPayment& r);

// An order: field 3 the operator, 4 the bill number, 5 the table, 7 the
// receipt number, 8 the Z-report number, 9 the order total.
struct TOrderClose {
    std::string OperNo = "1";
    std::string Smetka = "1";
    std::string Masa = "1";
    std::string Bon = "1";
    std::string Z = "1";
    std::string Total = "0";
};
std::string OrderRecord(const TOrderClose& r);

// A restaurant bill's payment: field 3 the payment kind, 4 the operator, 5
// the bill number and 6 the table (both set, neither empty nor "0"), 8 the
// receipt number, 9 the Z-report number, 10 the bill base B, 11..18 the
// amounts, 19 the paid amount A.
struct TBillPayment {
    int Kind = 0;
    std::string OperNo = "1";
    std::string Smetka = "1";
    std::string Masa = "1";
    std::string Bon = "1";
    std::string Z = "1";
    std::string Base = "0";
    std::vector<std::string> Amounts{}; // up to 8
    std::string Paid = "0";
};
std::string BillPaymentRecord(const TBillPayment& r);

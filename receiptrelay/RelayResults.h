// What the results of the fiscal ECR's records tell, read from their Buff
// (with the server that names itself, the record that was sent; for N the
// fiscal ECR's own request) and their DocBlock: the sale it confirmed, the
// surcharge or percentage as a share of the confirmed sales, and the
// receipt numbers of an N result. These texts come from outside; whatever
// a staged line could not hold, or a share that has no value, is read as
// nothing to stage.
#pragma once

#include "common/ServerMsg.h"
#include "platform/Currency.h"

#include <cstdint>
#include <optional>
#include <string>

// A line of TrnLines can hold the price, the quantity and their product
// (NUMERIC(15,2) prices and totals, NUMERIC(15,3) quantities).
bool FitsStagedLine(Currency cena, Currency qty);

struct TSaleResult {
    Currency Price;
    Currency Qty;
    std::int32_t DocSrvID = 0;
    std::int32_t DocLine = 0;
};
// A sale the fiscal ECR printed: price field 3, quantity field 4; DocSrvID
// and DocLine from the DocBlock (not with a locked keyboard), else fields 11
// and 10.
std::optional<TSaleResult> ReadSaleResult(const TServerMsg& msg, bool keyboardLocked);

struct TShareResult {
    Currency Fraction; // of the confirmed sales
    std::int32_t DocSrvID = 0;
    std::int32_t DocLine = 0;
};
// The surcharge a locked-keyboard ECR sold as item 0: the amount of field 3
// over the confirmed sales, negative when field 4 (the quantity) is;
// nothing with a quantity of 0 or no confirmed sale. DocLine and DocSrvID
// are fields 5 and 6.
std::optional<TShareResult> ReadSurchargeResult(const TServerMsg& msg, Currency confirmedTotal);
// A percentage (keyboard active): field 2 / 100, negative for a discount
// (field 1 the number 1); DocSrvID and DocLine from the DocBlock, else
// fields 6 and 5.
std::optional<TShareResult> ReadPercentResult(const TServerMsg& msg, Currency confirmedTotal);

struct TReceiptNumbers {
    int OperNo = -1;
    std::int32_t Bon = 0;
    std::int32_t Zeroing = 0;
    bool operator==(const TReceiptNumbers&) const = default;
};
// An N result's operator (field 4), receipt (5) and zeroing number (8);
// an older server's last two fields are cut first. Nothing unless all
// three are numbers.
std::optional<TReceiptNumbers> ReadReceiptNumbers(const TServerMsg& msg, bool serverIdentified);
// The fiscal ECR's serial number of a result: the DocBlock's, else field
// `field` of the Buff (def when that is not a number).
std::int32_t ResultEcrSerial(const TServerMsg& msg, int field, std::int32_t def);

// The text without its last two fields (everything after the third ';'
// from the end); empty when it has fewer than three.
std::string WithoutLastTwoFields(const std::string& buff);

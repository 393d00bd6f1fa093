// Reading the fields of a forwarded record by number (1-based, each ended by
// ';'): a missing field is empty, and an empty or non-numeric one reads as 0.
// An amount or quantity beyond what a line can hold raises ERangeError: such
// a record is one the database can never take.
#pragma once

#include "platform/Currency.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

std::int32_t RecordInt(const std::string& record, int n);
std::int64_t RecordInt64(const std::string& record, int n);
// "." as the decimal separator, exact to four decimals.
Currency RecordAmountPt(const std::string& record, int n);
double RecordQtyPt(const std::string& record, int n);
// The program's separator first, then the user locale's.
Currency RecordAmountLoc(const std::string& record, int n);

// The values of the record fields named (numbers of the whole record),
// removed from the text; what stays is the text without them.
std::vector<std::string> TakeFields(std::string& record, std::initializer_list<int> fields);

// An amount or a quantity as a plain decimal text: "12.5", "3", "-0.75".
std::string PlainNumber(Currency value);
std::string PlainNumber(double value);

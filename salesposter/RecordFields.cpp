#include "salesposter/RecordFields.h"

#include "common/MerovoMsg.h"
#include "platform/Errors.h"
#include "platform/NumText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

std::int32_t RecordInt(const std::string& record, int n) { return StrToIntDef(GetField(record, n), 0); }

std::int64_t RecordInt64(const std::string& record, int n) { return StrToInt64Def(GetField(record, n), 0); }

Currency RecordAmountPt(const std::string& record, int n) {
    const std::string text = GetField(record, n);
    const Currency value = StrToCurrPt(text);
    // A number the fixed point cannot hold reads as 0 there.
    double number = 0;
    const char* end = text.data() + text.size();
    if (value.IsZero() && !text.empty()) {
        const auto [at, ec] = std::from_chars(text.data() + (text[0] == '+' ? 1 : 0), end, number);
        if (ec == std::errc::result_out_of_range || (ec == std::errc() && at == end && number != 0))
            throw ERangeError("Field " + std::to_string(n) + " out of range: " + text);
    }
    return value;
}

double RecordQtyPt(const std::string& record, int n) { return RecordAmountPt(record, n).ToDouble(); }

Currency RecordAmountLoc(const std::string& record, int n) {
    return StrToCurrLoc(GetField(record, n), '0', Currency());
}

std::vector<std::string> TakeFields(std::string& record, std::initializer_list<int> fields) {
    std::vector<std::string> values;
    for (int n : fields)
        values.push_back(GetField(record, n));
    std::string rest;
    int n = 1;
    for (std::size_t start = 0;; ++n) {
        std::size_t semi = record.find(';', start);
        if (semi == std::string::npos) {
            rest += record.substr(start); // an unterminated tail stays as it was
            break;
        }
        if (std::find(fields.begin(), fields.end(), n) == fields.end())
            rest += record.substr(start, semi - start + 1);
        start = semi + 1;
    }
    record = rest;
    return values;
}

std::string PlainNumber(Currency value) { return FloatToStr(value.ToDouble()); }

std::string PlainNumber(double value) { return FloatToStr(value); }

#include "salesposter/BarCodeUtils.h"

#include "common/LogFile.h"
#include "platform/IBClient.h"
#include "platform/NumText.h"

#include <cctype>
#include <limits>

namespace {

bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

std::string LeadingDigits(const std::string& mask) {
    std::size_t n = 0;
    while (n < mask.size() && IsDigit(mask[n]))
        ++n;
    return mask.substr(0, n);
}

// The barcode's characters from the 1-based position `from`, `count` of
// them, as far as the barcode reaches, read as a whole number (0 when they
// are not one).
std::int64_t DigitsAt(const std::string& barcode, std::size_t from, std::size_t count) {
    if (from < 1 || from > barcode.size()) return 0;
    std::string digits = barcode.substr(from - 1, count);
    for (char c : digits)
        if (!IsDigit(c)) return 0;
    std::int64_t v = 0;
    return TryStrToInt64(digits, v) ? v : 0;
}

} // namespace

TBarMaskCheck ValidateBarMask(const std::string& mask) {
    TBarMaskCheck result;
    std::size_t pos = 0; // the next unread character
    auto current = [&] { return pos < mask.size() ? mask[pos] : '\0'; };
    auto fail = [&](int code) {
        if (result.Error != 0) return; // the first error counts
        result.Error = code;
        result.Position = static_cast<int>(pos < mask.size() ? pos + 1 : mask.size());
    };
    auto skipRun = [&](char c) {
        while (current() == c)
            ++pos;
    };
    auto expectRun = [&](char c, int code) {
        if (current() == c)
            skipRun(c);
        else
            fail(code);
    };
    auto weightRuns = [&] {
        if (current() == '.') {
            ++pos;
            expectRun('W', 2);
        }
    };

    while (IsDigit(current()))
        ++pos;
    if (current() == 'I') {
        skipRun('I');
        expectRun('W', 2);
        weightRuns();
    } else if (current() == 'W') {
        skipRun('W');
        weightRuns();
        expectRun('I', 3);
    } else {
        fail(1);
    }
    expectRun('C', 4);
    if (pos < mask.size()) fail(5);
    return result;
}

bool MaskPrefixMatches(const std::string& barcode, const std::string& mask) {
    std::string prefix = LeadingDigits(mask);
    return barcode.compare(0, prefix.size(), prefix) == 0;
}

std::int64_t MaskItemCode(const std::string& barcode, const std::string& mask) {
    std::size_t first = mask.find('I');
    if (first == std::string::npos) return 0;
    std::size_t run = 0;
    while (first + run < mask.size() && mask[first + run] == 'I')
        ++run;
    std::size_t position = first + 1; // 1-based
    // The point of the weight has no character in the barcode.
    std::size_t point = mask.find('.');
    if (point != std::string::npos && point < first) --position;
    return DigitsAt(barcode, position, run);
}

Currency MaskWeight(const std::string& barcode, const std::string& mask) {
    std::size_t f = mask.find('W');
    if (f == std::string::npos) return Currency();
    std::size_t i = f;
    while (i < mask.size() && mask[i] == 'W')
        ++i;
    std::size_t decimals = 0;
    bool point = false;
    if (i < mask.size() && mask[i] == '.') {
        point = true;
        std::size_t d = i++;
        while (i < mask.size() && mask[i] == 'W')
            ++i;
        decimals = i - d - 1;
    }
    std::size_t count = i - f - (point ? 1 : 0);
    const std::int64_t number = DigitsAt(barcode, f + 1, count);
    __int128 raw = number;
    if (decimals <= 4) {
        for (std::size_t k = decimals; k < 4; ++k)
            raw *= 10;
    } else {
        // More decimals than money keeps: rounded to four, halves up.
        if (decimals - 4 > 30) return Currency();
        __int128 div = 1;
        for (std::size_t k = 4; k < decimals; ++k)
            div *= 10;
        raw = (raw + div / 2) / div;
    }
    if (raw > std::numeric_limits<std::int64_t>::max()) return Currency();
    return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

bool TBarCodeMaskList::Add(const std::string& mask) {
    if (ValidateBarMask(mask).Error != 0) return false;
    masks_.push_back(mask);
    return true;
}

int TBarCodeMaskList::FindMask(const std::string& barcode) const {
    for (std::size_t k = 0; k < masks_.size(); ++k)
        if (MaskPrefixMatches(barcode, masks_[k])) return static_cast<int>(k);
    return -1;
}

std::int64_t TBarCodeMaskList::ItemCode(const std::string& barcode, int index) const {
    return MaskItemCode(barcode, Strings(index));
}

Currency TBarCodeMaskList::Weight(const std::string& barcode, int index) const {
    return MaskWeight(barcode, Strings(index));
}

void LoadBarcodeTemplates(TIBTransaction& transaction, TBarCodeMaskList& list) {
    if (!transaction.InTransaction()) transaction.StartTransaction();
    TIBSQL q(transaction); // closed with its cursor also on an error
    q.SetSQL("SELECT * FROM FormatedBars ORDER BY ID");
    q.ExecQuery();
    list.Clear();
    for (; !q.Eof(); q.Next()) {
        std::string mask = q.FieldByName("BARFMT").AsString();
        if (!list.Add(mask)) {
            TBarMaskCheck check = ValidateBarMask(mask);
            WriteLog("Coded barcode format " + q.FieldByName("ID").AsString() + " \"" + mask +
                         "\" left out: error " + std::to_string(check.Error) + " at " +
                         std::to_string(check.Position));
        }
    }
}

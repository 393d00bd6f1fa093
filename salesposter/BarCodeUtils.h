// Coded barcodes, as scales and pre-packing machines print them: a template
// such as 28IIIIIWW.WWWC says that barcodes beginning with 28 carry an item
// code in their characters 3..7 and a weight with three decimals in
// characters 8..12. Grammar: a prefix of digits; then a run of "I" followed
// by a run of "W" (optionally "." and more "W"), or the "W" runs followed by
// the "I" run; then a run of "C"; then nothing. The "." has no place in the
// barcode. Templates come from table FormatedBars in the order of their ID.
#pragma once

#include "platform/Currency.h"

#include <cstdint>
#include <string>
#include <vector>

class TIBDatabase;
class TIBTransaction;

// Validation results: 0 valid; 1 neither "I" nor "W" after the prefix; 2 a
// "W" run expected; 3 an "I" run expected; 4 a "C" run expected; 5
// characters after the "C" run.
struct TBarMaskCheck {
    int Error = 0;
    // 1-based position of the character where the first error was found;
    // the text's length when it ended early.
    int Position = 0;
};
TBarMaskCheck ValidateBarMask(const std::string& mask);

// The barcode begins with the template's leading digits (none match all).
bool MaskPrefixMatches(const std::string& barcode, const std::string& mask);
// The item code and the weight that the template finds in the barcode; 0
// for characters that are not a number or lie beyond the barcode's end.
std::int64_t MaskItemCode(const std::string& barcode, const std::string& mask);
Currency MaskWeight(const std::string& barcode, const std::string& mask);

// The templates, in matching order. Only valid templates are added, so that
// none is ever decoded past its end.
class TBarCodeMaskList {
public:
    // False (and nothing added) for a template that breaks the grammar.
    bool Add(const std::string& mask);
    void Clear() { masks_.clear(); }
    int Count() const { return static_cast<int>(masks_.size()); }
    const std::string& Strings(int index) const { return masks_.at(static_cast<std::size_t>(index)); }

    // Index of the first template whose prefix matches, -1 when none.
    int FindMask(const std::string& barcode) const;
    std::int64_t ItemCode(const std::string& barcode, int index) const;
    Currency Weight(const std::string& barcode, int index) const;

private:
    std::vector<std::string> masks_;
};

// Fills the list from "SELECT * FROM FormatedBars ORDER BY ID" in the given
// transaction (started when it is not). A template that breaks the grammar
// is left out with a log-file line. Database errors are passed on.
void LoadBarcodeTemplates(TIBTransaction& transaction, TBarCodeMaskList& list);

// Number texts as the programs write and read them: always with "." (or the
// separator named), never through the C locale, so a Bulgarian locale with its
// "," cannot leak into SQL texts, ECR texts or files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Fixed notation with the given decimals, as Format "%.nf" writes it: the
// value's shortest exact decimal digits (17 significant) rounded half away
// from zero, so 0.125 gives "0.13" and the double nearest 1.005 gives "1.00".
std::string FormatFixed(double value, int decimals);
// Format "%f": two decimals.
inline std::string FormatF(double value) { return FormatFixed(value, 2); }
// General notation with up to 15 significant digits and no trailing zeros
// ("12.5", "3", "1E20"), as FloatToStr writes it.
std::string FloatToStr(double value);

// Parses a whole text (blanks around it allowed) as a decimal number with the
// given separator, optionally with an exponent. False for anything else.
bool TryStrToFloat(std::string_view text, double& value, char decimalSeparator = '.');
// Parses a whole text as a decimal integer (blanks around it allowed).
bool TryStrToInt64(std::string_view text, std::int64_t& value);
bool TryStrToInt(std::string_view text, int& value);
std::int64_t StrToInt64Def(std::string_view text, std::int64_t def);
int StrToIntDef(std::string_view text, int def);

#include "platform/NumText.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// The decimal digits and the decimal exponent of |value|: value = 0.d1d2...dn * 10^exp10.
void DecimalDigits(double value, std::string& digits, int& exp10) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 16);
    std::string_view s(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e = s.find('e');
    digits.clear();
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
    exp10 = exponent + 1;
}

} // namespace

std::string FormatFixed(double value, int decimals) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (decimals < 0) decimals = 0;
    std::string digits;
    int exp10 = 0;
    DecimalDigits(value, digits, exp10);
    // The digits to keep: those before the point (exp10) plus the decimals.
    int keep = exp10 + decimals;
    std::string kept;
    if (keep >= 0) {
        kept = digits.substr(0, static_cast<std::size_t>(std::min<int>(keep, static_cast<int>(digits.size()))));
        if (static_cast<int>(kept.size()) < keep) kept.append(static_cast<std::size_t>(keep) - kept.size(), '0');
        bool up = keep < static_cast<int>(digits.size()) && digits[static_cast<std::size_t>(keep)] >= '5';
        if (up) {
            int i = static_cast<int>(kept.size()) - 1;
            for (; i >= 0; --i) {
                if (kept[static_cast<std::size_t>(i)] == '9') {
                    kept[static_cast<std::size_t>(i)] = '0';
                } else {
                    ++kept[static_cast<std::size_t>(i)];
                    break;
                }
            }
            if (i < 0) {
                kept.insert(kept.begin(), '1');
                ++keep;
            }
        }
    }
    // kept holds `keep` digits of which the last `decimals` are decimals.
    if (static_cast<int>(kept.size()) < decimals + 1)
        kept.insert(0, static_cast<std::size_t>(decimals + 1) - kept.size(), '0');
    std::string out = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
    if (decimals > 0) out += '.' + kept.substr(kept.size() - static_cast<std::size_t>(decimals));
    bool allZero = kept.find_first_not_of('0') == std::string::npos;
    return value < 0 && !allZero ? "-" + out : out;
}

std::string FloatToStr(double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    if (value == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    std::string s(buf, static_cast<std::size_t>(res.ptr - buf));
    std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    // "1e+20" -> "1E20", "1.5e-07" -> "1.5E-7"
    std::string mant = s.substr(0, e);
    int exponent = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+' ? 1 : 0), s.data() + s.size(), exponent);
    return mant + "E" + std::to_string(exponent);
}

bool TryStrToFloat(std::string_view text, double& value, char decimalSeparator) {
    text = TrimBlanks(text);
    if (text.empty()) return false;
    std::string s(text);
    if (decimalSeparator != '.') {
        if (s.find('.') != std::string::npos) return false;
        for (char& c : s)
            if (c == decimalSeparator) c = '.';
    }
    std::size_t start = s[0] == '+' ? 1 : 0;
    if (start == 1 && s.size() > 1 && s[1] == '-') return false;
    double v = 0;
    auto [end, ec] = std::from_chars(s.data() + start, s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return false;
    value = v;
    return true;
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    text = TrimBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return false;
    value = v;
    return true;
}

bool TryStrToInt(std::string_view text, int& value) {
    std::int64_t v = 0;
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

std::int64_t StrToInt64Def(std::string_view text, std::int64_t def) {
    std::int64_t v = 0;
    return TryStrToInt64(text, v) ? v : def;
}

int StrToIntDef(std::string_view text, int def) {
    int v = 0;
    return TryStrToInt(text, v) ? v : def;
}

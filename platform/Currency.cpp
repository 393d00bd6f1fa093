#include "platform/Currency.h"

#include "platform/Errors.h"

#include <cmath>
#include <limits>

namespace {

constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000};

} // namespace

std::int64_t RoundShift(std::int64_t raw, int shift) {
    if (shift <= 0) return raw;
    std::int64_t div = kPow10[shift];
    std::int64_t q = raw / div, r = raw % div;
    if (2 * (r < 0 ? -r : r) >= div) q += raw < 0 ? -1 : 1;
    return q;
}

Currency Currency::FromDouble(double value) {
    double scaled = value * kScale;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18)
        throw ERangeError("Currency value out of range");
    return Currency(static_cast<std::int64_t>(std::round(scaled)));
}

std::optional<Currency> Currency::Parse(std::string_view text, char decimalSeparator) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    std::int64_t units = 0, frac = 0;
    int fracDigits = 0, digits = 0;
    bool afterSep = false, roundUp = false;
    constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int64_t>::max() / kScale - 1;
    for (char c : text) {
        if (c == decimalSeparator && !afterSep) {
            afterSep = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        ++digits;
        int d = c - '0';
        if (!afterSep) {
            if (units > (kMaxUnits - d) / 10) return std::nullopt;
            units = units * 10 + d;
        } else if (fracDigits < 4) {
            frac = frac * 10 + d;
            ++fracDigits;
        } else if (fracDigits == 4) {
            roundUp = d >= 5;
            ++fracDigits;
        }
    }
    if (digits == 0) return std::nullopt;
    while (fracDigits < 4) {
        frac *= 10;
        ++fracDigits;
    }
    std::int64_t raw = units * kScale + frac + (roundUp ? 1 : 0);
    return Currency(negative ? -raw : raw);
}

std::string Currency::ToString(int decimals) const {
    if (decimals < 0) decimals = 0;
    if (decimals > 4) decimals = 4;
    std::int64_t v = RoundShift(raw_, 4 - decimals);
    bool negative = v < 0;
    // Works on the magnitude as unsigned so that the lowest value prints too.
    std::uint64_t mag = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
    std::uint64_t div = static_cast<std::uint64_t>(kPow10[decimals]);
    std::string out = std::to_string(mag / div);
    if (decimals > 0) {
        std::string frac = std::to_string(mag % div);
        out += '.' + std::string(static_cast<std::size_t>(decimals) - frac.size(), '0') + frac;
    }
    return negative ? "-" + out : out;
}

Currency Currency::Rounded(int decimals) const {
    if (decimals >= 4) return *this;
    if (decimals < 0) decimals = 0;
    return Currency(RoundShift(raw_, 4 - decimals) * kPow10[4 - decimals]);
}

Currency Currency::operator*(double factor) const {
    long double scaled = static_cast<long double>(raw_) * factor;
    if (!std::isfinite(scaled) || std::fabs(scaled) >= 9.2e18L)
        throw ERangeError("Currency value out of range");
    return Currency(static_cast<std::int64_t>(std::roundl(scaled)));
}

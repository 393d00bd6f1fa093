// Money: a signed 64-bit count of ten-thousandths. Conversions from texts are
// exact and conversions to texts work on the integer, so 1.0050 prints
// "1.01" with two decimals; rounding is always half away from zero.
#pragma once

#include <type_traits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class Currency {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Currency() = default;
    static constexpr Currency FromRaw(std::int64_t tenThousandths) { return Currency(tenThousandths); }
    static constexpr Currency FromUnits(std::int64_t units) { return Currency(units * kScale); }
    // Rounds to four decimals; ERangeError for NaN or beyond the range.
    static Currency FromDouble(double value);
    // "-12.345", "+3", ".5", "7." with the given separator, blanks around it
    // allowed; digits past the fourth decimal round the value. nullopt for
    // anything else or a value beyond the range.
    static std::optional<Currency> Parse(std::string_view text, char decimalSeparator = '.');

    constexpr std::int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / kScale; }
    // The value rounded to 0..4 decimals, "." as separator: "-1.50".
    std::string ToString(int decimals = 2) const;
    // The value rounded to 0..4 decimals.
    Currency Rounded(int decimals) const;

    constexpr Currency operator-() const { return Currency(-raw_); }
    constexpr Currency operator+(Currency o) const { return Currency(raw_ + o.raw_); }
    constexpr Currency operator-(Currency o) const { return Currency(raw_ - o.raw_); }
    constexpr Currency& operator+=(Currency o) { raw_ += o.raw_; return *this; }
    constexpr Currency& operator-=(Currency o) { raw_ -= o.raw_; return *this; }
    // Not a concept, nor <compare> included directly: Qt's moc reads this
    // header and cannot parse the library's concepts.
    template <typename I, typename = std::enable_if_t<std::is_integral_v<I>>>
    constexpr Currency operator*(I n) const { return Currency(raw_ * static_cast<std::int64_t>(n)); }
    // Value times a quantity, rounded to four decimals.
    Currency operator*(double factor) const;
    constexpr auto operator<=>(const Currency&) const = default;
    constexpr bool IsZero() const { return raw_ == 0; }

private:
    constexpr explicit Currency(std::int64_t raw) : raw_(raw) {}
    std::int64_t raw_ = 0;
};

// Rounds raw / 10^shift half away from zero.
std::int64_t RoundShift(std::int64_t raw, int shift);

// A length-prefixed text of at most Max characters, as the programs' settings
// records keep their texts: one length byte, then Max bytes of Windows-1251
// text (what lies beyond the length is not part of the text).
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#pragma pack(push, 1)
template <std::size_t Max>
struct TShortString {
    static_assert(Max >= 1 && Max <= 255);
    std::uint8_t Length = 0;
    char Text[Max] = {};

    // The text; a length byte beyond Max (a damaged record) reads as Max.
    std::string Get() const { return std::string(Text, std::min<std::size_t>(Length, Max)); }
    // Keeps the first Max characters; false when the text had to be cut.
    bool Set(const std::string& value) {
        std::size_t n = std::min(value.size(), Max);
        std::memset(Text, 0, Max);
        std::memcpy(Text, value.data(), n);
        Length = static_cast<std::uint8_t>(n);
        return n == value.size();
    }
    static constexpr std::size_t Capacity() { return Max; }
};
#pragma pack(pop)

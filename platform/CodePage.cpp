#include "platform/CodePage.h"

#include <array>

namespace {

#include "platform/CodePageTables.inc"

// Unicode -> Windows-1251 for the characters above 0x7F, built once.
struct TReverseTable {
    std::array<unsigned char, 0x10000> map{};
    TReverseTable() {
        for (int b = 0x80; b < 256; ++b) map[kWin1251ToUnicode[b]] = static_cast<unsigned char>(b);
    }
};

const TReverseTable& Reverse() {
    static const TReverseTable table;
    return table;
}

void AppendUtf8(std::string& out, char32_t u) {
    if (u < 0x80) {
        out += static_cast<char>(u);
    } else if (u < 0x800) {
        out += static_cast<char>(0xC0 | (u >> 6));
        out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (u >> 12));
        out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (u & 0x3F));
    }
}

} // namespace

char16_t Win1251ToUnicodeChar(unsigned char c) { return kWin1251ToUnicode[c]; }

std::string Win1251ToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size() * 2);
    for (char c : ansi) AppendUtf8(out, kWin1251ToUnicode[static_cast<unsigned char>(c)]);
    return out;
}

std::string Utf8ToWin1251(std::string_view utf8, char substitute) {
    std::string out;
    out.reserve(utf8.size());
    const auto& rev = Reverse().map;
    std::size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int extra = c >= 0xF8 ? -1 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
        char32_t u = extra == 3 ? (c & 0x07) : extra == 2 ? (c & 0x0F) : (c & 0x1F);
        bool ok = extra > 0 && i + static_cast<std::size_t>(extra) < utf8.size();
        for (int k = 1; ok && k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            ok = (cc & 0xC0) == 0x80;
            u = (u << 6) | (cc & 0x3F);
        }
        if (!ok) {
            out += substitute;
            ++i;
            continue;
        }
        i += static_cast<std::size_t>(extra) + 1;
        unsigned char b = u < 0x10000 ? rev[u] : 0;
        out += b ? static_cast<char>(b) : substitute;
    }
    return out;
}

std::string OemToAnsi(std::string_view oem) {
    std::string out(oem);
    for (char& c : out) c = static_cast<char>(kOemToAnsi[static_cast<unsigned char>(c)]);
    return out;
}

std::string AnsiToOem(std::string_view ansi) {
    std::string out(ansi);
    for (char& c : out) c = static_cast<char>(kAnsiToOem[static_cast<unsigned char>(c)]);
    return out;
}

namespace {

char32_t UnicodeUpper(char32_t u) {
    if (u >= 'a' && u <= 'z') return u - 0x20;
    if (u >= 0x0430 && u <= 0x044F) return u - 0x20;
    if (u >= 0x0450 && u <= 0x045F) return u - 0x50;
    if (u == 0x0491) return 0x0490;
    return u;
}

char32_t UnicodeLower(char32_t u) {
    if (u >= 'A' && u <= 'Z') return u + 0x20;
    if (u >= 0x0410 && u <= 0x042F) return u + 0x20;
    if (u >= 0x0400 && u <= 0x040F) return u + 0x50;
    if (u == 0x0490) return 0x0491;
    return u;
}

// Case maps over the bytes of the page, derived from its Unicode table.
struct TCaseTables {
    unsigned char upper[256];
    unsigned char lower[256];
    TCaseTables() {
        const auto& rev = Reverse().map;
        for (int b = 0; b < 256; ++b) {
            auto toByte = [&](char32_t u) {
                if (u < 0x80) return static_cast<unsigned char>(u);
                unsigned char r = rev[u];
                return r ? r : static_cast<unsigned char>(b);
            };
            upper[b] = toByte(UnicodeUpper(kWin1251ToUnicode[b]));
            lower[b] = toByte(UnicodeLower(kWin1251ToUnicode[b]));
        }
    }
};

const TCaseTables& CaseTables() {
    static const TCaseTables tables;
    return tables;
}

} // namespace

unsigned char AnsiUpperChar(unsigned char c) { return CaseTables().upper[c]; }

std::string AnsiUpperCase(std::string_view ansi) {
    std::string out(ansi);
    for (char& c : out) c = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(c)));
    return out;
}

std::string AnsiLowerCase(std::string_view ansi) {
    std::string out(ansi);
    for (char& c : out) c = static_cast<char>(CaseTables().lower[static_cast<unsigned char>(c)]);
    return out;
}

int AnsiCompareText(std::string_view a, std::string_view b) {
    std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = AnsiUpperChar(static_cast<unsigned char>(a[i]));
        unsigned char y = AnsiUpperChar(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

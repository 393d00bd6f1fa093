// An INI file from outside (MEROVO.INI, a program's own INI, edited by hand):
// every key read as text and as integer, then written and read back. An
// integer is only ever what a plain number says, and a write changes the
// one key it names.
#include "fuzz/FuzzSupport.h"
#include "platform/IniFile.h"

#include <limits>
#include <map>
#include <optional>
#include <utility>

namespace {

// What ReadInteger must make of a value: an optional sign, then decimal
// digits, or hexadecimal digits after "$" or "0x", within 64 bits.
std::optional<long long> PlainNumber(std::string v) {
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) v = v.substr(1, v.size() - 2);
    bool negative = !v.empty() && v[0] == '-';
    std::size_t at = !v.empty() && (v[0] == '-' || v[0] == '+') ? 1 : 0;
    unsigned base = 10;
    if (v.compare(at, 1, "$") == 0) {
        base = 16;
        at += 1;
    } else if (v.size() > at + 2 && v[at] == '0' && (v[at + 1] == 'x' || v[at + 1] == 'X')) {
        base = 16;
        at += 2;
    }
    if (at >= v.size()) return std::nullopt;
    unsigned __int128 magnitude = 0;
    for (std::size_t i = at; i < v.size(); ++i) {
        char c = v[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        magnitude = magnitude * base + d;
        if (magnitude > static_cast<unsigned __int128>(1) << 64) return std::nullopt;
    }
    const auto limit = static_cast<unsigned __int128>(std::numeric_limits<long long>::max());
    if (negative) {
        if (magnitude > limit + 1) return std::nullopt;
        return static_cast<long long>(-static_cast<__int128>(magnitude));
    }
    if (magnitude > limit) return std::nullopt;
    return static_cast<long long>(magnitude);
}

using TName = std::pair<std::string, std::string>; // section and key
using TValues = std::map<TName, std::string>;

// Names compare without regard to ASCII case.
bool SameName(const TName& a, const TName& b) {
    auto upper = [](std::string s) {
        for (char& c : s)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return s;
    };
    return upper(a.first) == upper(b.first) && upper(a.second) == upper(b.second);
}

// Every key of every section as the readers see it (the first of like names).
TValues ReadAll(const TIniFile& ini) {
    TValues values;
    for (const std::string& section : ini.ReadSections())
        for (const std::string& key : ini.ReadSection(section))
            values.emplace(std::pair{section, key}, ini.ReadString(section, key, "\x01missing"));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path =
        FuzzWriteFile("fuzz.ini", std::string_view(reinterpret_cast<const char*>(data), size));
    TIniFile ini(path);
    const TValues before = ReadAll(ini);
    for (const auto& [name, value] : before) {
        const auto& [section, key] = name;
        FUZZ_CHECK(ini.ValueExists(section, key));
        const long long a = ini.ReadInteger(section, key, 7), b = ini.ReadInteger(section, key, 8);
        const std::optional<long long> plain = PlainNumber(ini.ReadString(section, key, ""));
        if (plain) {
            FUZZ_CHECK(a == *plain && b == *plain);
        } else {
            FUZZ_CHECK(a == 7 && b == 8);
        }
        ini.ReadBool(section, key, true);
    }

    // A write of one key, and of one in a section of its own, changes nothing else.
    const TName own{"FuzzSection", "FuzzKey"};
    TName changed = own;
    if (!before.empty()) changed = before.begin()->first;
    if (ini.WriteString(changed.first, changed.second, "written") != 0) return 0;
    if (ini.WriteInteger("FuzzSection", "FuzzKey", -12) != 0) return 0;
    TIniFile again(path);
    FUZZ_CHECK(SameName(changed, own) || again.ReadString(changed.first, changed.second, "") == "written");
    FUZZ_CHECK(again.ReadInteger("FuzzSection", "FuzzKey", 0) == -12);
    for (const auto& [name, value] : ReadAll(again)) {
        auto old = before.find(name);
        if (old == before.end() || SameName(name, changed) || SameName(name, own)) continue;
        FUZZ_CHECK(value == old->second);
    }
    return 0;
}

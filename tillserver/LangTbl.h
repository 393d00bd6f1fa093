// Code tables between the registers' 7-bit character sets, in which national
// capitals take the place of some ASCII codes, and the Windows ANSI code page
// of the language on the PC side. Eleven languages, chosen by Windows
// language identifier.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct TLanguageStru {
    const char* Name;
    int Number; // 1..11, the entry's place
    std::uint16_t LangId;
};

// Bytes 0..127 translate register codes 0..127 to PC codes; bytes 128..383
// translate PC codes 0..255 to register codes.
using TCodeTable = std::array<std::uint8_t, 384>;

inline constexpr int kCodeTableCount = 11;

const std::array<TLanguageStru, kCodeTableCount>& LanguageList();
// The table of entry 1..11; any other number gives table 1 ("Bulgarian").
const TCodeTable& CodeTableOf(int number);

// The Name of entry 1..11; empty for any other number.
std::string CodeTableName(int number);
// Clears the list and adds the eleven names in order.
void ListCodeTables(std::vector<std::string>& list);
// Sets number to the entry of langId, or to 1 when there is none, sets langId
// to that entry's identifier and returns it.
std::uint16_t CodeTableByLangId(int& number, std::uint16_t& langId);

// A received text: byte c becomes table[c].
std::string EcrToPcText(const TCodeTable& table, std::string_view ecrText);
// A text to send: byte c becomes table[128 + c].
std::string PcToEcrText(const TCodeTable& table, std::string_view pcText);

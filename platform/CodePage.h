// Code pages. Program texts (protocol messages, settings records, database
// values, DBF records) are held as Windows-1251 bytes in std::string, as the
// registers and the database keep them; the user interface and the log files
// are Unicode. Every conversion here is a fixed 256-entry table: a character
// without counterpart becomes a substitute, so byte lengths never change.
#pragma once

#include <string>
#include <string_view>

// Windows-1251 bytes to UTF-8. Every byte has a counterpart.
std::string Win1251ToUtf8(std::string_view ansi);

// UTF-8 to Windows-1251; characters the page lacks (and malformed UTF-8
// sequences) become `substitute`.
std::string Utf8ToWin1251(std::string_view utf8, char substitute = '?');

// A UTF-8 literal of the source as Windows-1251 program text: Ansi("Грешка").
inline std::string Ansi(std::string_view utf8) { return Utf8ToWin1251(utf8); }

char16_t Win1251ToUnicodeChar(unsigned char c);

// OEM (CP866) <-> Windows-1251, byte for byte; '?' where there is no counterpart.
std::string OemToAnsi(std::string_view oem);
std::string AnsiToOem(std::string_view ansi);

// Upper and lower case of Windows-1251 texts, Cyrillic included.
std::string AnsiUpperCase(std::string_view ansi);
std::string AnsiLowerCase(std::string_view ansi);
unsigned char AnsiUpperChar(unsigned char c);
// Compares without regard to case: <0, 0 or >0.
int AnsiCompareText(std::string_view a, std::string_view b);
inline bool AnsiSameText(std::string_view a, std::string_view b) {
    return AnsiCompareText(a, b) == 0;
}

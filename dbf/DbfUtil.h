// Date, number, text and file-name routines of the DBF engine. The engine
// keeps dates in its work record as text in one of nine national pictures
// (date types 0..8, with or without four-digit years) and parses and formats
// numbers with its own decimal character. The settings are engine-wide and
// fixed at start-up; texts are Windows-1251 program text.
#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>

// --- Settings ----------------------------------------------------------------

struct TDbfSettings {
    int DateType = 0;        // 0..8
    bool Century = false;    // four-digit years (SET CENTURY)
    char DecimalChar = '.';
    char ThousandsChar = ',';
    int YearBase = 1956;     // the two-digit-year window starts here
};

TDbfSettings& DbfSettings();

// Sets the date type and the decimal and thousands characters that go with it.
void DbfSetDateType(int type);
// Step 1 of start-up: the type from a language name such as "de_DE" or
// "en_US.UTF-8" (German 5, English 0 in the United States and 2 elsewhere,
// Spanish 6, French 7 in Canada and 4 elsewhere, Italian 3, Russian 8, else 0).
void DbfSetDateTypeFromLanguage(std::string_view language);
// Step 2: the type from the program's short date format and separators
// (FormatSettings()), which then gets the type's canonical format. The
// dataset layer runs it once, when the first dataset is made.
void DbfSetDateTypeFromFormatSettings();
// Start-up of the low layer: language of the environment, year base.
void DbfStartUp();
// Runs DbfSetDateTypeFromFormatSettings() once.
void DbfEnsureDatasetLayerStarted();
// Back to the state before start-up (tests).
void ResetDbfSettingsForTesting();

// --- Dates -------------------------------------------------------------------

// The picture of an empty date: "  .  .  " (two more blanks with four-digit years).
std::string DbfBlankDate();
// The year of a two-digit year in the window.
int DbfWidenYear(int yy);
// Checks a date text; on success `rewritten` holds it in the type's picture
// (the blank picture for an empty date).
bool DbfDateCheck(std::string_view text, std::string& rewritten);
// "YYYYMMDD" of a picture text; 8 blanks for an empty or invalid date.
std::string DbfPictureToEight(std::string_view picture);
// The picture text of eight digits; the blank picture when they are not digits.
std::string DbfEightToPicture(std::string_view eight);
// The same into buffers, without allocations: `eight` takes 8 bytes, `out`
// at least 10 (the length is returned).
void DbfPictureToEightBuf(std::string_view picture, char* eight);
int DbfEightToPictureBuf(std::string_view eight, char* out);
// The picture a date gets when it is assigned to a field: the date as the
// program's short date format writes it, checked in the engine's order
// (so a two-digit program year takes its century from the window). The
// length written to `out` (10 bytes), or -1 when the check refuses it.
int DbfPictureOfDate(TDateTime value, char* out);
// The date of a valid picture text; TDateTime(0) for a blank or invalid one.
TDateTime DbfPictureToDate(std::string_view picture);
// As DbfPictureToDate, falling back to the program's own reading of the raw
// text (its short date format) when the engine's check fails.
TDateTime DbfPictureToDateLoose(std::string_view picture);
// The picture text of a date; an invalid date is error 220.
std::string DbfDateFrom(int year, int month, int day);
// Day, month and year of a picture text (0 where a part is not numeric).
int DbfDayPart(std::string_view picture);
int DbfMonthPart(std::string_view picture);
int DbfYearPart(std::string_view picture);
// Zeller's congruence: 1 = Sunday .. 7 = Saturday; 0 for an invalid date.
int DbfDayOfWeek(std::string_view picture);
// Names in the language of the date type, padded to the language's width.
std::string DbfDayName(std::string_view picture);
std::string DbfMonthName(int month);
std::string DbfToday();
bool DbfIsLeapYear(int year);

// --- Numbers -----------------------------------------------------------------

// Fixed notation with `decimals`, right-aligned in `width` (never cut), the
// engine's decimal character in place of ".".
std::string DbfNumToText(double value, int width, int decimals);
std::string DbfIntToText(std::int64_t value, int width);
// Text to integer for lengths and decimals of field definitions: "+1,234" is
// 1234, "12 abc" is 12, "" is 0; clamped to -32768..32767.
int DbfStrToInt(std::string_view text);
// The clean-up before a number is read: "$", blanks, "+" and thousands
// characters go, the decimal character becomes ".", "-.5" becomes "-0.5".
std::string DbfCleanNumber(std::string_view text);
// Reading numbers never fails: unreadable text reads 0.
double DbfStrToFloat(std::string_view text);
std::int64_t DbfStrToInt64(std::string_view text); // cuts at the decimal character
// The value rounded half away from zero to `decimals` places of its decimal
// form, as formatting it with those decimals and reading it back would give.
double DbfRoundToDecimals(double value, int decimals);

// --- Texts -------------------------------------------------------------------

// Removes leading and trailing characters below 33.
std::string DbfAllTrim(std::string_view text);
// Trailing blanks and control characters removed.
std::string DbfTrimRight(std::string_view text);
std::string DbfTrimLeft(std::string_view text);
std::string DbfUpper(std::string_view text);
bool DbfIsAlphaFirst(std::string_view text);
// How often `what` occurs in `text`: every position for one character,
// non-overlapping from the left for longer texts.
int DbfOccurs(std::string_view what, std::string_view text);
// 1-based position of the n-th occurrence (negative n counts from the
// right); 0 when there is none.
int DbfNthPos(std::string_view what, std::string_view text, int n);
std::string DbfReplicate(char c, int count);
inline const std::string& DbfIif(bool condition, const std::string& a, const std::string& b) {
    return condition ? a : b;
}
// Removes a whole-word option (" EXCLUSIVE") from an upper-cased command; a
// match followed by a letter, digit, "\" or "_" does not count. `original`
// (the command as typed, same length) loses the same characters.
bool DbfRemoveOption(std::string& upperCommand, std::string_view option,
                     std::string* original = nullptr);

// --- Files -------------------------------------------------------------------

struct TDbfPathParts {
    std::string Folder; // ends in "/" when not empty
    std::string Name;   // without the extension (up to 64 characters)
    std::string Ext;    // with its dot (up to 64 characters)
};
TDbfPathParts DbfSplitPath(std::string_view path);
// The name unchanged when it has an extension (a trailing "." counts), else
// folder + name without trailing blanks + "." + ext.
std::string DbfDefaultExtension(std::string_view path, std::string_view ext);
std::string DbfChangeExtension(std::string_view path, std::string_view ext);
std::string DbfExpandFileName(std::string_view path);
// Erases one file, or every match of a pattern with "*" or "?". Failures are
// reported through the error routine; true when all went.
bool DbfEraseFiles(const std::string& pattern);
// A new, unique file in the system's temporary folder (made with mkstemp and
// left empty); "" after reporting the failure.
std::string DbfUniqueFileName();

// Date and time as the programs compute with them: TDateTime is a count of
// days since 30.12.1899 with the time of day as the fraction, and the
// program-wide format settings that SetFormatSettings fixes at start.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct TDateTime {
    double Value = 0;
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double days) : Value(days) {}
    constexpr auto operator<=>(const TDateTime&) const = default;
    constexpr TDateTime operator+(double days) const { return TDateTime(Value + days); }
    constexpr TDateTime operator-(double days) const { return TDateTime(Value - days); }
    constexpr double operator-(TDateTime o) const { return Value - o.Value; }
};

inline constexpr double kMSecsPerDay = 86400000.0;

struct TFormatSettings {
    char DecimalSeparator = '.';
    char DateSeparator = '.';
    char TimeSeparator = ':';
    std::string ShortDateFormat = "dd.mm.yyyy";
    std::string LongTimeFormat = "hh:mm:ss";
    std::array<std::string, 7> ShortDayNames; // Sunday first, Windows-1251
};

// The program-wide settings; the program body sets them once at start.
TFormatSettings& FormatSettings();

TDateTime Now();
TDateTime Date(); // today at midnight
bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);          // EConvertError when invalid
TDateTime EncodeTime(int hour, int min, int sec, int msec);  // EConvertError when invalid
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime dt); // 1 = Sunday .. 7 = Saturday

// Formats with the specifiers d dd ddd m mm yy yyyy h hh n nn s ss z zzz,
// "/" (date separator), ":" (time separator) and quoted literal text; "mm"
// right after an "h" means minutes. Other characters stand as they are.
std::string FormatDateTime(std::string_view format, TDateTime dt);
std::string DateToStr(TDateTime dt);     // ShortDateFormat
std::string TimeToStr(TDateTime dt);     // LongTimeFormat
std::string DateTimeToStr(TDateTime dt); // date, a blank, time (time left out at midnight)

// Date and time texts as an operator types them. A date is three numbers in
// the order of ShortDateFormat (day, month, year for "dd.mm.yy"), separated
// by the date separator, "/" or "-"; a year of one or two digits falls within
// 50 years before this year or after it ("5.3.24" is 2024, "1.1.80" 1980).
// A time is "h:m" or "h:m:s". False for anything else, invalid dates included.
bool TryStrToDate(std::string_view text, TDateTime& out);
bool TryStrToTime(std::string_view text, TDateTime& out);
// A date, or a date, blanks and a time.
bool TryStrToDateTime(std::string_view text, TDateTime& out);
// The year of a one- or two-digit year as TryStrToDate takes it, for the
// given current year.
int ExpandTwoDigitYear(int year, int currentYear);

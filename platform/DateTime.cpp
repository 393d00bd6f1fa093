#include "platform/DateTime.h"

#include "platform/Errors.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace {

// Days from 0001-01-01 to 1899-12-30 in the proleptic Gregorian calendar.
constexpr long kDelphiEpoch = 693593;

long DaysBeforeYear(int y) {
    long p = y - 1;
    return p * 365 + p / 4 - p / 100 + p / 400;
}

const int kCumDays[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                             {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// Whole days and milliseconds of the day, rounded to the millisecond. The
// whole part is the date and the fraction's magnitude the time of day, also
// before the epoch (-1.25 is 29.12.1899 06:00).
void Split(TDateTime dt, long& days, long& msec) {
    double whole = std::trunc(dt.Value);
    msec = std::lround(std::fabs(dt.Value - whole) * kMSecsPerDay);
    days = static_cast<long>(whole);
    if (msec >= static_cast<long>(kMSecsPerDay)) { // rounded up to the next midnight
        msec = 0;
        days += dt.Value < 0 ? -1 : 1;
    }
}

} // namespace

TFormatSettings& FormatSettings() {
    static TFormatSettings settings;
    return settings;
}

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

bool TryEncodeDate(int y, int m, int d, TDateTime& out) {
    if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
    long days = DaysBeforeYear(y) + kCumDays[IsLeapYear(y)][m - 1] + d - 1;
    out = TDateTime(static_cast<double>(days - kDelphiEpoch));
    return true;
}

bool TryEncodeTime(int h, int n, int s, int ms, TDateTime& out) {
    if (h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return false;
    out = TDateTime((((h * 60.0 + n) * 60.0 + s) * 1000.0 + ms) / kMSecsPerDay);
    return true;
}

TDateTime EncodeDate(int y, int m, int d) {
    TDateTime r;
    if (!TryEncodeDate(y, m, d, r)) throw EConvertError("Invalid argument to date encode");
    return r;
}

TDateTime EncodeTime(int h, int n, int s, int ms) {
    TDateTime r;
    if (!TryEncodeTime(h, n, s, ms, r)) throw EConvertError("Invalid argument to time encode");
    return r;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    long days, msec;
    Split(dt, days, msec);
    long n = days + kDelphiEpoch; // days since 0001-01-01
    if (n < 0) {
        year = month = day = 0;
        return;
    }
    int y = static_cast<int>(n / 365.2425) + 1;
    while (DaysBeforeYear(y) > n) --y;
    while (DaysBeforeYear(y + 1) <= n) ++y;
    long doy = n - DaysBeforeYear(y);
    int m = 1;
    while (m < 12 && kCumDays[IsLeapYear(y)][m] <= doy) ++m;
    year = y;
    month = m;
    day = static_cast<int>(doy - kCumDays[IsLeapYear(y)][m - 1] + 1);
}

void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
    long days, ms;
    Split(dt, days, ms);
    hour = static_cast<int>(ms / 3600000);
    min = static_cast<int>(ms / 60000 % 60);
    sec = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime dt) {
    long days, ms;
    Split(dt, days, ms);
    // 30.12.1899 was a Saturday.
    long w = (days + 6) % 7;
    if (w < 0) w += 7;
    return static_cast<int>(w) + 1;
}

TDateTime Now() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm lt{};
    localtime_r(&t, &lt);
    int ms = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return EncodeDate(lt.tm_year + 1900, lt.tm_mon + 1, lt.tm_mday) +
           EncodeTime(lt.tm_hour, lt.tm_min, lt.tm_sec, ms).Value;
}

TDateTime Date() { return TDateTime(std::floor(Now().Value)); }

std::string FormatDateTime(std::string_view f, TDateTime dt) {
    int y, m, d, h, n, s, ms;
    DecodeDate(dt, y, m, d);
    DecodeTime(dt, h, n, s, ms);
    const TFormatSettings& fs = FormatSettings();
    std::string out;
    char buf[16];
    bool lastWasHour = false;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    std::size_t i = 0;
    while (i < f.size()) {
        char c = lower(f[i]);
        std::size_t run = 1;
        while (i + run < f.size() && lower(f[i + run]) == c) ++run;
        switch (c) {
        case '"':
        case '\'': {
            std::size_t close = f.find(f[i], i + 1);
            if (close == std::string_view::npos) close = f.size();
            out.append(f.substr(i + 1, close - i - 1));
            i = close + 1;
            continue;
        }
        case 'd':
            if (run >= 3) {
                const std::string& name = fs.ShortDayNames[static_cast<std::size_t>(DayOfWeek(dt) - 1)];
                out += name;
                run = 3;
            } else {
                std::snprintf(buf, sizeof buf, run == 2 ? "%02d" : "%d", d);
                out += buf;
            }
            break;
        case 'm':
            if (run > 2) run = 2;
            std::snprintf(buf, sizeof buf, run == 2 ? "%02d" : "%d", lastWasHour ? n : m);
            out += buf;
            lastWasHour = false;
            i += run;
            continue;
        case 'y':
            if (run >= 4) {
                std::snprintf(buf, sizeof buf, "%04d", y);
                run = 4;
            } else {
                std::snprintf(buf, sizeof buf, "%02d", y % 100);
                run = run >= 2 ? 2 : 1;
            }
            out += buf;
            break;
        case 'h':
            if (run > 2) run = 2;
            std::snprintf(buf, sizeof buf, run == 2 ? "%02d" : "%d", h);
            out += buf;
            lastWasHour = true;
            i += run;
            continue;
        case 'n':
            if (run > 2) run = 2;
            std::snprintf(buf, sizeof buf, run == 2 ? "%02d" : "%d", n);
            out += buf;
            break;
        case 's':
            if (run > 2) run = 2;
            std::snprintf(buf, sizeof buf, run == 2 ? "%02d" : "%d", s);
            out += buf;
            break;
        case 'z':
            if (run >= 3) {
                std::snprintf(buf, sizeof buf, "%03d", ms);
                run = 3;
            } else {
                std::snprintf(buf, sizeof buf, "%d", ms);
                run = 1;
            }
            out += buf;
            break;
        case '/':
            out.append(run, fs.DateSeparator);
            break;
        case ':':
            out.append(run, fs.TimeSeparator);
            break;
        default:
            out.append(f.substr(i, run));
            break;
        }
        if (c != ' ' && c != ':' && c != '.' && c != '/' && c != '-') lastWasHour = false;
        i += run;
    }
    return out;
}

std::string DateToStr(TDateTime dt) { return FormatDateTime(FormatSettings().ShortDateFormat, dt); }
std::string TimeToStr(TDateTime dt) { return FormatDateTime(FormatSettings().LongTimeFormat, dt); }

std::string DateTimeToStr(TDateTime dt) {
    long days, ms;
    Split(dt, days, ms);
    return ms == 0 ? DateToStr(dt) : DateToStr(dt) + " " + TimeToStr(dt);
}

namespace {

// Unsigned numbers separated by any of `separators`; false when something
// else stands in the text or there are more than `max` numbers.
bool SplitNumbers(std::string_view text, std::string_view separators, int max, int* numbers, int& count,
                  int* digits) {
    count = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (count == max) return false;
        int value = 0, n = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (++n > 4) return false;
            value = value * 10 + (text[i++] - '0');
        }
        if (n == 0) return false;
        digits[count] = n;
        numbers[count++] = value;
        if (i == text.size()) break;
        if (separators.find(text[i]) == std::string_view::npos || ++i == text.size()) return false;
    }
    return count > 0;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

} // namespace

int ExpandTwoDigitYear(int year, int currentYear) {
    int base = currentYear - 50;
    year += base / 100 * 100;
    if (year < base) year += 100;
    return year;
}

bool TryStrToDate(std::string_view text, TDateTime& out) {
    const TFormatSettings& fs = FormatSettings();
    const char separators[] = {fs.DateSeparator, '/', '-', '.', 0};
    int numbers[3], digits[3], count = 0;
    if (!SplitNumbers(Trimmed(text), separators, 3, numbers, count, digits) || count != 3) return false;
    // The order of day, month and year as the short date format has them.
    int day = -1, month = -1, year = -1, next = 0;
    for (char c : fs.ShortDateFormat) {
        int* slot = (c == 'd' || c == 'D') ? &day : (c == 'm' || c == 'M') ? &month : (c == 'y' || c == 'Y') ? &year : nullptr;
        if (slot && *slot < 0 && next < 3) *slot = next++;
    }
    if (day < 0 || month < 0 || year < 0) {
        day = 0;
        month = 1;
        year = 2;
    }
    int y = numbers[year];
    if (digits[year] <= 2) {
        int cy, cm, cd;
        DecodeDate(Now(), cy, cm, cd);
        y = ExpandTwoDigitYear(y, cy);
    }
    return TryEncodeDate(y, numbers[month], numbers[day], out);
}

bool TryStrToTime(std::string_view text, TDateTime& out) {
    const char separators[] = {FormatSettings().TimeSeparator, ':', 0};
    int numbers[3] = {0, 0, 0}, digits[3], count = 0;
    if (!SplitNumbers(Trimmed(text), separators, 3, numbers, count, digits) || count < 2) return false;
    return TryEncodeTime(numbers[0], numbers[1], count == 3 ? numbers[2] : 0, 0, out);
}

bool TryStrToDateTime(std::string_view text, TDateTime& out) {
    text = Trimmed(text);
    std::size_t blank = text.find(' ');
    if (blank == std::string_view::npos) return TryStrToDate(text, out);
    TDateTime date, time;
    if (!TryStrToDate(text.substr(0, blank), date) || !TryStrToTime(text.substr(blank + 1), time)) return false;
    out = TDateTime(date.Value + time.Value);
    return true;
}

#include "dbf/DbfUtil.h"

#include "dbf/DbfError.h"
#include "platform/CodePage.h"
#include "platform/NumText.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <glob.h>
#include <limits>
#include <unistd.h>

namespace {

bool g_datasetLayerStarted = false;

char TypeSeparator(int type) {
    switch (type) {
    case 0:
    case 2: return '/';
    case 3: return '-';
    default: return '.';
    }
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int ToInt(std::string_view s) {
    int v = 0;
    for (char c : s) v = v * 10 + (c - '0');
    return v;
}

std::string Pad2(std::string_view s) {
    std::string out(s);
    while (out.size() < 2) out.insert(out.begin(), '0');
    return out;
}



// The picture of day, month and year in the type's order, the year with two
// or four digits as the century switch says; returns its length (8 or 10).
int PutPicture(int day, int month, int year, char* out) {
    const TDbfSettings& s = DbfSettings();
    char sep = TypeSeparator(s.DateType);
    int n = 0;
    auto two = [&](int v) {
        out[n++] = static_cast<char>('0' + v / 10 % 10);
        out[n++] = static_cast<char>('0' + v % 10);
    };
    auto putYear = [&] {
        if (s.Century) two(year / 100 % 100);
        two(year % 100);
    };
    if (s.DateType == 1) {
        putYear(), out[n++] = sep, two(month), out[n++] = sep, two(day);
    } else {
        if (s.DateType == 0) two(month), out[n++] = sep, two(day);
        else two(day), out[n++] = sep, two(month);
        out[n++] = sep;
        putYear();
    }
    return n;
}

std::string BuildPicture(int day, int month, int year) {
    char buf[12];
    return std::string(buf, static_cast<std::size_t>(PutPicture(day, month, year, buf)));
}

bool ValidDate(int day, int month, int year) {
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    if (day == 31 && (month == 4 || month == 6 || month == 9 || month == 11)) return false;
    return !(month == 2 && (day >= 30 || (day == 29 && !DbfIsLeapYear(year))));
}

// The canonical picture (as the engine writes it) read without the general
// check; false for anything else, which then takes the general way.
bool ReadCanonical(std::string_view p, int& day, int& month, int& year) {
    const TDbfSettings& s = DbfSettings();
    std::size_t yearDigits = s.Century ? 4 : 2;
    if (p.size() != 6 + yearDigits) return false;
    char sep = TypeSeparator(s.DateType);
    std::size_t y = 0, first = 0, second = 3;
    if (s.DateType == 1) y = 0, first = yearDigits + 1, second = yearDigits + 4;
    else y = 6;
    if (p[s.DateType == 1 ? yearDigits : 2] != sep || p[s.DateType == 1 ? yearDigits + 3 : 5] != sep)
        return false;
    auto num = [&](std::size_t at, std::size_t len, int& v) {
        v = 0;
        for (std::size_t i = at; i < at + len; ++i) {
            if (p[i] < '0' || p[i] > '9') return false;
            v = v * 10 + (p[i] - '0');
        }
        return true;
    };
    int a, b;
    if (!num(y, yearDigits, year) || !num(first, 2, a) || !num(second, 2, b)) return false;
    if (yearDigits == 2) year = DbfWidenYear(year);
    if (s.DateType <= 1) month = a, day = b;
    else day = a, month = b;
    return ValidDate(day, month, year);
}

// Day, month and year parts of a picture text as the type orders them.
struct TDateParts {
    std::string Day, Month, Year;
    bool Found = false; // a separator was found
    bool Empty = false; // all three parts are blank
};

TDateParts SplitDate(std::string_view text) {
    TDateParts p;
    std::string t = DbfAllTrim(text);
    if (t.size() > 10) t.resize(10);
    std::size_t s1 = t.find_first_of(".-/");
    if (s1 == std::string::npos) return p;
    p.Found = true;
    std::size_t s2 = t.find_first_of(".-/", s1 + 1);
    std::string a = DbfAllTrim(std::string_view(t).substr(0, s1));
    std::string b, c;
    if (s2 == std::string::npos) {
        b = DbfAllTrim(std::string_view(t).substr(s1 + 1));
    } else {
        b = DbfAllTrim(std::string_view(t).substr(s1 + 1, s2 - s1 - 1));
        c = DbfAllTrim(std::string_view(t).substr(s2 + 1));
    }
    p.Empty = a.empty() && b.empty() && c.empty();
    a = Pad2(a), b = Pad2(b), c = Pad2(c);
    switch (DbfSettings().DateType) {
    case 0: p.Month = a, p.Day = b, p.Year = c; break;
    case 1: p.Year = a, p.Month = b, p.Day = c; break;
    default: p.Day = a, p.Month = b, p.Year = c; break;
    }
    return p;
}

// Checks the parts; the full year on success.
bool ValidParts(const TDateParts& p, int& day, int& month, int& year) {
    if (p.Day.size() != 2 || p.Month.size() != 2 || (p.Year.size() != 2 && p.Year.size() != 4))
        return false;
    if (!IsDigits(p.Day) || !IsDigits(p.Month) || !IsDigits(p.Year)) return false;
    day = ToInt(p.Day), month = ToInt(p.Month), year = ToInt(p.Year);
    if (p.Year.size() == 2) year = DbfWidenYear(year);
    return ValidDate(day, month, year);
}

struct TNames {
    const char* days[7];    // Sunday first
    const char* months[12];
};

const TNames kNames[] = {
    // English
    {{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
     {"January", "February", "March", "April", "May", "June", "July", "August", "September",
      "October", "November", "December"}},
    // Italian
    {{"Domenica", "Lunedi", "Martedi", "Mercoledi", "Giovedi", "Venerdi", "Sabato"},
     {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto",
      "Settembre", "Ottobre", "Novembre", "Dicembre"}},
    // French
    {{"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"},
     {"Janvier", "Fevrier", "Mars", "Avril", "Mai", "Juin", "Juillet", "Aout", "Septembre",
      "Octobre", "Novembre", "Decembre"}},
    // German
    {{"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
     {"Januar", "Februar", "Maerz", "April", "Mai", "Juni", "Juli", "August", "September",
      "Oktober", "November", "Dezember"}},
    // Spanish
    {{"Domingo", "Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sabado"},
     {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
      "Octubre", "Noviembre", "Diciembre"}},
    // Russian (UTF-8 here, OEM in use)
    {{"Воскресенье", "Понедельник", "Вторник", "Среда", "Четверг", "Пятница", "Суббота"},
     {"Январь", "Февраль", "Март", "Апрель", "Май", "Июнь", "Июль", "Август", "Сентябрь",
      "Октябрь", "Ноябрь", "Декабрь"}},
};

// The language of the names: the date type's column of the table.
int NameLanguage() {
    switch (DbfSettings().DateType) {
    case 3: return 1;
    case 4:
    case 7: return 2;
    case 5: return 3;
    case 6: return 4;
    case 8: return 5;
    default: return 0;
    }
}

std::string LanguageText(int language, const char* name) {
    return language == 5 ? AnsiToOem(Ansi(name)) : std::string(name);
}

// Pads to the widest name of the list, so the names stand in one column.
std::string PaddedName(int language, const char* const* list, int count, int index) {
    std::size_t width = 0;
    for (int i = 0; i < count; ++i) width = std::max(width, LanguageText(language, list[i]).size());
    std::string name = LanguageText(language, list[index]);
    name.resize(width, ' ');
    return name;
}

} // namespace

// --- Settings ----------------------------------------------------------------

TDbfSettings& DbfSettings() {
    static TDbfSettings settings;
    return settings;
}

void DbfSetDateType(int type) {
    TDbfSettings& s = DbfSettings();
    s.DateType = type < 0 || type > 8 ? 0 : type;
    bool comma = s.DateType >= 3 && s.DateType <= 6;
    s.DecimalChar = comma ? ',' : '.';
    s.ThousandsChar = comma ? '.' : s.DateType == 8 ? ' ' : ',';
}

void DbfSetDateTypeFromLanguage(std::string_view language) {
    std::string lang(language.substr(0, 2));
    std::string region = language.size() >= 5 ? std::string(language.substr(3, 2)) : "";
    int type = 0;
    if (lang == "de") type = 5;
    else if (lang == "en") type = region == "US" ? 0 : 2;
    else if (lang == "es") type = 6;
    else if (lang == "fr") type = region == "CA" ? 7 : 4;
    else if (lang == "it") type = 3;
    else if (lang == "ru") type = 8;
    DbfSetDateType(type);
}

void DbfSetDateTypeFromFormatSettings() {
    TFormatSettings& fs = FormatSettings();
    TDbfSettings& s = DbfSettings();
    std::string upper = DbfUpper(fs.ShortDateFormat);
    s.Century = upper.find("YYYY") != std::string::npos;
    char first = fs.ShortDateFormat.empty() ? ' ' : fs.ShortDateFormat[0];
    int type = 0;
    if (first == 'D' || first == 'd')
        type = fs.DateSeparator == '-' ? 3 : fs.DateSeparator == '.' ? 5 : 2;
    else if (first == 'Y' || first == 'y')
        type = 1;
    s.DateType = type;
    s.DecimalChar = fs.DecimalSeparator;
    s.ThousandsChar = fs.DecimalSeparator == '.' ? ',' : '.';
    std::string year = s.Century ? "yyyy" : "yy";
    switch (type) {
    case 0: fs.ShortDateFormat = "MM/dd/" + year; break;
    case 1: fs.ShortDateFormat = year + ".MM.dd"; break;
    case 2: fs.ShortDateFormat = "dd/MM/" + year; break;
    case 3: fs.ShortDateFormat = "dd-MM-" + year; break;
    default: fs.ShortDateFormat = "dd.MM." + year; break;
    }
    fs.DateSeparator = TypeSeparator(type);
}

void DbfStartUp() {
    const char* names[] = {"LC_ALL", "LC_TIME", "LANG"};
    std::string language;
    for (const char* n : names) {
        const char* v = std::getenv(n);
        if (v && *v) {
            language = v;
            break;
        }
    }
    DbfSetDateTypeFromLanguage(language);
    std::time_t now = std::time(nullptr);
    std::tm lt{};
    localtime_r(&now, &lt);
    DbfSettings().YearBase = lt.tm_year + 1900 - 70;
}

void DbfEnsureDatasetLayerStarted() {
    if (g_datasetLayerStarted) return;
    g_datasetLayerStarted = true;
    DbfStartUp();
    DbfSetDateTypeFromFormatSettings();
}

void ResetDbfSettingsForTesting() {
    DbfSettings() = TDbfSettings();
    g_datasetLayerStarted = false;
}

// --- Dates -------------------------------------------------------------------

bool DbfIsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::string DbfBlankDate() {
    const TDbfSettings& s = DbfSettings();
    char sep = TypeSeparator(s.DateType);
    std::string year(s.Century ? 4 : 2, ' ');
    if (s.DateType == 1) return year + sep + "  " + sep + "  ";
    return std::string("  ") + sep + "  " + sep + year;
}

int DbfWidenYear(int yy) {
    int base = DbfSettings().YearBase;
    int c = base % 100;
    int century = base - c;
    return yy < c ? century + 100 + yy : century + yy;
}

bool DbfDateCheck(std::string_view text, std::string& rewritten) {
    TDateParts p = SplitDate(text);
    if (!p.Found) return false;
    if (p.Empty) {
        rewritten = DbfBlankDate();
        return true;
    }
    int d, m, y;
    if (!ValidParts(p, d, m, y)) return false;
    rewritten = BuildPicture(d, m, y);
    return true;
}

std::string DbfPictureToEight(std::string_view picture) {
    char buf[8];
    DbfPictureToEightBuf(picture, buf);
    return std::string(buf, 8);
}

void DbfPictureToEightBuf(std::string_view picture, char* eight) {
    int d, m, y;
    if (!ReadCanonical(picture, d, m, y)) {
        TDateParts p = SplitDate(picture);
        if (!p.Found || p.Empty || !ValidParts(p, d, m, y)) {
            std::memset(eight, ' ', 8);
            return;
        }
    }
    for (int i = 3; i >= 0; --i, y /= 10) eight[i] = static_cast<char>('0' + y % 10);
    eight[4] = static_cast<char>('0' + m / 10), eight[5] = static_cast<char>('0' + m % 10);
    eight[6] = static_cast<char>('0' + d / 10), eight[7] = static_cast<char>('0' + d % 10);
}

std::string DbfEightToPicture(std::string_view eight) {
    char buf[12];
    return std::string(buf, static_cast<std::size_t>(DbfEightToPictureBuf(eight, buf)));
}

int DbfEightToPictureBuf(std::string_view eight, char* out) {
    if (eight.size() != 8 || !IsDigits(eight)) {
        std::string blank = DbfBlankDate();
        std::memcpy(out, blank.data(), blank.size());
        return static_cast<int>(blank.size());
    }
    return PutPicture(ToInt(eight.substr(6, 2)), ToInt(eight.substr(4, 2)), ToInt(eight.substr(0, 4)), out);
}

int DbfPictureOfDate(TDateTime value, char* out) {
    // The date as the program's short date format writes it, read back in the
    // engine's order: worked out on the numbers where the format is plain
    // day, month and year in that order, through the texts otherwise.
    struct TFormatShape {
        std::string Format;
        std::string Order;
        int YearDigits = 0;
    };
    static TFormatShape shape;
    const std::string& fmt = FormatSettings().ShortDateFormat;
    if (shape.Format != fmt || shape.Order.empty()) {
        shape = TFormatShape{fmt, "", 0};
        bool plain = true;
        for (std::size_t i = 0; i < fmt.size();) {
            char c = static_cast<char>(fmt[i] | 0x20);
            std::size_t run = 1;
            while (i + run < fmt.size() && (fmt[i + run] | 0x20) == c) ++run;
            if (c == 'd' || c == 'm' || c == 'y') {
                if ((c != 'y' && run > 2) || (c == 'y' && run != 2 && run != 4)) plain = false;
                if (c == 'y') shape.YearDigits = static_cast<int>(run);
                shape.Order += c;
            } else if ((c >= 'a' && c <= 'z') || c == '"' || c == '\'') {
                plain = false;
            }
            i += run;
        }
        if (!plain) shape.Order = "-";
    }
    int type = DbfSettings().DateType;
    const char* engineOrder = type == 0 ? "mdy" : type == 1 ? "ymd" : "dmy";
    int y, m, d;
    DecodeDate(value, y, m, d);
    if (shape.Order == engineOrder && y >= 1 && y <= 9999) {
        if (shape.YearDigits == 2) y = DbfWidenYear(y % 100);
        if (ValidDate(d, m, y)) return PutPicture(d, m, y, out);
    }
    std::string text = DbfAllTrim(FormatDateTime(fmt, value));
    if (text.size() > 10) text.resize(10);
    std::string picture;
    if (!DbfDateCheck(text, picture)) return -1;
    std::memcpy(out, picture.data(), picture.size());
    return static_cast<int>(picture.size());
}

TDateTime DbfPictureToDate(std::string_view picture) {
    int d, m, y;
    TDateTime dt;
    if (!ReadCanonical(picture, d, m, y)) {
        TDateParts p = SplitDate(picture);
        if (!p.Found || p.Empty || !ValidParts(p, d, m, y)) return TDateTime(0);
    }
    return TryEncodeDate(y, m, d, dt) ? dt : TDateTime(0);
}

TDateTime DbfPictureToDateLoose(std::string_view picture) {
    TDateTime dt = DbfPictureToDate(picture);
    if (dt.Value != 0) return dt;
    // The program's reading: numbers in the order of its short date format.
    const std::string& fmt = FormatSettings().ShortDateFormat;
    std::string order;
    for (char c : fmt) {
        char l = static_cast<char>(c | 0x20);
        if ((l == 'd' || l == 'm' || l == 'y') && order.find(l) == std::string::npos) order += l;
    }
    if (order.size() != 3) return TDateTime(0);
    int values[3] = {0, 0, 0};
    int digits[3] = {0, 0, 0};
    int n = 0;
    std::string t = DbfAllTrim(picture);
    for (std::size_t i = 0; i < t.size() && n < 3;) {
        if (t[i] >= '0' && t[i] <= '9') {
            while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
                // No date part has more than four digits that count: a longer
                // run is no date (and would overflow).
                if (values[n] > 9999) return TDateTime(0);
                values[n] = values[n] * 10 + (t[i] - '0');
                ++digits[n];
                ++i;
            }
            ++n;
        } else {
            ++i;
        }
    }
    if (n != 3) return TDateTime(0);
    int d = 0, m = 0, y = 0;
    for (int k = 0; k < 3; ++k) {
        if (order[static_cast<std::size_t>(k)] == 'd') d = values[k];
        if (order[static_cast<std::size_t>(k)] == 'm') m = values[k];
        if (order[static_cast<std::size_t>(k)] == 'y') y = digits[k] <= 2 ? DbfWidenYear(values[k]) : values[k];
    }
    return TryEncodeDate(y, m, d, dt) ? dt : TDateTime(0);
}

std::string DbfDateFrom(int year, int month, int day) {
    TDateTime dt;
    if (!TryEncodeDate(year, month, day, dt)) {
        DbfSetError(220, "Invalid date [DateFrom(" + std::to_string(year) + ", " +
                             std::to_string(month) + ", " + std::to_string(day) + ")]");
        return DbfBlankDate();
    }
    return BuildPicture(day, month, year);
}

int DbfDayPart(std::string_view picture) {
    TDateParts p = SplitDate(picture);
    return IsDigits(p.Day) ? ToInt(p.Day) : 0;
}

int DbfMonthPart(std::string_view picture) {
    TDateParts p = SplitDate(picture);
    return IsDigits(p.Month) ? ToInt(p.Month) : 0;
}

int DbfYearPart(std::string_view picture) {
    TDateParts p = SplitDate(picture);
    if (!IsDigits(p.Year)) return 0;
    return p.Year.size() <= 2 ? DbfWidenYear(ToInt(p.Year)) : ToInt(p.Year);
}

int DbfDayOfWeek(std::string_view picture) {
    TDateParts p = SplitDate(picture);
    int d, m, y;
    if (!p.Found || p.Empty || !ValidParts(p, d, m, y)) return 0;
    // Zeller: h = 0 is Saturday; January and February count as months 13
    // and 14 of the year before.
    if (m < 3) m += 12, y -= 1;
    int k = y % 100, j = y / 100;
    int h = (d + 13 * (m + 1) / 5 + k + k / 4 + j / 4 + 5 * j) % 7;
    return (h + 6) % 7 + 1;
}

std::string DbfDayName(std::string_view picture) {
    int dow = DbfDayOfWeek(picture);
    if (dow == 0) return {};
    int lang = NameLanguage();
    return PaddedName(lang, kNames[lang].days, 7, dow - 1);
}

std::string DbfMonthName(int month) {
    if (month < 1 || month > 12) return {};
    int lang = NameLanguage();
    return PaddedName(lang, kNames[lang].months, 12, month - 1);
}

std::string DbfToday() {
    int y, m, d;
    DecodeDate(Date(), y, m, d);
    return BuildPicture(d, m, y);
}

// --- Numbers -----------------------------------------------------------------

std::string DbfNumToText(double value, int width, int decimals) {
    std::string s = FormatFixed(value, decimals);
    char dec = DbfSettings().DecimalChar;
    if (dec != '.')
        for (char& c : s)
            if (c == '.') c = dec;
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

std::string DbfIntToText(std::int64_t value, int width) {
    std::string s = std::to_string(value);
    if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
    return s;
}

int DbfStrToInt(std::string_view text) {
    std::string s = DbfAllTrim(text);
    if (!s.empty() && s[0] == '+') s.erase(0, 1);
    char thousands = DbfSettings().DecimalChar == '.' ? ',' : '.';
    std::string t;
    for (char c : s)
        if (c != thousands && c != '$') t += c;
    std::size_t blank = t.find(' ');
    if (blank != std::string::npos) t.resize(blank);
    std::size_t run = 0;
    while (run < t.size() && ((t[run] >= '0' && t[run] <= '9') || t[run] == '-')) ++run;
    t.resize(run);
    if (t.empty()) return 0;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (ec == std::errc::result_out_of_range) v = t[0] == '-' ? -32768 : 32767;
    else if (ec != std::errc()) return 0;
    (void)end;
    return static_cast<int>(std::clamp<std::int64_t>(v, -32768, 32767));
}

std::string DbfCleanNumber(std::string_view text) {
    const TDbfSettings& st = DbfSettings();
    std::string s;
    for (char c : text)
        if (c != '$') s += c;
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '+')) ++i;
    s.erase(0, i);
    bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    std::string t;
    for (char c : s) {
        if (c == st.ThousandsChar && st.ThousandsChar != ' ') continue;
        t += c == st.DecimalChar ? '.' : c;
    }
    if (!t.empty() && t[0] == '.') t.insert(t.begin(), '0');
    std::size_t cut = 0;
    while (cut < t.size() && ((t[cut] >= '0' && t[cut] <= '9') || t[cut] == '.' || t[cut] == ','))
        ++cut;
    t.resize(cut);
    if (!t.empty() && t.back() == '.') t.pop_back();
    return negative ? "-" + t : t;
}

double DbfStrToFloat(std::string_view text) {
    std::string s = DbfCleanNumber(text);
    double v = 0;
    if (s.empty() || std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return 0;
    return v;
}

std::int64_t DbfStrToInt64(std::string_view text) {
    std::string s = DbfCleanNumber(text);
    std::size_t dot = s.find('.');
    if (dot != std::string::npos) s.resize(dot);
    std::int64_t v = 0;
    if (s.empty() || std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return 0;
    return v;
}

double DbfRoundToDecimals(double value, int decimals) {
    static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};
    if (decimals < 0 || decimals > 18 || !std::isfinite(value)) return value;
    double scaled = value * kPow10[decimals];
    double whole = std::trunc(scaled);
    double frac = std::fabs(scaled - whole);
    // Near a tie the binary product cannot tell which way the decimal digits
    // round: decide on the decimal text.
    if (std::fabs(scaled) < 4e15 && std::fabs(frac - 0.5) > 1e-6) {
        double r = frac > 0.5 ? whole + (scaled < 0 ? -1 : 1) : whole;
        return r / kPow10[decimals];
    }
    std::string s = FormatFixed(value, decimals);
    double v = value;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

// --- Texts -------------------------------------------------------------------

std::string DbfAllTrim(std::string_view text) {
    std::size_t b = 0, e = text.size();
    while (b < e && static_cast<unsigned char>(text[b]) < 33) ++b;
    while (e > b && static_cast<unsigned char>(text[e - 1]) < 33) --e;
    return std::string(text.substr(b, e - b));
}

std::string DbfTrimRight(std::string_view text) {
    std::size_t e = text.size();
    while (e > 0 && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
    return std::string(text.substr(0, e));
}

std::string DbfTrimLeft(std::string_view text) {
    std::size_t b = 0;
    while (b < text.size() && static_cast<unsigned char>(text[b]) <= ' ') ++b;
    return std::string(text.substr(b));
}

std::string DbfUpper(std::string_view text) { return AnsiUpperCase(text); }

bool DbfIsAlphaFirst(std::string_view text) {
    if (text.empty()) return false;
    unsigned char c = static_cast<unsigned char>(text[0]);
    // Windows-1251 letters: Latin, and Cyrillic from 0xC0 on with Ё and ё.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0 || c == 0xA8 || c == 0xB8;
}

int DbfOccurs(std::string_view what, std::string_view text) {
    if (what.empty()) return 0;
    int n = 0;
    if (what.size() == 1) {
        for (char c : text) n += c == what[0];
        return n;
    }
    for (std::size_t p = text.find(what); p != std::string_view::npos;
         p = text.find(what, p + what.size()))
        ++n;
    return n;
}

int DbfNthPos(std::string_view what, std::string_view text, int n) {
    if (what.empty() || n == 0) return 0;
    if (n > 0) {
        std::size_t p = text.find(what);
        for (int k = 1; p != std::string_view::npos; ++k, p = text.find(what, p + what.size()))
            if (k == n) return static_cast<int>(p) + 1;
        return 0;
    }
    std::size_t p = text.rfind(what);
    for (int k = -1; p != std::string_view::npos; --k) {
        if (k == n) return static_cast<int>(p) + 1;
        if (p < what.size()) break;
        p = text.rfind(what, p - what.size());
    }
    return 0;
}

std::string DbfReplicate(char c, int count) {
    return count > 0 ? std::string(static_cast<std::size_t>(count), c) : std::string();
}

bool DbfRemoveOption(std::string& upperCommand, std::string_view option, std::string* original) {
    for (std::size_t p = upperCommand.find(option); p != std::string::npos;
         p = upperCommand.find(option, p + 1)) {
        std::size_t after = p + option.size();
        if (after < upperCommand.size()) {
            unsigned char c = static_cast<unsigned char>(upperCommand[after]);
            bool wordChar = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                            (c >= '0' && c <= '9') || c == '\\' || c == '_' || c >= 0xC0;
            if (wordChar) continue;
        }
        upperCommand.erase(p, option.size());
        if (original) original->erase(p, option.size());
        return true;
    }
    return false;
}

// --- Files -------------------------------------------------------------------

TDbfPathParts DbfSplitPath(std::string_view path) {
    TDbfPathParts parts;
    std::size_t slash = path.rfind('/');
    std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    parts.Folder = std::string(path.substr(0, nameStart));
    std::string_view name = path.substr(nameStart);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) {
        parts.Name = std::string(name);
    } else {
        parts.Name = std::string(name.substr(0, dot));
        parts.Ext = std::string(name.substr(dot));
    }
    return parts;
}

std::string DbfDefaultExtension(std::string_view path, std::string_view ext) {
    TDbfPathParts p = DbfSplitPath(path);
    if (!p.Ext.empty()) return std::string(path);
    std::string name = p.Name;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return p.Folder + name + "." + std::string(ext);
}

std::string DbfChangeExtension(std::string_view path, std::string_view ext) {
    TDbfPathParts p = DbfSplitPath(path);
    std::string e(ext);
    if (!e.empty() && e[0] != '.') e.insert(e.begin(), '.');
    return p.Folder + p.Name + e;
}

std::string DbfExpandFileName(std::string_view path) {
    if (path.empty()) return {};
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(std::filesystem::path(path), ec);
    if (ec) return std::string(path);
    return full.lexically_normal().string();
}

bool DbfEraseFiles(const std::string& pattern) {
    if (pattern.find_first_of("*?") == std::string::npos) {
        if (::unlink(pattern.c_str()) == 0) return true;
        DbfSetError(DbfOsErrorCode(errno), "Error erasing " + pattern);
        return false;
    }
    glob_t g{};
    int rc = glob(pattern.c_str(), 0, nullptr, &g);
    int failed = 0;
    if (rc == 0)
        for (std::size_t i = 0; i < g.gl_pathc; ++i)
            if (::unlink(g.gl_pathv[i]) != 0) ++failed;
    globfree(&g);
    if (failed == 0) return true;
    DbfSetError(5, "Could not erase " + std::to_string(failed) + " files like " + pattern);
    return false;
}

std::string DbfUniqueFileName() {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/VZDXXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0) {
        DbfSetError(DbfOsErrorCode(errno), "Error requesting unique file name [UniqueFilename]");
        return {};
    }
    ::close(fd);
    return name.data();
}

#include "common/MerovoMsg.h"

#include "common/LogFile.h"

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/MessageBox.h"
#include "platform/NumText.h"

#include <atomic>
#include <cmath>
#include <langinfo.h>
#include <limits>
#include <locale.h>

namespace {

std::string g_applicationTitle;
std::atomic<char> g_testLocaleSeparator{0};

// The decimal separator of the user's locale as the environment names it,
// read without touching the process locale.
std::string LocaleDecimalSeparator() {
    if (char c = g_testLocaleSeparator.load()) return std::string(1, c);
    std::string sep = ".";
    locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (loc) {
        const char* radix = nl_langinfo_l(RADIXCHAR, loc);
        if (radix && *radix) sep = Utf8ToWin1251(radix);
        freelocale(loc);
    }
    return sep.substr(0, 4);
}

} // namespace

void SetApplicationTitle(const std::string& title) { g_applicationTitle = title; }
const std::string& ApplicationTitle() { return g_applicationTitle; }

namespace {

TMessageBoxRequest MsgRequest(void* owner, const std::string& text, int kind, const std::string& caption) {
    unsigned icon = 0;
    switch (kind) {
    case mkWarning: icon = MB_ICONWARNING; break;
    case mkError: icon = MB_ICONERROR; break;
    case mkInformation: icon = MB_ICONINFORMATION; break;
    case mkQuestion: icon = MB_ICONQUESTION; break;
    default: break;
    }
    TMessageBoxRequest request;
    request.Owner = owner;
    request.Text = Win1251ToUtf8(text);
    request.Caption = Win1251ToUtf8(caption.empty() ? g_applicationTitle : caption);
    request.Flags = icon | MB_TASKMODAL;
    return request;
}

} // namespace

int ShowMsg(void* owner, const std::string& text, int kind, unsigned buttons,
            const std::string& caption, unsigned extraFlags) {
    TMessageBoxRequest request = MsgRequest(owner, text, kind, caption);
    request.Flags |= buttons | extraFlags;
    return ShowMessageBox(request);
}

int ShowMsgButtons(void* owner, const std::string& text, int kind, unsigned buttonSet, const std::string& caption,
                   unsigned extraFlags) {
    TMessageBoxRequest request = MsgRequest(owner, text, kind, caption);
    request.Buttons = buttonSet;
    request.Flags |= extraFlags;
    return ShowMessageBox(request);
}

namespace {

std::function<std::string(const std::exception&)> g_errorWording;

} // namespace

std::string ErrorTextForOperator(const std::exception& e) {
    if (g_errorWording) {
        std::string text = g_errorWording(e);
        if (!text.empty()) return text;
    }
    return e.what();
}

void SetErrorWording(std::function<std::string(const std::exception&)> wording) {
    g_errorWording = std::move(wording);
}

void ReportException(const std::string& place, const std::exception& e) {
    try {
        WriteLogException(place, e);
        ShowMsg(nullptr, ErrorTextForOperator(e), mkError, MB_OK);
    } catch (const std::exception&) {
        // Nothing more can be done here: a box that cannot show does not end the program.
    }
}

void SetFormatSettings(const std::string& shortDateFormat) {
    TFormatSettings& fs = FormatSettings();
    fs.DecimalSeparator = '.';
    fs.DateSeparator = '.';
    fs.TimeSeparator = ':';
    fs.ShortDateFormat = shortDateFormat;
    fs.LongTimeFormat = "hh:mm:ss";
    const char* days[7] = {"нд", "пн", "вт", "ср", "чт", "пт", "сб"};
    for (std::size_t i = 0; i < 7; ++i) fs.ShortDayNames[i] = Ansi(days[i]);
}

bool FloatsEqual(double a, double b, double eps) { return std::fabs(a - b) < std::fabs(eps); }

std::int32_t RoundInt(double x) {
    double r = std::trunc(x >= 0 ? x + 0.5 : x - 0.5);
    if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
        throw ERangeError("Range check error");
    return static_cast<std::int32_t>(r);
}

Currency StrToCurrLoc(const std::string& text, char separator, Currency def) {
    char current = FormatSettings().DecimalSeparator;
    if (auto v = Currency::Parse(text, current)) return *v;
    std::string localeSep = LocaleDecimalSeparator();
    char replacement = separator == '0' ? current : separator;
    std::string changed;
    for (std::size_t i = 0; i < text.size();) {
        if (!localeSep.empty() && text.compare(i, localeSep.size(), localeSep) == 0) {
            changed += replacement;
            i += localeSep.size();
        } else {
            changed += text[i++];
        }
    }
    if (auto v = Currency::Parse(changed, current)) return *v;
    return def;
}

Currency StrToCurrPt(const std::string& text) {
    TFormatSettings& fs = FormatSettings();
    char saved = fs.DecimalSeparator;
    fs.DecimalSeparator = '.';
    Currency c = StrToCurrLoc(text, '0', Currency());
    fs.DecimalSeparator = saved;
    return c;
}

double StrToFloatPt(const std::string& text) { return StrToCurrPt(text).ToDouble(); }

bool TestBit(std::uint32_t value, int n) {
    return (value >> (static_cast<unsigned>(n) % 32u) & 1u) != 0;
}

void SetBit(std::uint32_t& value, int n) {
    if (n >= 0 && n < 32) value |= std::uint32_t{1} << n;
}

void SetLocaleDecimalSeparatorForTesting(char separator) { g_testLocaleSeparator.store(separator); }

std::string GetField(const std::string& text, int n) {
    if (n < 1) return {};
    std::size_t start = 0;
    for (int field = 1;; ++field) {
        std::size_t semi = text.find(';', start);
        if (semi == std::string::npos) return {};
        if (field == n) return text.substr(start, semi - start);
        start = semi + 1;
    }
}

std::string CutField(std::string& text, int n) {
    if (n < 1) return {};
    std::size_t start = 0;
    for (int field = 1;; ++field) {
        std::size_t semi = text.find(';', start);
        if (semi == std::string::npos) return {};
        if (field == n) {
            std::string value = text.substr(start, semi - start);
            text.erase(start, semi - start + 1);
            return value;
        }
        start = semi + 1;
    }
}

bool InsertField(std::string& text, const std::string& value, int n, std::size_t capacity) {
    if (text.size() + value.size() + 1 > capacity) return false;
    std::size_t at = text.size();
    int field = 1;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (field == n) {
            at = i;
            break;
        }
        if (i < text.size() && text[i] == ';') ++field;
    }
    text.insert(at, value + ";");
    return true;
}

std::string RemoveSpaces(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c != ' ') out += c;
    return out;
}

bool TEcrSet::Empty() const {
    for (std::uint8_t b : Bytes)
        if (b) return false;
    return true;
}

int NextEcrInSet(const TEcrSet& set, int n) {
    if (n >= 99) return 0;
    for (int e = n < 0 ? 1 : n + 1; e <= 99; ++e)
        if (set.Contains(e)) return e;
    return 0;
}

std::string EcrSetToList(const TEcrSet& set) {
    std::string out = "0";
    for (int e = NextEcrInSet(set, 0); e != 0; e = NextEcrInSet(set, e)) out += ", " + std::to_string(e);
    return out;
}

std::string FitPluName(int kind, const std::string& name) {
    if (kind >= 1 && kind <= 6) return name.substr(0, 14);
    if (kind >= 7 && kind <= 9) {
        if (name.size() <= 12) return name + ";";
        return name.substr(0, 12) + ";" + name.substr(12);
    }
    return name;
}

int DecimalPlaces(const std::string& text) {
    double v;
    if (!TryStrToFloat(text, v, FormatSettings().DecimalSeparator))
        throw EConvertError("'" + text + "' is not a valid floating point value");
    std::size_t dot = text.find('.');
    return dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
}

std::string ReplaceChar(const std::string& text, char from, char to) {
    std::string out = text;
    for (char& c : out)
        if (c == from) c = to;
    return out;
}

std::string SafeRecordText(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == ';' || static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

std::string DoubleWidth(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        out += '@';
        out += c;
    }
    return out;
}

std::string VarToSQL(const std::optional<std::string>& value) { return value ? *value : "NULL"; }

std::string Int64ToSQL(std::int64_t value) { return value == 0 ? "NULL" : std::to_string(value); }

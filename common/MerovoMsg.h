// The small helpers every program uses: message boxes, the program-wide
// formats, tolerant number parsing, the ';'-terminated field texts of the
// ECR-server messages, sets of ECR numbers, rounding and the fitting of item
// names to an ECR model. Texts are Windows-1251.
#pragma once

#include "platform/Currency.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>

// --- Message boxes ---------------------------------------------------------

// Box kinds of ShowMsg.
enum : int { mkWarning = 0, mkError = 1, mkInformation = 2, mkQuestion = 3 };

// The title that an empty caption stands for (the program's title).
void SetApplicationTitle(const std::string& title);
const std::string& ApplicationTitle();

// A task-modal box with the icon of the kind; buttons and extra flags are the
// MB_* values of platform/MessageBox.h. Returns the answer (IDOK, IDYES...).
int ShowMsg(void* owner, const std::string& text, int kind, unsigned buttons,
            const std::string& caption = {}, unsigned extraFlags = 0);
// The same box with a set of buttons (MBB_* of platform/MessageBox.h) in
// place of an MB_* type: Abort and Ignore, say.
int ShowMsgButtons(void* owner, const std::string& text, int kind, unsigned buttonSet,
                   const std::string& caption = {}, unsigned extraFlags = 0);

// --- Errors shown to the operator --------------------------------------------

// An error as the operator reads it: in the program's own words when its
// wording (SetErrorWording) has some for the error, else the error's message.
std::string ErrorTextForOperator(const std::exception& e);
// The program's wording: the text for an error it words itself, empty for
// any other. nullptr: every error shows its own message.
void SetErrorWording(std::function<std::string(const std::exception&)> wording);
// The last resort for what an event handler let pass: logged under `place`
// (WriteLogException) and shown in an error box (ErrorTextForOperator).
// Never throws.
void ReportException(const std::string& place, const std::exception& e);

// --- Formats ---------------------------------------------------------------

// "." as decimal and date separator, "dd.mm.yyyy" dates (or the short date
// format given), "hh:mm:ss" times, Bulgarian short day names.
void SetFormatSettings(const std::string& shortDateFormat = "dd.mm.yyyy");

// --- Numbers ---------------------------------------------------------------

bool FloatsEqual(double a, double b, double eps);
// Halves away from zero; ERangeError outside the 32-bit range (or NaN).
std::int32_t RoundInt(double x);
// Parses with the current decimal separator; failing that, with every
// occurrence of the user locale's separator replaced by `separator` ('0' is
// the current separator); failing that, the default.
Currency StrToCurrLoc(const std::string& text, char separator, Currency def);
// StrToCurrLoc(text, '0', 0) read with "." as the separator.
double StrToFloatPt(const std::string& text);
// The same as an amount: exact, 0 when the text is not a number.
Currency StrToCurrPt(const std::string& text);
// Bit n (taken modulo 32) of the value.
bool TestBit(std::uint32_t value, int n);
// Sets bit n (0..31) of the value; other bit numbers change nothing.
void SetBit(std::uint32_t& value, int n);
// For tests: the separator of the user locale (0 restores the system's).
void SetLocaleDecimalSeparatorForTesting(char separator);

// --- Field texts ------------------------------------------------------------

// The capacity of a field text: it travels in one protocol message.
inline constexpr std::size_t kFieldTextCapacity = 255;

// Field n (1-based) without its ";", empty when there are fewer than n
// terminated fields. n = 0 gives an empty text.
std::string GetField(const std::string& text, int n);
// Field n, removed from the text with its ";"; empty and the text unchanged
// when there are fewer than n terminated fields.
std::string CutField(std::string& text, int n);
// Inserts value + ";" as field n, or appends it when the text has fewer than
// n - 1 fields. When the result would pass `capacity` the text stays as it was
// and the result is false, so the caller can refuse the message.
[[nodiscard]] bool InsertField(std::string& text, const std::string& value, int n,
                               std::size_t capacity = kFieldTextCapacity);
std::string RemoveSpaces(const std::string& text);
// A text from the database made safe for a field of a record: every ';'
// and every byte below 0x20 becomes a blank, so that it can neither add a
// field nor make a register refuse the record.
std::string SafeRecordText(const std::string& text);

// --- ECR sets ---------------------------------------------------------------

// ECR logical numbers 1..99 in 13 bytes: number n is bit n mod 8 of byte n div 8.
struct TEcrSet {
    std::array<std::uint8_t, 13> Bytes{};

    bool Contains(int n) const {
        return n >= 1 && n <= 99 && (Bytes[static_cast<std::size_t>(n / 8)] >> (n % 8) & 1);
    }
    void Include(int n) {
        if (n >= 1 && n <= 99) Bytes[static_cast<std::size_t>(n / 8)] |= static_cast<std::uint8_t>(1 << (n % 8));
    }
    void Exclude(int n) {
        if (n >= 1 && n <= 99) Bytes[static_cast<std::size_t>(n / 8)] &= static_cast<std::uint8_t>(~(1 << (n % 8)));
    }
    bool Empty() const;
    bool operator==(const TEcrSet&) const = default;
};
static_assert(sizeof(TEcrSet) == 13);

// The smallest member above n and at most 99; 0 when none or n >= 99.
int NextEcrInSet(const TEcrSet& set, int n);
// "0" followed by ", " and each member in ascending order: the body of an SQL IN list.
std::string EcrSetToList(const TEcrSet& set);

// --- Item names -------------------------------------------------------------

// The item name fitted to an ECR of the model kind: kinds 1..6 the first 14
// characters; kinds 7..9 ";" after at most 12 characters; others unchanged.
std::string FitPluName(int kind, const std::string& name);

// --- Members linked by the card service -------------------------------------

// Characters after the first "." of a number text; EConvertError when the
// text is not a number.
int DecimalPlaces(const std::string& text);
std::string ReplaceChar(const std::string& text, char from, char to);
// "@" before every character: the registers print such a character in double width.
std::string DoubleWidth(const std::string& text);
// "NULL" for a missing value, else the value's text.
std::string VarToSQL(const std::optional<std::string>& value);
// "NULL" for 0, else the decimal text.
std::string Int64ToSQL(std::int64_t value);

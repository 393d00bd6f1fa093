// The rules of Zizediziv's card requests that need no database: reading a
// request's fields, the refusal texts the ECR prints, the day and week of
// the turnover limits, the discount percentage of each account type's rule
// with the bonus it spends and accrues, and the discount answer's text.
// Amounts are Currency (four decimals); a discount's percentage is a double
// of whole hundredths (two decimals, as DocCard keeps it and the ECR is told
// it), and its value is worked out from those hundredths in integers, cents
// rounded halves away from zero; the bonus percentage is rounded down so
// that the discount it gives never exceeds the bonus. Texts are Windows-1251.
#pragma once

#include "platform/Currency.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>

// The authorisation results (EventCard.ErrCode).
enum : int {
    arNoAccount = 1,
    arCardBlocked = 2,
    arAccountBlocked = 3,
    arCardExpired = 4,
    arAccountExpired = 5,
    arWrongLevel = 6,
    arWrongPin = 7,
    arTransactionLimit = 8,
    arDayLimit = 9,
    arWeekLimit = 10,
    arNoMoney = 12,
    arZeroTotal = 13,
    arPaymentAtKeyboard = 97,
    arDiscountAtKeyboard = 98,
    arUpdateError = 101,
};

// Document types (DocCard.DocType) the service writes.
enum : int {
    dtCardPayment = 1,
    dtDiscountFixed = 50,
    dtDiscountTable = 51,
    dtDiscountBonus = 52,
    dtDiscountOther = 69,
    dtBonusAdded = 70,
};

// The fields of a forwarded card request (9/128..9/131).
struct TCardRequest {
    int EcrID = -1;        // field 1, the ECR's serial number; -1 when it is no number
    int BlockNo = 255;     // field 2, 0..255; 255 when it is no such number
    std::string CardNum;   // field 3, at most 44 characters
    std::string AmountText;// field 4 as it came
    Currency Amount;       // field 4 read, or the default
    int Decimals = 2;      // the decimals field 4 was written with
    std::string Pin;       // field 5, at most 6 characters
    int DocLine = 0;       // field 6
    int DocSrvID = 0;      // field 7
};

// The amount of field 4 ("." or the locale's separator); def when unreadable.
Currency RequestAmount(const std::string& buff, Currency def);
// Every field of the request; the amount with the default given.
TCardRequest ReadCardRequest(const std::string& buff, Currency defaultAmount);
// Field 5 as the number a PIN is compared with; none when it is no number
// (then it matches no PIN).
std::optional<std::int64_t> PinNumber(const std::string& pin);

// The text of a refused payment (each starts with "."); for arNoMoney the
// available money and the shortfall, written with the request's decimals.
std::string PaymentRefusalText(int code, Currency available = {}, Currency amount = {}, int decimals = 2);

// A half-open period [From, To): the day of `now`, or its week from Monday.
struct TPeriod {
    TDateTime From, To;
};
TPeriod DayOf(TDateTime now);
TPeriod WeekOf(TDateTime now);

// A line of the receipt fitted as the ECR prints it: every ";" becomes ":"
// and the line is cut to 30 characters.
std::string FitReceiptLine(const std::string& line);

// The percentage of a discount table ("threshold=percent" lines, ascending):
// the line of the highest threshold at most `turnover`; none gives 0. A line
// that is no pair of numbers ends the search: nullopt.
std::optional<double> TablePercent(const std::string& table, double turnover);

struct TDiscount {
    double Percent = 0;     // two decimals: what the ECR is answered and DocCard.Discount keeps
    Currency Value;         // Percent of the amount in cents, halves away from zero
    int DocType = dtDiscountOther;
    bool SpendsBonus = false; // type 3: Value comes off BonusToGive (a refund's negative Value goes back on)
};

// The account type's rule: 0 none, 1 fixed, 2 table, 3 bonus, other none
// (DocType 69). tableOk is false when the table could not be read (the
// percentage is then 0).
struct TDiscountRule {
    int DiscountType = 0;
    double DiscountFixed = 0;
    std::string DiscountTable;
    Currency DiscOborot;
    Currency BonusToGive;
};
TDiscount ComputeDiscount(const TDiscountRule& rule, Currency amount, bool& tableOk);

// The change of the bonus that a discount request's amount makes to the
// discount turnover: BonusVal for every BonusPrag step the turnover crosses
// upwards, minus BonusVal for every step a refund (a negative amount) takes
// it back below; 0 unless both are above 0.
Currency BonusAccrual(Currency discOborot, Currency amount, Currency bonusPrag, double bonusVal);

// The answer of a granted discount: ";-5.00;;;;" to tillserver, "-5.00;" to
// an older server.
std::string DiscountAnswer(double percent, bool newServer);

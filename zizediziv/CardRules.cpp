#include "zizediziv/CardRules.h"

#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/NumText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Whole days since 30.12.1899: the date of a moment.
TDateTime DateOf(TDateTime moment) {
    return TDateTime(std::floor(moment.Value));
}

// Right-aligned in eight characters, at most eight ("%8.8s").
std::string Fit8(const std::string& text) {
    std::string t = text.substr(0, 8);
    return std::string(8 - t.size(), ' ') + t;
}

// Every field of a text fitted to the 30 characters of a receipt line.
std::string FitFields(const std::string& text) {
    const auto count = static_cast<int>(std::count(text.begin(), text.end(), ';'));
    std::string out;
    for (int n = 1; n <= count; ++n)
        out += GetField(text, n).substr(0, 30) + ";";
    return out;
}

} // namespace

Currency RequestAmount(const std::string& buff, Currency def) {
    return StrToCurrLoc(GetField(buff, 4), '0', def);
}

TCardRequest ReadCardRequest(const std::string& buff, Currency defaultAmount) {
    TCardRequest r;
    if (int n = 0; TryStrToInt(GetField(buff, 1), n)) r.EcrID = n;
    if (int n = 0; TryStrToInt(GetField(buff, 2), n) && n >= 0 && n <= 255) r.BlockNo = n;
    r.CardNum = GetField(buff, 3).substr(0, 44);
    r.AmountText = GetField(buff, 4);
    r.Amount = RequestAmount(buff, defaultAmount);
    try {
        r.Decimals = std::clamp(DecimalPlaces(r.AmountText), 0, 4);
    } catch (const EConvertError&) {
        r.Decimals = 2;
    }
    r.Pin = GetField(buff, 5).substr(0, 6);
    r.DocLine = StrToIntDef(GetField(buff, 6), 0);
    r.DocSrvID = StrToIntDef(GetField(buff, 7), 0);
    return r;
}

std::optional<std::int64_t> PinNumber(const std::string& pin) {
    std::int64_t n = 0;
    if (!TryStrToInt64(pin, n)) return std::nullopt;
    return n;
}

std::string PaymentRefusalText(int code, Currency available, Currency amount, int decimals) {
    switch (code) {
    case arNoAccount:
        return ".;ACCOUNT;NOT FOUND;;;";
    case arCardBlocked:
    case arAccountBlocked:
    case arCardExpired:
    case arAccountExpired:
    case arWrongLevel:
        return ".;FORBIDDEN;TRANSACTION;REASON:" + std::to_string(code) + ";;";
    case arWrongPin:
        return ".;INVALID;@P@I@N;;;";
    case arTransactionLimit:
        return ".;TRANSACTION;LIMIT;EXCEEDED;;";
    case arDayLimit:
        return ".;DAY;LIMIT;EXCEEDED;;";
    case arWeekLimit:
        return ".;WEEK;LIMIT;EXCEEDED;;";
    case arNoMoney: {
        const std::string have = DoubleWidth(Fit8(available.ToString(decimals)));
        const std::string lack = DoubleWidth(Fit8((amount - available).ToString(decimals)));
        return FitFields(".;" + Ansi("НАЛИЧНИ:;") + have + Ansi(";НЕДОСТИГ:;") + lack + ";");
    }
    case arZeroTotal:
        return ".;@Z@E@R@O;@T@O@T@A@L;;;";
    case arUpdateError:
        return ".;UPDATE;ERROR;TRY AGAIN;;";
    default:
        return ".;UNKNOWN;ERROR;TRY AGAIN;;";
    }
}

TPeriod DayOf(TDateTime now) {
    const TDateTime today = DateOf(now);
    return {today, today + 1};
}

TPeriod WeekOf(TDateTime now) {
    const TDateTime today = DateOf(now);
    // DayOfWeek counts Sunday as 1: Monday is (day + 5) mod 7 days back.
    const TDateTime monday = today - ((DayOfWeek(today) + 5) % 7);
    return {monday, monday + 7};
}

std::string FitReceiptLine(const std::string& line) {
    return ReplaceChar(line, ';', ':').substr(0, 30);
}

std::optional<double> TablePercent(const std::string& table, double turnover) {
    struct TLine {
        std::string Name;
        double Threshold = 0, Percent = 0;
        bool Numbers = false;
    };
    std::vector<TLine> lines;
    for (std::size_t start = 0; start < table.size();) {
        std::size_t end = table.find('\n', start);
        if (end == std::string::npos) end = table.size();
        std::string text = table.substr(start, end - start);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        start = end + 1;
        TLine line;
        const std::size_t eq = text.find('=');
        line.Name = text.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
        line.Numbers = TryStrToFloat(line.Name, line.Threshold) && TryStrToFloat(value, line.Percent);
        lines.push_back(line);
    }
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        if (!it->Numbers) return std::nullopt;
        if (it->Threshold <= turnover) {
            // The first line that carries this threshold gives its percentage.
            for (const TLine& first : lines)
                if (first.Name == it->Name) return first.Percent;
        }
    }
    return 0.0;
}

namespace {

// A percentage in whole hundredths, as DocCard.Discount keeps it and the
// answer writes it (two decimals), halves away from zero. Beyond +-10^7
// (a hundred thousand percent, never a real rule) it is held there, and a
// percentage that is no number is 0, so that no product below can overflow.
std::int64_t PercentHundredths(double percent) {
    constexpr double kLimit = 1e7;
    if (!std::isfinite(percent)) return 0;
    return std::llround(std::clamp(percent * 100, -kLimit, kLimit));
}

// The discount of `hundredths` / 100 percent on `amount`, in whole cents,
// halves away from zero, computed in integers: the amount in
// ten-thousandths times the hundredths is the value in 10^-8 units, that is
// in millionths of a cent.
Currency CentsOfPercent(Currency amount, std::int64_t hundredths) {
    const __int128 product = static_cast<__int128>(amount.Raw()) * hundredths;
    const __int128 half = product < 0 ? -500000 : 500000;
    __int128 raw = (product + half) / 1000000 * 100;
    // Only amounts and percentages far beyond any rule come near the limits.
    raw = std::clamp<__int128>(raw, std::numeric_limits<std::int64_t>::min(),
                               std::numeric_limits<std::int64_t>::max());
    return Currency::FromRaw(static_cast<std::int64_t>(raw));
}

} // namespace

TDiscount ComputeDiscount(const TDiscountRule& rule, Currency amount, bool& tableOk) {
    tableOk = true;
    TDiscount d;
    switch (rule.DiscountType) {
    case 0:
        d.DocType = dtDiscountFixed;
        break;
    case 1:
        d.DocType = dtDiscountFixed;
        d.Percent = rule.DiscountFixed;
        break;
    case 2: {
        d.DocType = dtDiscountTable;
        std::optional<double> p = TablePercent(rule.DiscountTable, rule.DiscOborot.ToDouble());
        tableOk = p.has_value();
        d.Percent = p.value_or(0);
        break;
    }
    case 3: {
        d.DocType = dtDiscountBonus;
        d.SpendsBonus = true;
        // As much of the purchase as the bonus covers, in whole hundredths
        // rounded down and computed in integers, so that the discount never
        // exceeds the bonus. A refund (amount below 0) is always covered: it
        // gets 99.99 % and so puts the purchase back onto the bonus rather
        // than out in cash. Whatever the balance (an accrual taken back can
        // leave it below 0) the percentage stays within 0..99.99.
        std::int64_t hundredths = 9999;
        if (amount > rule.BonusToGive && amount.Raw() != 0) {
            const __int128 ratio = static_cast<__int128>(rule.BonusToGive.Raw()) * 10000 / amount.Raw();
            hundredths = static_cast<std::int64_t>(std::clamp<__int128>(ratio, 0, 9999));
        }
        d.Percent = static_cast<double>(hundredths) / 100.0;
        d.Value = CentsOfPercent(amount, hundredths);
        return d;
    }
    default:
        d.DocType = dtDiscountOther;
        break;
    }
    // The percentage as DocCard keeps it and the ECR is told it, two
    // decimals; the value is that percentage of the amount, in integers (in
    // doubles a half cent such as 50 % of 2.01 fell just below the half).
    const std::int64_t hundredths = PercentHundredths(d.Percent);
    d.Percent = static_cast<double>(hundredths) / 100.0;
    d.Value = CentsOfPercent(amount, hundredths);
    return d;
}

Currency BonusAccrual(Currency discOborot, Currency amount, Currency bonusPrag, double bonusVal) {
    if (bonusPrag.Raw() <= 0 || bonusVal <= 0) return {};
    // The steps under the turnover after the request less those under it
    // before (integer division truncates toward 0: the steps lie at every
    // multiple of BonusPrag but 0, on both sides). A refund back below a
    // step gives its bonus back, so the bonus follows the turnover and a
    // step crossed up and down earns once.
    const std::int64_t steps =
        (discOborot + amount).Raw() / bonusPrag.Raw() - discOborot.Raw() / bonusPrag.Raw();
    if (steps == 0) return {};
    return Currency::FromDouble(static_cast<double>(steps) * bonusVal).Rounded(2);
}

std::string DiscountAnswer(double percent, bool newServer) {
    const double p = percent == 0 ? 0.0 : -percent;
    return newServer ? ";" + FormatFixed(p, 2) + ";;;;" : FormatFixed(p, 2) + ";";
}

// The card rules without a database: the fields of a request, the refusal
// texts, the periods of the turnover limits at their edges, the discount of
// every rule (the bonus never giving more than it holds) and the answers.
#include "zizediziv/CardRules.h"

#include "common/MerovoMsg.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

Currency C(const char* text) {
    return *Currency::Parse(text);
}

TEST(CardRules, ARequestsFieldsWithTheirDefaults) {
    TCardRequest r = ReadCardRequest("100004;7;4400123;12.50;1234;3;55;", Currency());
    EXPECT_EQ(r.EcrID, 100004);
    EXPECT_EQ(r.BlockNo, 7);
    EXPECT_EQ(r.CardNum, "4400123");
    EXPECT_EQ(r.Amount, C("12.50"));
    EXPECT_EQ(r.Decimals, 2);
    EXPECT_EQ(r.Pin, "1234");
    EXPECT_EQ(r.DocLine, 3);
    EXPECT_EQ(r.DocSrvID, 55);

    r = ReadCardRequest("x;300;" + std::string(50, '9') + ";abc;12345678;;;", -C("13.13"));
    EXPECT_EQ(r.EcrID, -1);
    EXPECT_EQ(r.BlockNo, 255);
    EXPECT_EQ(r.CardNum.size(), 44u);
    EXPECT_EQ(r.Amount, -C("13.13"));
    EXPECT_EQ(r.Pin, "123456");
    EXPECT_EQ(r.DocSrvID, 0);
    EXPECT_EQ(ReadCardRequest("1;2;c;7;", Currency()).Decimals, 0);
    EXPECT_EQ(ReadCardRequest("1;2;c;7.125;", Currency()).Decimals, 3);
    EXPECT_EQ(PinNumber("0042"), 42);
    EXPECT_EQ(PinNumber("0"), 0);
    // A PIN that is no number is none, never 0.
    EXPECT_EQ(PinNumber("12a"), std::nullopt);
    EXPECT_EQ(PinNumber(""), std::nullopt);
}

TEST(CardRules, EveryRefusalHasItsText) {
    struct Case {
        int code;
        const char* text;
    };
    const Case cases[] = {
        {arNoAccount, ".;ACCOUNT;NOT FOUND;;;"},
        {arCardBlocked, ".;FORBIDDEN;TRANSACTION;REASON:2;;"},
        {arAccountBlocked, ".;FORBIDDEN;TRANSACTION;REASON:3;;"},
        {arCardExpired, ".;FORBIDDEN;TRANSACTION;REASON:4;;"},
        {arAccountExpired, ".;FORBIDDEN;TRANSACTION;REASON:5;;"},
        {arWrongLevel, ".;FORBIDDEN;TRANSACTION;REASON:6;;"},
        {arWrongPin, ".;INVALID;@P@I@N;;;"},
        {arTransactionLimit, ".;TRANSACTION;LIMIT;EXCEEDED;;"},
        {arDayLimit, ".;DAY;LIMIT;EXCEEDED;;"},
        {arWeekLimit, ".;WEEK;LIMIT;EXCEEDED;;"},
        {arZeroTotal, ".;@Z@E@R@O;@T@O@T@A@L;;;"},
        {arUpdateError, ".;UPDATE;ERROR;TRY AGAIN;;"},
        {11, ".;UNKNOWN;ERROR;TRY AGAIN;;"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PaymentRefusalText(c.code), c.text) << c.code;
    // Not enough money: what there is and what is missing, right-aligned in
    // eight characters and doubled, with the request's decimals.
    EXPECT_EQ(Win1251ToUtf8(PaymentRefusalText(arNoMoney, C("12.00"), C("15.50"), 2)),
              ".;НАЛИЧНИ:;@ @ @ @1@2@.@0@0;НЕДОСТИГ:;@ @ @ @ @3@.@5@0;");
    EXPECT_EQ(Win1251ToUtf8(PaymentRefusalText(arNoMoney, C("123456789"), C("123456790"), 0)),
              ".;НАЛИЧНИ:;@1@2@3@4@5@6@7@8;НЕДОСТИГ:;@ @ @ @ @ @ @ @1;");
}

TEST(CardRules, TheDayAndTheWeekAreHalfOpenAndTheWeekBeginsOnMonday) {
    SetFormatSettings();
    // Wednesday 15.05.2024 10:30.
    const TDateTime wednesday = EncodeDate(2024, 5, 15) + 10.5 / 24;
    const TPeriod day = DayOf(wednesday);
    EXPECT_EQ(day.From, EncodeDate(2024, 5, 15));
    EXPECT_EQ(day.To, EncodeDate(2024, 5, 16));
    struct Case {
        TDateTime now;
        TDateTime monday;
    };
    const Case cases[] = {
        {EncodeDate(2024, 5, 13), EncodeDate(2024, 5, 13)},              // Monday at midnight
        {wednesday, EncodeDate(2024, 5, 13)},                            // midweek
        {EncodeDate(2024, 5, 19) + 0.9999, EncodeDate(2024, 5, 13)},     // Sunday night
        {EncodeDate(2024, 5, 20), EncodeDate(2024, 5, 20)},              // the next Monday
        {EncodeDate(2024, 1, 1) + 0.5, EncodeDate(2024, 1, 1)},          // a Monday 1st of January
        {EncodeDate(2023, 12, 31) + 0.5, EncodeDate(2023, 12, 25)},      // across the year
    };
    for (const Case& c : cases) {
        const TPeriod week = WeekOf(c.now);
        EXPECT_EQ(week.From, c.monday) << FormatDateTime("dd.mm.yyyy hh:nn", c.now);
        EXPECT_EQ(week.To, c.monday + 7) << FormatDateTime("dd.mm.yyyy hh:nn", c.now);
    }
}

TEST(CardRules, ADiscountTableGivesThePercentOfTheHighestThresholdReached) {
    const std::string table = "100=2\r\n500=5\r\n1000=7\r\n";
    struct Case {
        double turnover;
        std::optional<double> percent;
    };
    const Case cases[] = {{600, 5}, {50, 0}, {500, 5}, {99.99, 0}, {100, 2}, {5000, 7}};
    for (const Case& c : cases)
        EXPECT_EQ(TablePercent(table, c.turnover), c.percent) << c.turnover;
    // The first line that carries a threshold wins; a broken line ends the search.
    EXPECT_EQ(TablePercent("100=2\n100=9\n", 150), 2.0);
    EXPECT_EQ(TablePercent("100=2\nabc=5\n", 150), std::nullopt);
    EXPECT_EQ(TablePercent("100=2\n500=x\n", 150), std::nullopt);
    EXPECT_EQ(TablePercent("100=2.5\n200=3\n", 150), 2.5);
    EXPECT_EQ(TablePercent("", 150), 0.0);
}

TEST(CardRules, EveryDiscountRuleAndTheBonusNeverGivingMoreThanItHolds) {
    struct Case {
        const char* name;
        TDiscountRule rule;
        const char* amount;
        double percent;
        const char* value;
        int docType;
        bool spends;
    };
    const Case cases[] = {
        {"none", {0, 0, "", {}, {}}, "12.00", 0, "0.00", dtDiscountFixed, false},
        {"fixed 7.5 %", {1, 7.5, "", {}, {}}, "12.00", 7.5, "0.90", dtDiscountFixed, false},
        {"fixed, halves away", {1, 12.5, "", {}, {}}, "0.20", 12.5, "0.03", dtDiscountFixed, false},
        {"table", {2, 0, "100=2\n500=5\n1000=7\n", C("600"), {}}, "40.00", 5, "2.00", dtDiscountTable, false},
        {"other type", {7, 9, "", {}, {}}, "12.00", 0, "0.00", dtDiscountOther, false},
        {"bonus covers a quarter", {3, 0, "", {}, C("3.00")}, "12.00", 25, "3.00", dtDiscountBonus, true},
        {"bonus covers all", {3, 0, "", {}, C("20.00")}, "12.00", 99.99, "12.00", dtDiscountBonus, true},
        {"bonus as much as the purchase", {3, 0, "", {}, C("12.00")}, "12.00", 99.99, "12.00", dtDiscountBonus, true},
        // Rounded to the nearest hundredth this gave 0.02 % and 1.20 from a bonus of 1.00.
        {"small bonus, large purchase", {3, 0, "", {}, C("1.00")}, "6000.00", 0.01, "0.60", dtDiscountBonus, true},
        // In doubles 1.10 / 11.00 x 100 x 100 is 999.99...: whole hundredths in integers give 10 %.
        {"bonus a tenth exactly", {3, 0, "", {}, C("1.10")}, "11.00", 10, "1.10", dtDiscountBonus, true},
        {"no bonus", {3, 0, "", {}, C("0")}, "12.00", 0, "0.00", dtDiscountBonus, true},
        {"negative bonus gives nothing", {3, 0, "", {}, -C("5.00")}, "12.00", 0, "0.00", dtDiscountBonus, true},
        // A refund goes back onto the bonus, never out in cash: 99.99 %
        // whatever the balance, a negative one included.
        {"refund on a bonus account", {3, 0, "", {}, C("0")}, "-20.00", 99.99, "-20.00", dtDiscountBonus, true},
        {"refund within the bonus", {3, 0, "", {}, C("30.00")}, "-20.00", 99.99, "-20.00", dtDiscountBonus, true},
        {"refund below a negative bonus", {3, 0, "", {}, -C("50.00")}, "-12.00", 99.99, "-12.00", dtDiscountBonus, true},
        {"small refund", {3, 0, "", {}, C("0")}, "-0.50", 99.99, "-0.50", dtDiscountBonus, true},
        {"refund at a fixed discount", {1, 5, "", {}, {}}, "-20.00", 5, "-1.00", dtDiscountFixed, false},
    };
    for (const Case& c : cases) {
        bool tableOk = false;
        const TDiscount d = ComputeDiscount(c.rule, C(c.amount), tableOk);
        EXPECT_TRUE(tableOk) << c.name;
        EXPECT_DOUBLE_EQ(d.Percent, c.percent) << c.name;
        EXPECT_EQ(d.Value.ToString(2), c.value) << c.name;
        EXPECT_EQ(d.DocType, c.docType) << c.name;
        EXPECT_EQ(d.SpendsBonus, c.spends) << c.name;
        if (c.spends) {
            EXPECT_LE(d.Value, std::max(c.rule.BonusToGive, Currency())) << c.name;
        }
    }
    bool tableOk = true;
    const TDiscount broken = ComputeDiscount({2, 0, "100=x\n", C("600"), {}}, C("10"), tableOk);
    EXPECT_FALSE(tableOk);
    EXPECT_EQ(broken.Percent, 0);
}

// A fixed or table percentage of a purchase, in cents halves away from zero,
// exactly as decimal arithmetic gives it: in doubles a half cent fell just
// below the half.
TEST(CardRules, ADiscountValueIsTheExactHalfAwayRoundingOfThePercentage) {
    struct Case {
        const char* amount;
        double percent;
        const char* value;
    };
    const Case cases[] = {
        {"2.01", 50, "1.01"},   // 1.005: doubles gave 1.00
        {"4.10", 15, "0.62"},   // 0.615: doubles gave 0.61
        {"0.01", 50, "0.01"},   // half a cent is a cent
        {"0.01", 49.99, "0.00"},
        {"12.00", 7.5, "0.90"},
        {"1000.00", 99.5, "995.00"},
        {"-2.01", 50, "-1.01"}, // halves away from zero on both sides
        {"10.00", 0.29, "0.03"},
    };
    for (const Case& c : cases) {
        bool ok = true;
        const TDiscount d = ComputeDiscount({1, c.percent, "", {}, {}}, C(c.amount), ok);
        EXPECT_EQ(d.Value.ToString(2), c.value) << c.amount << " x " << c.percent << " %";
        EXPECT_EQ(d.Value, d.Value.Rounded(2)) << c.amount << " x " << c.percent << " %";
    }
    // A table's percentage counts the same way.
    bool ok = true;
    EXPECT_EQ(ComputeDiscount({2, 0, "0=15\n", C("600"), {}}, C("4.10"), ok).Value, C("0.62"));
    // The percentage is the one stored and answered, two decimals: its value
    // is worked out from those, and nothing that is no number is given.
    const TDiscount third = ComputeDiscount({1, 33.333, "", {}, {}}, C("300.00"), ok);
    EXPECT_DOUBLE_EQ(third.Percent, 33.33);
    EXPECT_EQ(third.Value, C("99.99"));
    EXPECT_EQ(ComputeDiscount({1, std::nan(""), "", {}, {}}, C("10"), ok).Value, Currency());
}

// Every amount 0.01..1000.00 with every percentage 0.5..99.5 in steps of 0.5,
// against exact decimal arithmetic: amount in cents a, percentage in
// hundredths p, the value a x p / 10^4 cents, halves up (all positive).
TEST(CardRules, ASweepOfAmountsAndPercentagesMatchesExactDecimalArithmetic) {
    std::int64_t wrong = 0;
    std::string first;
    for (std::int64_t p = 50; p <= 9950; p += 50) {
        const TDiscountRule rule{1, static_cast<double>(p) / 100, "", {}, {}};
        for (std::int64_t a = 1; a <= 100000; ++a) {
            bool ok = true;
            const TDiscount d = ComputeDiscount(rule, Currency::FromRaw(a * 100), ok);
            const std::int64_t exact = (a * p + 5000) / 10000;
            if (d.Value.Raw() != exact * 100) {
                if (wrong++ == 0)
                    first = Currency::FromRaw(a * 100).ToString(2) + " x " + std::to_string(p) + "/100 % gave " +
                            d.Value.ToString(2);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << "first: " << first;
}

TEST(CardRules, TheBonusSearchOverManyPurchasesNeverOverspends) {
    for (std::int64_t bonusCents : {1, 7, 99, 100, 333, 1999})
        for (std::int64_t amountCents : {101, 250, 999, 1200, 60000, 600000, 1234567}) {
            const Currency bonus = Currency::FromRaw(bonusCents * 100), amount = Currency::FromRaw(amountCents * 100);
            bool ok = true;
            const TDiscount d = ComputeDiscount({3, 0, "", {}, bonus}, amount, ok);
            EXPECT_LE(d.Value, bonus) << bonusCents << " " << amountCents;
        }
}

TEST(CardRules, BonusAccruesPerTurnoverStepCrossed) {
    EXPECT_EQ(BonusAccrual(C("180"), C("250"), C("100"), 5), C("15"));
    EXPECT_EQ(BonusAccrual(C("180"), C("10"), C("100"), 5), Currency());
    EXPECT_EQ(BonusAccrual(C("199.99"), C("0.01"), C("100"), 2.5), C("2.50"));
    EXPECT_EQ(BonusAccrual(C("180"), C("250"), C("0"), 5), Currency());
    EXPECT_EQ(BonusAccrual(C("180"), C("250"), C("100"), 0), Currency());
    // Refunds take back the steps they go below, so any way up and down
    // earns what the net turnover earns.
    EXPECT_EQ(BonusAccrual(C("101"), -C("2"), C("100"), 5), -C("5"));
    EXPECT_EQ(BonusAccrual(C("250"), -C("200"), C("100"), 5), -C("10"));
    EXPECT_EQ(BonusAccrual(C("180"), -C("70"), C("100"), 5), Currency());
    // The steps lie at every multiple of BonusPrag but 0, on both sides.
    EXPECT_EQ(BonusAccrual(C("50"), -C("100"), C("100"), 5), Currency());
    EXPECT_EQ(BonusAccrual(C("120"), -C("240"), C("100"), 5), -C("10"));
    Currency turnover = C("99"), bonus;
    for (const char* amount : {"2", "-2", "2", "-2", "2", "-150", "300"}) {
        bonus += BonusAccrual(turnover, C(amount), C("100"), 5);
        turnover += C(amount);
    }
    EXPECT_EQ(bonus, BonusAccrual(C("99"), turnover - C("99"), C("100"), 5));
    EXPECT_EQ(bonus, C("10"));
}

TEST(CardRules, TheDiscountAnswerInBothServersForms) {
    EXPECT_EQ(DiscountAnswer(5, true), ";-5.00;;;;");
    EXPECT_EQ(DiscountAnswer(7.5, true), ";-7.50;;;;");
    EXPECT_EQ(DiscountAnswer(7.5, false), "-7.50;");
    EXPECT_EQ(DiscountAnswer(0, true), ";0.00;;;;");
    EXPECT_EQ(FitReceiptLine("Caption;with;semicolons and more than thirty characters"),
              "Caption:with:semicolons and mo");
}

} // namespace

#include "platform/DateTime.h"

#include "platform/Errors.h"

#include <gtest/gtest.h>

namespace {

TEST(DateTime, EncodesDaysSinceTheEpochAndDecodesBack) {
    struct Case {
        int y, m, d;
        double serial;
    } cases[] = {
        {1899, 12, 30, 0}, {1900, 1, 1, 2}, {2000, 2, 29, 36585}, {2026, 12, 16, 46372}, {1, 1, 1, -693593},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(EncodeDate(c.y, c.m, c.d).Value, c.serial) << c.y;
        int y, m, d;
        DecodeDate(TDateTime(c.serial), y, m, d);
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    EXPECT_THROW(EncodeDate(2025, 2, 29), EConvertError);
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
    int h, n, s, ms;
    DecodeTime(EncodeDate(2026, 1, 2) + EncodeTime(23, 59, 59, 999).Value, h, n, s, ms);
    EXPECT_EQ(h * 10000000 + n * 100000 + s * 1000 + ms, 235959999);
    EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 16)), 4); // a Wednesday
}

TEST(DateTime, FormatSpecifiers) {
    TDateTime dt = EncodeDate(2026, 3, 4) + EncodeTime(5, 6, 7, 8).Value;
    struct Case {
        const char* format;
        const char* text;
    } cases[] = {
        {"dd.mm.yyyy", "04.03.2026"}, {"d.m.yy", "4.3.26"},       {"hh:mm:ss", "05:06:07"},
        {"h:n:s.zzz", "5:6:7.008"},   {"yyyymmdd", "20260304"},    {"dd/mm/yyyy", "04.03.2026"},
        {"\"at\" hh:nn", "at 05:06"}, {"yyyy-mm-dd hh:nn:ss", "2026-03-04 05:06:07"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, dt), c.text) << c.format;
}

TEST(DateTime, TypedDatesInTheShortDateFormatsOrder) {
    TFormatSettings saved = FormatSettings();
    FormatSettings().ShortDateFormat = "dd.mm.yy";
    struct Case {
        const char* text;
        bool ok;
        int y, m, d;
    } cases[] = {
        {"05.03.2024", true, 2024, 3, 5}, {"5.3.24", true, 2024, 3, 5}, {" 29.02.2000 ", true, 2000, 2, 29},
        {"31/12/1999", true, 1999, 12, 31}, {"29.02.2025", false, 0, 0, 0}, {"1.13.24", false, 0, 0, 0},
        {"12.2024", false, 0, 0, 0},       {"1..2024", false, 0, 0, 0},     {"", false, 0, 0, 0},
        {"a.b.c", false, 0, 0, 0},         {"1.2.3.4", false, 0, 0, 0},    {"01.02.2024x", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TDateTime dt;
        ASSERT_EQ(TryStrToDate(c.text, dt), c.ok) << c.text;
        if (c.ok) EXPECT_EQ(dt, EncodeDate(c.y, c.m, c.d)) << c.text;
    }
    FormatSettings().ShortDateFormat = "yyyy-mm-dd";
    TDateTime dt;
    ASSERT_TRUE(TryStrToDate("2024-03-05", dt));
    EXPECT_EQ(dt, EncodeDate(2024, 3, 5));
    FormatSettings() = saved;

    // Two-digit years within 50 years either side of the current year.
    EXPECT_EQ(ExpandTwoDigitYear(24, 2026), 2024);
    EXPECT_EQ(ExpandTwoDigitYear(80, 2026), 1980);
    EXPECT_EQ(ExpandTwoDigitYear(75, 2026), 2075);
    EXPECT_EQ(ExpandTwoDigitYear(76, 2026), 1976);

    ASSERT_TRUE(TryStrToDateTime("05.03.2024 7:08", dt));
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss", dt), "05.03.2024 07:08:00");
    EXPECT_FALSE(TryStrToDateTime("05.03.2024 25:00", dt));
}

} // namespace

#include "common/DateTime.h"

#include "common/Errors.h"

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

} // namespace

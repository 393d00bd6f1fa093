// Coded barcode templates: the grammar with the position of its first
// error, the prefix match in list order, and the item code and weight that a
// template finds in a barcode, also in barcodes too short for it.
#include "salesposter/BarCodeUtils.h"

#include <gtest/gtest.h>

namespace {

TEST(BarCodeUtils, ValidationFindsTheFirstErrorAndItsPosition) {
    struct {
        const char* mask;
        int error, position;
    } rows[] = {
        {"28IIIIIWW.WWWC", 0, 0},
        {"IIIIIWWWC", 0, 0},
        {"2WW.WWWIIIIIC", 0, 0},
        {"WWWIIICCC", 0, 0},
        {"28IIIIIC", 2, 8},
        {"28WWWWC", 3, 7},
        {"28IIIIIWWW", 4, 10},
        {"28IIIIIWWWCX", 5, 12},
        {"", 1, 0},
        {"28", 1, 2},
        {"28C", 1, 3},
        {"28IIIII.WWC", 2, 8},
        {"28IIIIIWW.C", 2, 11},
        {"28WW.IIIC", 2, 6},
        {"28iiiiiwwwc", 1, 3}, // upper case only
    };
    for (const auto& row : rows) {
        TBarMaskCheck check = ValidateBarMask(row.mask);
        EXPECT_EQ(check.Error, row.error) << row.mask;
        EXPECT_EQ(check.Position, row.position) << row.mask;
    }
}

TEST(BarCodeUtils, TemplatesDecodeItemCodeAndWeight) {
    struct {
        const char* mask;
        const char* barcode;
        std::int64_t code;
        const char* weight;
    } rows[] = {
        {"28IIIIIWW.WWWC", "2800123007505", 123, "0.75"},
        {"21IIIIIWWWWWC", "2100042012345", 42, "1234.00"},
        {"2WW.WWWIIIIIC", "201234007777", 777, "1.23"}, // the point shifts the code one left
        {"28IIIIIWW.WWWC", "28001", 1, "0.00"},         // too short: what is missing counts as nothing
        {"28IIIIIWW.WWWC", "28ABCDE00750", 0, "0.75"},
        {"28IIIIIW.WWWWWWC", "2800123012345678", 123, "0.12"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(MaskItemCode(row.barcode, row.mask), row.code) << row.mask << " " << row.barcode;
        EXPECT_EQ(MaskWeight(row.barcode, row.mask).ToString(), row.weight) << row.mask << " " << row.barcode;
    }
    EXPECT_EQ(MaskWeight("2012340", "2WW.WWWIIIIIC").Raw(), 12340);
    EXPECT_EQ(MaskWeight("2800123012345678", "28IIIIIW.WWWWWWC").Raw(), 1235); // 0.123456 to four decimals
    EXPECT_EQ(MaskWeight("1234567890123456", "W.WWWWWWWWWWWWIC").Raw(), 12346); // twelve decimals
    EXPECT_EQ(MaskItemCode("1234567890123456", "W.WWWWWWWWWWWWIC"), 4);
}

TEST(BarCodeUtils, TheFirstMatchingTemplateInListOrderWinsAndBrokenOnesAreRefused) {
    TBarCodeMaskList list;
    EXPECT_EQ(list.FindMask("2100042012345"), -1);
    ASSERT_TRUE(list.Add("21IIIIIWWWWWC"));
    ASSERT_TRUE(list.Add("IIIIIIWWWWWWC"));
    EXPECT_FALSE(list.Add("28CCC"));
    EXPECT_FALSE(list.Add("28"));
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(list.FindMask("2100042012345"), 0);
    EXPECT_EQ(list.FindMask("3312345678901"), 1);
    EXPECT_EQ(list.ItemCode("3312345678901", 1), 331234);
    EXPECT_EQ(list.Weight("3312345678901", 1).ToString(), "567890.00");
    EXPECT_TRUE(MaskPrefixMatches("21", "21IIIIIWWWWWC"));
    EXPECT_FALSE(MaskPrefixMatches("2", "21IIIIIWWWWWC"));
    EXPECT_TRUE(MaskPrefixMatches("", "IIIIIWWWC"));
}

} // namespace

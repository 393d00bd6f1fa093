#include "dbf/DbfUtil.h"

#include "dbf/DbfTestSupport.h"

namespace {

using DbfUtil = TDbfTest;

TEST_F(DbfUtil, DateTypeFromTheProgramsShortDateFormat) {
    struct Case {
        const char* format;
        char separator;
        int type;
        bool century;
        const char* rewritten;
        char newSeparator;
    } cases[] = {
        {"d.M.yyyy", '.', 5, true, "dd.MM.yyyy", '.'},
        {"dd.mm.yy", '.', 5, false, "dd.MM.yy", '.'},
        {"dd-mm-yyyy", '-', 3, true, "dd-MM-yyyy", '-'},
        {"dd/mm/yy", '/', 2, false, "dd/MM/yy", '/'},
        {"yyyy-MM-dd", '-', 1, true, "yyyy.MM.dd", '.'},
        {"M/d/yyyy", '/', 0, true, "MM/dd/yyyy", '/'},
    };
    for (const Case& c : cases) {
        FormatSettings().ShortDateFormat = c.format;
        FormatSettings().DateSeparator = c.separator;
        DbfSetDateTypeFromFormatSettings();
        EXPECT_EQ(DbfSettings().DateType, c.type) << c.format;
        EXPECT_EQ(DbfSettings().Century, c.century) << c.format;
        EXPECT_EQ(FormatSettings().ShortDateFormat, c.rewritten) << c.format;
        EXPECT_EQ(FormatSettings().DateSeparator, c.newSeparator) << c.format;
    }
}

TEST_F(DbfUtil, DateTypeFromTheLanguage) {
    struct Case {
        const char* language;
        int type;
        char decimal;
    } cases[] = {{"de_DE.UTF-8", 5, ','}, {"en_US", 0, '.'}, {"en_GB", 2, '.'},
                 {"fr_CA", 7, '.'},       {"fr_FR", 4, ','}, {"it_IT", 3, ','},
                 {"ru_RU", 8, '.'},       {"es_ES", 6, ','}, {"bg_BG", 0, '.'}};
    for (const Case& c : cases) {
        DbfSetDateTypeFromLanguage(c.language);
        EXPECT_EQ(DbfSettings().DateType, c.type) << c.language;
        EXPECT_EQ(DbfSettings().DecimalChar, c.decimal) << c.language;
    }
}

TEST_F(DbfUtil, DateCheckRewritesOrRefuses) {
    struct Case {
        int type;
        bool century;
        const char* text;
        bool valid;
        const char* rewritten;
    } cases[] = {
        {5, true, "14.12.26", true, "14.12.2026"},
        {5, true, "1.2.2026", true, "01.02.2026"},
        {5, true, "14.12.56", true, "14.12.1956"},
        {5, true, "14.12.55", true, "14.12.2055"},
        {5, false, "14.12.2026", true, "14.12.26"},
        {5, true, "31.04.2026", false, ""},
        {5, true, "29.02.2025", false, ""},
        {5, true, "29.02.2024", true, "29.02.2024"},
        {5, true, "30.02.2024", false, ""},
        {5, true, "12.13.2026", false, ""},
        {5, true, "14122026", false, ""},
        {5, true, "14.12.202", false, ""},
        {5, true, "aa.12.2026", false, ""},
        {5, true, "    .  .    ", true, "  .  .    "},
        {5, false, "  .  .  ", true, "  .  .  "},
        {0, true, "12/14/2026", true, "12/14/2026"},
        {1, true, "2026.12.14", true, "2026.12.14"},
        {3, false, "14-12-2026", true, "14-12-26"},
    };
    for (const Case& c : cases) {
        DbfSetDateType(c.type);
        DbfSettings().Century = c.century;
        std::string out;
        EXPECT_EQ(DbfDateCheck(c.text, out), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(out, c.rewritten) << c.text;
        }
    }
}

TEST_F(DbfUtil, PicturesAndTheFileForm) {
    EXPECT_EQ(DbfPictureToEight("14.12.2026"), "20261214");
    EXPECT_EQ(DbfPictureToEight("14.12.26"), "20261214");
    EXPECT_EQ(DbfPictureToEight(DbfBlankDate()), "        ");
    EXPECT_EQ(DbfPictureToEight("31.04.2026"), "        ");
    EXPECT_EQ(DbfEightToPicture("20261214"), "14.12.2026");
    EXPECT_EQ(DbfEightToPicture("        "), DbfBlankDate());
    EXPECT_EQ(DbfPictureToDate("14.12.2026"), EncodeDate(2026, 12, 14));
    EXPECT_EQ(DbfPictureToDate(DbfBlankDate()).Value, 0);
    EXPECT_EQ(DbfDayOfWeek("14.12.2026"), 2); // a Monday
    EXPECT_EQ(DbfDayOfWeek("01.03.2000"), 4);
    EXPECT_EQ(DbfDayName("14.12.2026"), "Montag    ");
    EXPECT_EQ(DbfDateFrom(2026, 12, 14), "14.12.2026");
    DbfExceptionsOff();
    DbfDateFrom(2025, 2, 29);
    EXPECT_EQ(DbfError(), 220);
}

TEST_F(DbfUtil, TheLooseDateReadingTakesNumbersInTheProgramsOrderAndRefusesOverlongOnes) {
    struct {
        const char* Text;
        TDateTime Date;
    } rows[] = {
        {"14.12.2026", EncodeDate(2026, 12, 14)},
        {"1 2 2000", EncodeDate(2000, 2, 1)},
        {"1/2/07", EncodeDate(2007, 2, 1)},
        {"0001 02 02000", EncodeDate(2000, 2, 1)}, // leading zeros are no digits that count
        {"31 4 2026", TDateTime(0)},
        {"1 2", TDateTime(0)},
        // Runs that pass an int: 4294969296 wrapped would read as 2000.
        {"1 1 4294969296", TDateTime(0)},
        {"4294967297 1 2000", TDateTime(0)},
        {"1 1 99999999999999999999999", TDateTime(0)},
        {"1 1 12000", TDateTime(0)},
    };
    for (const auto& row : rows)
        EXPECT_EQ(DbfPictureToDateLoose(row.Text).Value, row.Date.Value) << row.Text;
}

TEST_F(DbfUtil, TextToIntegerForFieldDefinitions) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {{"+1,234", 1234}, {"40000", 32767}, {"-40000", -32768}, {"12 more", 12},
                 {"", 0},          {" 9 ", 9},       {"$15", 15},        {"abc", 0},
                 {"99999999999999999999", 32767}};
    for (const Case& c : cases) EXPECT_EQ(DbfStrToInt(c.text), c.value) << c.text;
}

TEST_F(DbfUtil, NumberReadingNeverFails) {
    struct Case {
        const char* text;
        double value;
    } cases[] = {{"  12.5", 12.5}, {"-.5", -0.5}, {"$1,234.25", 1234.25}, {"+7", 7},
                 {"3.", 3},        {"abc", 0},    {"12 34", 12},          {"", 0}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(DbfStrToFloat(c.text), c.value) << c.text;
    EXPECT_EQ(DbfStrToInt64("-12.9"), -12);
    EXPECT_EQ(DbfCleanNumber("-.5"), "-0.5");
}

TEST_F(DbfUtil, RoundingToTheFieldsDecimals) {
    struct Case {
        double value;
        int decimals;
        double expected;
    } cases[] = {{1.239, 2, 1.24}, {1.005, 2, 1.00}, {-1.005, 2, -1.00}, {12.345, 2, 12.35},
                 {2.5, 0, 3},      {0.125, 2, 0.13}, {123.4, 1, 123.4},  {1e17, 2, 1e17}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(DbfRoundToDecimals(c.value, c.decimals), c.expected) << c.value;
}

TEST_F(DbfUtil, TextRoutines) {
    EXPECT_EQ(DbfOccurs(",", "qty,N,9,3"), 3);
    EXPECT_EQ(DbfOccurs("aa", "aaaa"), 2);
    EXPECT_EQ(DbfNthPos(",", "qty,N,9,3", 2), 6);
    EXPECT_EQ(DbfNthPos(",", "qty,N,9,3", -1), 8);
    EXPECT_EQ(DbfTrimRight("ab \t\r\n"), "ab");
    EXPECT_EQ(DbfAllTrim("\x01 ab \x1f"), "ab");
    std::string upper = "ITEMS EXCLUSIVE ALIAS X", original = "items EXCLUSIVE ALIAS x";
    EXPECT_TRUE(DbfRemoveOption(upper, " EXCLUSIVE", &original));
    EXPECT_EQ(original, "items ALIAS x");
    std::string word = "T EXCLUSIVEX";
    EXPECT_FALSE(DbfRemoveOption(word, " EXCLUSIVE"));
}

TEST_F(DbfUtil, FileNames) {
    EXPECT_EQ(DbfDefaultExtension("C:\\EXP\\PODROB", "DBF"), "C:\\EXP\\PODROB.DBF");
    EXPECT_EQ(DbfDefaultExtension("/exp/data.", "DBF"), "/exp/data.");
    EXPECT_EQ(DbfDefaultExtension("/exp/data.txt", "DBF"), "/exp/data.txt");
    EXPECT_EQ(DbfDefaultExtension("/exp/name  ", "DBF"), "/exp/name.DBF");
    std::string name = DbfUniqueFileName();
    ASSERT_FALSE(name.empty());
    EXPECT_NE(name.find("/VZD"), std::string::npos);
    EXPECT_TRUE(DbfFileExists(name));
    EXPECT_TRUE(DbfEraseFiles(name));
    WriteFileBytes(Dir.File("a1.tmp"), "x");
    WriteFileBytes(Dir.File("a2.tmp"), "x");
    EXPECT_TRUE(DbfEraseFiles(Dir.File("a?.tmp")));
    EXPECT_FALSE(DbfFileExists(Dir.File("a1.tmp")));
}

} // namespace

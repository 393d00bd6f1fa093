// Tables written by the engine read by the public readers of Debian (Python's
// dbfread and the shapelib C library), and tables written by shapelib's tools
// read by the engine. The programs and the interpreter are the ones the
// project's scripts install; their paths come from the build.
#include "dbf/TzDbf.h"

#include "dbf/DbfTestSupport.h"
#include "platform/CodePage.h"
#include "tests/support/DbfRead.h"
#include "tests/support/RunProgram.h"

#include <shapefil.h>

namespace {

using DbfInterop = TDbfTest;

struct TItem {
    const char* name; // UTF-8
    double qty;
    std::int64_t barcode;
    int year, month, day; // 0: no date
    bool ok;
};

const TItem kItems[] = {
    {"Хляб Добруджа", 12.345, 4006381333931, 2026, 12, 14, true},
    {"Мляко 3% 1л", -0.5, 3800000000001, 0, 0, 0, false},
    {"Сирене \"Витоша\"", 1234.0, 0, 1999, 1, 31, true},
};

std::string WriteItems(const TTempDir& dir, const std::string& name, TTzTableLanguage language) {
    TTzDbf dbf;
    dbf.SetName(name);
    dbf.SetTableLanguage(language);
    dbf.SetExclusive(true);
    dbf.SetDbfFileName(dir.File(name));
    dbf.DbfFields() = {"name,C,20,0", "qty,N,9,3", "barcode,N,13,0", "day,D,8,0", "ok,L,1,0"};
    dbf.Open();
    for (const TItem& item : kItems) {
        dbf.Append();
        dbf.FieldByName("NAME").SetAsString(Ansi(item.name));
        dbf.FieldByName("QTY").SetAsFloat(item.qty);
        dbf.FieldByName("BARCODE").SetAsInteger(item.barcode);
        if (item.year) dbf.FieldByName("DAY").SetAsDateTime(EncodeDate(item.year, item.month, item.day));
        dbf.FieldByName("OK").SetAsBoolean(item.ok);
        EXPECT_TRUE(dbf.Post());
    }
    dbf.Close();
    return dbf.DbfFileName();
}

TEST_F(DbfInterop, DbfreadReadsTheEnginesTables) {
    const std::string expected =
        "3 ['NAMEC20.0', 'QTYN9.3', 'BARCODEN13.0', 'DAYD8.0', 'OKL1.0']\n"
        "Хляб Добруджа|12.345|4006381333931|2026-12-14|True\n"
        "Мляко 3% 1л|-0.5|3800000000001|None|False\n"
        "Сирене \"Витоша\"|1234.0|0|1999-01-31|True\n";
    for (auto [language, encoding] : {std::pair{tlOem, "cp866"}, std::pair{tlAnsi, "cp1251"}}) {
        std::string file = WriteItems(Dir, language == tlOem ? "OEMITEMS" : "ANSIITEMS", language);
        EXPECT_EQ(DbfReadText(file, encoding), expected) << encoding;
    }
}

TEST_F(DbfInterop, ShapelibReadsTheEnginesTables) {
    std::string file = WriteItems(Dir, "ITEMS", tlOem);
    DBFHandle h = DBFOpen(file.c_str(), "rb");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(DBFGetRecordCount(h), 3);
    ASSERT_EQ(DBFGetFieldCount(h), 5);
    char name[12];
    int width = 0, decimals = 0;
    EXPECT_EQ(DBFGetFieldInfo(h, 1, name, &width, &decimals), FTDouble);
    EXPECT_EQ(std::string(name) + " " + std::to_string(width) + " " + std::to_string(decimals), "QTY 9 3");
    EXPECT_EQ(DBFGetFieldInfo(h, 0, name, &width, &decimals), FTString);
    EXPECT_EQ(DBFGetNativeFieldType(h, 3), 'D');
    for (int i = 0; i < 3; ++i) {
        const TItem& item = kItems[i];
        EXPECT_EQ(OemToAnsi(DBFReadStringAttribute(h, i, 0)), Ansi(item.name)) << i;
        EXPECT_DOUBLE_EQ(DBFReadDoubleAttribute(h, i, 1), item.qty) << i;
        EXPECT_EQ(std::string(DBFReadStringAttribute(h, i, 2)), std::to_string(item.barcode)) << i;
        char day[16] = "";
        if (item.year) std::snprintf(day, sizeof day, "%04d%02d%02d", item.year, item.month, item.day);
        EXPECT_STREQ(DBFReadStringAttribute(h, i, 3), day) << i; // a blank date: 8 blanks
        EXPECT_EQ(DBFReadLogicalAttribute(h, i, 4)[0], item.ok ? 'T' : 'F') << i;
        EXPECT_EQ(DBFIsRecordDeleted(h, i), 0);
    }
    DBFClose(h);
}

TEST_F(DbfInterop, TheEngineReadsAndExtendsShapelibsTables) {
    std::string file = Dir.File("tools.dbf");
    int status = 0;
    std::string out = RunProgram({MEROVO_DBFCREATE, file, "-s", "NAME", "20", "-n", "PRICE", "10", "2", "-n", "DPT", "3", "0"}, status);
    ASSERT_EQ(status, 0) << out;
    for (auto row : {std::vector<std::string>{Ansi("Боза"), "1.25", "7"},
                     std::vector<std::string>{Ansi("Айрян"), "-3.5", "12"}}) {
        std::vector<std::string> argv = {MEROVO_DBFADD, file};
        argv.insert(argv.end(), row.begin(), row.end());
        out = RunProgram(argv, status);
        ASSERT_EQ(status, 0) << out;
    }
    {
        TTzDbf dbf;
        dbf.SetTableLanguage(tlAnsi);
        dbf.SetExclusive(true);
        dbf.SetDbfFileName(file);
        dbf.Open();
        ASSERT_EQ(dbf.RecordCount(), 2);
        EXPECT_EQ(dbf.FieldByName("NAME").AsString(), Ansi("Боза"));
        EXPECT_DOUBLE_EQ(dbf.FieldByName("PRICE").AsFloat(), 1.25);
        EXPECT_EQ(dbf.FieldByName("DPT").AsInteger(), 7);
        dbf.Next();
        EXPECT_EQ(dbf.FieldByName("NAME").AsString(), Ansi("Айрян"));
        EXPECT_EQ(dbf.FieldByName("PRICE").AsCurrency(), *Currency::Parse("-3.5"));
        EXPECT_EQ(dbf.FieldByName("DPT").AsInteger(), 12);
        dbf.Append();
        dbf.FieldByName("NAME").SetAsString(Ansi("Кафе"));
        dbf.FieldByName("PRICE").SetAsCurrency(*Currency::Parse("0.8"));
        dbf.FieldByName("DPT").SetAsInteger(3);
        ASSERT_TRUE(dbf.Post());
    }
    out = RunProgram({MEROVO_DBFDUMP, file}, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find(Ansi("Кафе")), std::string::npos) << out;
    EXPECT_NE(out.find("0.80"), std::string::npos) << out;
    DBFHandle h = DBFOpen(file.c_str(), "rb");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(DBFGetRecordCount(h), 3);
    EXPECT_EQ(DBFReadIntegerAttribute(h, 2, 2), 3);
    DBFClose(h);
}

} // namespace

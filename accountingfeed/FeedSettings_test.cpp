// The program's settings, switches, ECR mask helpers, format table and run
// note, without a database.
#include "accountingfeed/ClExport.h"
#include "accountingfeed/EcrMask.h"
#include "accountingfeed/ExFormats.h"
#include "accountingfeed/ExportJournal.h"
#include "accountingfeed/FeedSettings.h"
#include "accountingfeed/PrmProc.h"
#include "platform/CodePage.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

namespace {

TEST(EcrMask, OnlyEcrsOneToSixteenCanBeInTheMask) {
    struct Case {
        std::uint16_t mask;
        int ecr;
        bool in;
    } cases[] = {
        {0xFFFF, 1, true},
        {0xFFFF, 16, true},
        {0xFFFF, 0, false},
        {0xFFFF, 17, false},
        {0xFFFF, -1, false},
        // 33 - 1 = 32: a shift by the register's width would land on bit 0.
        {0x0001, 33, false},
        {0x0001, 1, true},
        {0x0005, 2, false},
        {0x0005, 3, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EcrInMask(c.mask, c.ecr), c.in) << c.mask << " " << c.ecr;
    std::uint32_t v = 0;
    SetBit(v, 31);
    SetBit(v, 32);
    SetBit(v, -1);
    EXPECT_EQ(v, 0x80000000u);
    EXPECT_TRUE(TestBit(v, 31));
    EXPECT_FALSE(TestBit(v, 30));
}

TEST(EcrMask, TextsOfMasksAndNumbers) {
    EXPECT_EQ(EcrMaskToText(0x0013), "1,2,5");
    EXPECT_EQ(EcrMaskToText(0), "");
    EXPECT_EQ(EcrMaskToText(0x8001), "1,16");
    EXPECT_EQ(NextEcrInMask(0x0014, 0), 3);
    EXPECT_EQ(NextEcrInMask(0x0014, 3), 5);
    EXPECT_EQ(NextEcrInMask(0x0014, 5), 0);
    EXPECT_EQ(NextEcrInMask(0x8000, 16), 0);
    EXPECT_EQ(PadNumber(3, 2), " 3");
    EXPECT_EQ(PadNumber(16, 2), "16");
    EXPECT_EQ(PadNumber(123, 2), "123");
}

TEST(FeedSwitches, TenArgumentsOfShortNamesAndValues) {
    TSwitchList s;
    s.Read({"-doandclose", "/Stopped:yes", "x:" + std::string(40, 'v')});
    EXPECT_TRUE(s.IsSwitch("DOANDCLOSE"));
    EXPECT_TRUE(s.IsSwitch("stopped"));
    EXPECT_EQ(s.Items()[1].Value, "yes");
    EXPECT_EQ(s.Items()[2].Value, std::string(30, 'v'));
    EXPECT_FALSE(s.IsSwitch("TRYCOUNT"));

    std::vector<std::string> eleven(10, "-other");
    eleven.push_back("-STOPPED");
    s.Read(eleven);
    EXPECT_FALSE(s.IsSwitch("STOPPED")) << "only the first ten arguments count";
    s.Read({"-DOANDCLOSENOW"});
    EXPECT_TRUE(s.IsSwitch("DOANDCLOSE")) << "names keep ten characters";
}

TEST(FeedSettings, ReadingRulesOfTheKeys) {
    TTempDir dir;
    struct Case {
        const char* lines;
        int encoding, action;
        const char* format;
        std::uint16_t mask;
        std::int32_t time;
    } cases[] = {
        {"", enWindows, acOnNewDoc, "FMTFULLTXT", 0xFFFF, 300},
        {"ECRs=70000\nEncoding=dos\nAction=timer\nTime=abc\n", enDOS, acOnTime, "FMTFULLTXT",
         0xFFFF, 300},
        {"ECRs=abc\nEncoding=UTF8\nAction=abc\nTime=-5\n", enWindows, acOnNewDoc, "FMTFULLTXT",
         0xFFFF, -5},
        {"ECRs=0\nFormat=fmtsummarizeddbf\nTime=60\n", enWindows, acOnNewDoc, "FMTSUMMARIZEDDBF", 0,
         60},
        {"ECRs=-1\nFormat=XYZ\n", enWindows, acOnNewDoc, "XYZ", 0xFFFF, 300},
        {"ECRs=5\n", enWindows, acOnNewDoc, "FMTFULLTXT", 5, 300},
    };
    for (const Case& c : cases) {
        WriteFileBytes(dir.File("a.INI"), std::string("[AccountingFeed]\n") + c.lines);
        TFeedSettings s = ReadFeedSettings(TIniFile(dir.File("a.INI")));
        EXPECT_EQ(s.Encoding, c.encoding) << c.lines;
        EXPECT_EQ(s.Action, c.action) << c.lines;
        EXPECT_EQ(s.Format, c.format) << c.lines;
        EXPECT_EQ(s.EcrMask, c.mask) << c.lines;
        EXPECT_EQ(s.Time, c.time) << c.lines;
    }
    EXPECT_EQ(IndexOfFormat("FMTSUMMARIZEDDBF"), 3);
    EXPECT_EQ(IndexOfFormat("XYZ"), 0);
}

TEST(FeedSettings, WrittenInTheirOrderWithFormatUpperCased) {
    TTempDir dir;
    TIniFile ini(dir.File("a.INI"));
    TFeedSettings s;
    s.FileName = "/exp/SALES.DBF";
    s.Encoding = enDOS;
    s.Action = acOnTime;
    s.Format = "FmtOrdersDBF";
    s.Time = 60;
    s.EcrMask = 5;
    EXPECT_EQ(WriteFeedSettings(ini, s), 0);
    EXPECT_EQ(ReadFileBytes(dir.File("a.INI")),
              "[AccountingFeed]\nFileName=/exp/SALES.DBF\nEncoding=DOS\nAction=TIMER\n"
              "Format=FMTORDERSDBF\nTime=60\nECRs=5\n");
}

TEST(FeedSettings, TheLoginRecordStartsFromTheSharedIniAndLocksOutASecondCopy) {
    TTempDir dir;
    WriteFileBytes(dir.File("MEROVO.INI"),
                   "[Database]\nDefaultUser=CLERK\nDefaultPassword=secret\n");
    {
        TFeedConfig config(dir.File("accountingfeed"));
        ASSERT_TRUE(config.Opened());
        EXPECT_EQ(config.Record.UserName.Get(), "CLERK");
        EXPECT_EQ(config.Record.Password.Get(), "secret");
        EXPECT_EQ(config.Record.ConfigPassword.Get(), "");
        EXPECT_FALSE(TFeedConfig(dir.File("accountingfeed")).Opened());
        config.Record.ConfigPassword.Set(Ansi("таен"));
        config.Record.Role.Set("EXPORT");
        ASSERT_TRUE(config.SaveRecord());
    }
    WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\n");
    TFeedConfig config(dir.File("accountingfeed"));
    EXPECT_EQ(config.Record.UserName.Get(), "SYSDBA")
        << "the defaults without a login in MEROVO.INI";
    EXPECT_EQ(config.Record.Password.Get(), "");
    config.LoadRecord();
    EXPECT_EQ(config.Record.ConfigPassword.Get(), Ansi("таен"));
    EXPECT_EQ(config.Record.UserName.Get(), "CLERK");
    EXPECT_EQ(config.Record.Role.Get(), "EXPORT");
}

TEST(ExportFormats, TheTableAndItsLookUp) {
    const auto& formats = SalesExportFormats();
    ASSERT_EQ(formats.size(), 10u);
    struct Case {
        const char* id;
        int row;
    } cases[] = {
        {"FmtOrdersDBF", 9}, {"fmtordersdbf", 9}, {"FMTFULLDICSTXT", 6}, {"", 0}, {"Fmt", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(IndexOfFormat(c.id), c.row) << c.id;
    for (std::size_t i = 0; i < formats.size(); ++i) {
        EXPECT_EQ(formats[i].Dbf(), i % 2 == 1) << formats[i].Id;
        EXPECT_EQ(formats[i].Filter(),
                  i % 2 ? "dBase files (*.dbf)|*.dbf" : "Text files (*.txt)|*.txt");
    }
    EXPECT_EQ(formats[5].NameText(), Ansi("Супер обобщен експорт - DBF формат"));
    EXPECT_EQ(formats[1].MakeTarget()->ResolveFileName("/exp/SALES"), "/exp/SALES.DBF");
    EXPECT_EQ(formats[0].MakeTarget()->ResolveFileName("/exp/SALES"), "/exp/SALES");
    EXPECT_EQ(ForbidFileName("/exp/SALES.TXT"), "/exp/FORBID");
    EXPECT_EQ(ForbidFileName("SALES.TXT"), "FORBID");
}

TEST(ExportJournal, RoundTripAndANoteThatCannotBeRead) {
    TTempDir dir;
    const std::string path = dir.File("accountingfeed.JRN");
    EXPECT_FALSE(ReadExportJournal(path));
    WriteExportJournal(path, {"/exp/SALES.DBF", "FmtFullDBF", 12, 7, 99, 0x8001});
    std::optional<TExportJournal> j = ReadExportJournal(path);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->FileName, "/exp/SALES.DBF");
    EXPECT_EQ(j->Format, "FmtFullDBF");
    EXPECT_EQ(j->Mark, 12);
    EXPECT_EQ(j->StartId, 7);
    EXPECT_EQ(j->Bound, 99);
    EXPECT_EQ(j->EcrMask, 0x8001);
    WriteFileBytes(path, "[Export]\nFileName=/exp/SALES.DBF\nMark=x\n");
    EXPECT_FALSE(ReadExportJournal(path));
    RemoveExportJournal(path);
    EXPECT_FALSE(FileExists(path));
}

TEST(ExportJournal, TheRecordOfTheFileByRegisterAndItsEarlierForm) {
    TTempDir dir;
    const std::string path = dir.File("accountingfeed.EXP");
    EXPECT_FALSE(ReadExportedUpTo(path));
    WriteExportedUpTo(path, {{1, {120, TDateTime(46000.5), 118}}, {16, {99, TDateTime(46000.25), 0}}});
    std::optional<TExportedRecord> r = ReadExportedUpTo(path);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ(r->at(1).Highest, 120);
    EXPECT_EQ(r->at(1).At.Value, 46000.5);
    EXPECT_EQ(r->at(1).Last, 118);
    EXPECT_EQ(r->at(16).Highest, 99);
    EXPECT_EQ(r->at(16).Last, 0);
    // One document and one time for the whole mask, as the earlier program kept them.
    WriteFileBytes(path, "57 46000.750000000\n");
    r = ReadExportedUpTo(path);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_EQ(r->at(0).Highest, 57);
    EXPECT_EQ(r->at(0).At.Value, 46000.75);
    EXPECT_EQ(r->at(0).Last, -1);
    WriteFileBytes(path, "nothing\n");
    EXPECT_FALSE(ReadExportedUpTo(path));
}

} // namespace

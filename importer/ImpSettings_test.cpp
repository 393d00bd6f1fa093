#include "importer/ImpSettings.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

TEST(ImpSettings, TheLoginRecordHasTheStoresLayout) {
    EXPECT_EQ(offsetof(TLoginSettings, UserName), 0u);
    EXPECT_EQ(offsetof(TLoginSettings, Password), 256u);
    EXPECT_EQ(offsetof(TLoginSettings, Role), 512u);
    TLoginSettings s = DefaultLoginSettings("", "secret");
    EXPECT_EQ(s.UserName.Get(), "SYSDBA");
    EXPECT_EQ(s.Password.Get(), "secret");
    EXPECT_EQ(s.Role.Get(), "");
    EXPECT_EQ(DefaultLoginSettings("IMPORT", "").UserName.Get(), "IMPORT");
}

TEST(ImpSettings, ReadingUpperCasesFormatsAndKnowsOnlyDosAsTheOtherEncoding) {
    TTempDir dir;
    struct TCase {
        const char* ini;
        const char* importFormat;
        const char* exportFormat;
        int importEncoding, exportEncoding;
    };
    const TCase cases[] = {
        {"", "FMTTEXT", "FMTTEXT", 0, 0},
        {"[Import]\nFormat=fmtdbf2\nencoding=dos\n[Export]\nFormat=FmtBarText\nencoding=Windows\n",
         "FMTDBF2", "FMTBARTEXT", 1, 0},
        {"[Import]\nencoding=OEM\n[Export]\nencoding=DOS\n", "FMTTEXT", "FMTTEXT", 0, 1},
    };
    for (const TCase& c : cases) {
        WriteFileBytes(dir.File("Importer.INI"), c.ini);
        TImporterSettings s = ReadSettings(TIniFile(dir.File("Importer.INI")));
        EXPECT_EQ(s.ImportFormat, c.importFormat) << c.ini;
        EXPECT_EQ(s.ExportFormat, c.exportFormat) << c.ini;
        EXPECT_EQ(s.ImportEncoding, c.importEncoding) << c.ini;
        EXPECT_EQ(s.ExportEncoding, c.exportEncoding) << c.ini;
    }
}

TEST(ImpSettings, WritingKeepsItsOrderAndReadsBackTheSame) {
    TTempDir dir;
    const std::string file = dir.File("Importer.INI");
    TIniFile ini(file);
    TImporterSettings s;
    s.ImportFile = "/data/items.txt";
    s.ExportFile = "/data/out.DBF";
    s.ImportFormat = "FmtDBF2";
    s.ExportFormat = "FmtDBF";
    s.ImportEncoding = 1;
    ASSERT_EQ(WriteSettings(ini, s), 0);
    EXPECT_EQ(ReadFileBytes(file),
              "[Import]\nFile=/data/items.txt\nFormat=FmtDBF2\nencoding=DOS\n\n"
              "[Export]\nFile=/data/out.DBF\nFormat=FmtDBF\nencoding=WINDOWS\n");
    TImporterSettings back = ReadSettings(TIniFile(file));
    EXPECT_EQ(back.ImportFile, s.ImportFile);
    EXPECT_EQ(back.ExportFile, s.ExportFile);
    EXPECT_EQ(back.ImportFormat, "FMTDBF2");
    EXPECT_EQ(back.ImportEncoding, 1);
    EXPECT_EQ(back.ExportEncoding, 0);
}

} // namespace

// The format tables and what the configuration dialog shows and stores.
#include "importer/ImpConfig.h"

#include <gtest/gtest.h>

namespace {

TEST(ImpExFormats, IdsAreFoundWithoutRegardToCase) {
    struct TCase {
        const char* id;
        int import, exportRow;
    };
    const TCase cases[] = {
        {"FmtTEXT", 0, 0},    {"fmtdbf", 1, 1},   {"FMTDBF2", 2, 2}, {"FmtPelorin", 3, -1},
        {"FmtBarText", 4, 3}, {"FmtXYZ", -1, -1}, {"", -1, -1},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(IndexOfImportFormat(c.id), c.import) << c.id;
        EXPECT_EQ(IndexOfExportFormat(c.id), c.exportRow) << c.id;
    }
    EXPECT_EQ(FormatFilter(ItemImportFormats()[0]), "Text files (*.txt)|*.txt");
    EXPECT_EQ(FormatFilter(ItemImportFormats()[3]), "dBase files (*.dbf)|*.dbf");
}

TEST(ImpConfig, TheDialogOpensOnTheSettingsOfItsMode) {
    TImporterSettings s;
    s.ImportFile = "/d/in.txt";
    s.ExportFile = "/d/out.dbf";
    s.ImportFormat = "FMTDBF2";
    s.ExportFormat = "FMTPELORIN"; // in no export row
    s.ExportEncoding = 1;
    TConfigModel im = MakeConfigModel(cmImport, s);
    EXPECT_EQ(im.Caption, "Конфигуриране на импортния файл");
    EXPECT_EQ(im.GroupCaption, " Формат на импортния файл ");
    EXPECT_EQ(im.FileName, "/d/in.txt");
    EXPECT_EQ(im.Encoding, 0);
    EXPECT_EQ(im.Formats->size(), 5u);
    EXPECT_EQ(im.Selected, 2);
    TConfigModel ex = MakeConfigModel(cmExport, s);
    EXPECT_EQ(ex.Caption, "Конфигуриране на експортния файл");
    EXPECT_EQ(ex.Formats->size(), 4u);
    EXPECT_EQ(ex.Selected, -1);
    EXPECT_EQ(ex.Row(), nullptr);
    EXPECT_EQ(ex.Encoding, 1);
}

TEST(ImpConfig, AChosenFormatGivesTheFileItsExtensionAndTheBrowseFilter) {
    const TImpExpFormat& dbf = ItemImportFormats()[1];
    EXPECT_EQ(FileNameForFormat("/d/items.txt", dbf), "/d/items.DBF");
    EXPECT_EQ(FileNameForFormat("/d/items", dbf), "/d/items.DBF");
    EXPECT_EQ(FileNameForFormat("", dbf), "");
    EXPECT_EQ(BrowseFilter(&dbf), "dBase files (*.dbf)|*.dbf|All files (*.*)|*.*");
    EXPECT_EQ(BrowseFilter(nullptr), "All files (*.*)|*.*");
}

TEST(ImpConfig, OKStoresTheRowsIdAndNoRowKeepsTheFormat) {
    TImporterSettings s;
    s.ExportFormat = "FMTPELORIN";
    TConfigModel m = MakeConfigModel(cmImport, s);
    m.FileName = "/d/x.dbf";
    m.Encoding = 1;
    m.Selected = 2;
    AcceptConfig(m, s);
    EXPECT_EQ(s.ImportFile, "/d/x.dbf");
    EXPECT_EQ(s.ImportEncoding, 1);
    EXPECT_EQ(s.ImportFormat, "FmtDBF2");
    TConfigModel e = MakeConfigModel(cmExport, s);
    e.FileName = "/d/y.txt";
    AcceptConfig(e, s);
    EXPECT_EQ(s.ExportFile, "/d/y.txt");
    EXPECT_EQ(s.ExportFormat, "FMTPELORIN");
    EXPECT_EQ(s.ImportFile, "/d/x.dbf");
}

} // namespace

// Every import and export format read and written against the real server;
// the DBF files also through the public readers (Python's dbfread reads
// what the exports write, shapelib's tools write a file to import).
#include "importer/ClImpBarText.h"
#include "importer/ClImpDBF.h"
#include "importer/ClImpText.h"

#include "common/MerovoMsg.h"
#include "dbf/DbfArea.h"
#include "dbf/DbfError.h"
#include "importer/testing/ItemTables.h"
#include "tests/support/DbfRead.h"
#include "tests/support/RunProgram.h"

#include <gtest/gtest.h>

namespace {

using TLines = std::vector<std::string>;

class Formats : public TItemTablesTest {
protected:
    void SetUp() override {
        TItemTablesTest::SetUp();
        SetFormatSettings();
        SetDbfMessageHandler([this](const std::string& text) { Messages.push_back(text); });
    }
    void TearDown() override {
        dbf::CloseDatabases();
        SetDbfMessageHandler({});
        SetLocaleDecimalSeparatorForTesting(0);
        TItemTablesTest::TearDown();
    }

    // Three items that show every rule of the writers.
    void PutThreeItems() {
        TNomenRow milk;
        milk.PluCod = 1;
        milk.BarCod = "4006381333931";
        milk.BigIme = milk.Ime = Ansi("Мляко");
        milk.Cena = "1.20";
        milk.Stn = 2, milk.Grp = 5, milk.Vat = 2;
        milk.ArtGrupa = "Y";
        PutItem(milk);
        TNomenRow bread;
        bread.PluCod = 2;
        bread.BigIme = bread.Ime = Ansi("Хляб");
        bread.Cena = "12.50";
        bread.Stn = 1, bread.Grp = 99, bread.Vat = 8;
        bread.ArtGrupa.reset(); // NULL: not "N", so free price
        bread.CialoQty = "Y";
        PutItem(bread);
        TNomenRow cheese;
        cheese.PluCod = 123456789012345678;
        cheese.BarCod = "";
        cheese.BigIme = cheese.Ime = Ansi("Сирене");
        cheese.Stn = 9, cheese.Grp = 1, cheese.Vat = 1;
        PutItem(cheese);
    }

    template <typename T>
    std::unique_ptr<T> Importer(const std::string& file, int encoding = encWindows) {
        auto run = std::make_unique<T>(db);
        run->ImportFileName = file;
        run->ImportEncoding = encoding;
        return run;
    }
    template <typename T> void Export(const std::string& file, int encoding = encWindows) {
        T run(db);
        run.ExportFileName = file;
        run.ExportEncoding = encoding;
        run.RunExport();
    }
    // Imports the file and gives the rows written.
    template <typename T> int Writes(const std::string& file, int encoding = encWindows) {
        auto run = Importer<T>(file, encoding);
        run->RunImport();
        return run->Inserts + run->Updates + run->Deletes;
    }

    std::string Dbfread(const std::string& file) { return DbfReadText(file, "cp1251"); }

    std::vector<std::string> Messages;
};

// --- Item text file ------------------------------------------------------------

TEST_F(Formats, TextLinesReadAsThePartsOfAnItem) {
    SetLocaleDecimalSeparatorForTesting(',');
    auto run = Importer<TImpExpText>(File("items.txt", ";123;4006381333931;Мляко;1,20;2;5;2;1;0\r\n"
                                                       "456;1;;7\r\n"
                                                       ";9;  12 ;  Хляб  ;abc;x;y;z;q;w;\r\n"));
    run->LoadFile();
    const std::vector<TItemRec>& items = run->Items();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].PluCod, 123);
    EXPECT_EQ(items[0].BarCod, "4006381333931");
    EXPECT_EQ(items[0].BigIme, Ansi("Мляко"));
    EXPECT_EQ(items[0].Cena, *Currency::Parse("1.20"));
    EXPECT_EQ(std::tuple(items[0].Stn, items[0].Grp, items[0].Vat), std::tuple(2, 5, 2));
    EXPECT_TRUE(items[0].FreePrice);
    EXPECT_FALSE(items[0].CialoQty);
    // Without the leading empty field every field moves one place.
    EXPECT_EQ(items[1].PluCod, 1);
    EXPECT_EQ(items[1].BigIme, "7");
    EXPECT_EQ(items[1].Cena, Currency());
    EXPECT_EQ(std::tuple(items[1].Stn, items[1].Grp, items[1].Vat), std::tuple(1, 1, 2));
    // Blanks around fields go; texts that are not numbers take the defaults.
    EXPECT_EQ(items[2].BarCod, "12");
    EXPECT_EQ(items[2].BigIme, Ansi("Хляб"));
    EXPECT_EQ(std::tuple(items[2].Stn, items[2].Grp, items[2].Vat), std::tuple(1, 1, 2));
    EXPECT_EQ(run->Errors(), TLines{Ansi("PLU #9: Невалидна цена")});
}

TEST_F(Formats, ATextFileWithLFLineEndsImportsEveryLine) {
    for (std::int64_t code : {1, 2, 3})
        PutItem(code, "Item");
    auto run =
        Importer<TImpExpText>(File("items.txt", ";1;;Item;0;1;1;2;0;0;\n;2;;Item;0;1;1;2;0;0;\n"
                                                ";3;;Item;0;1;1;2;0;0;\n"));
    run->RunImport();
    EXPECT_EQ(run->ReadCount, 3);
    EXPECT_EQ(run->Deletes, 0);
    EXPECT_EQ(Codes(), (std::vector<std::int64_t>{1, 2, 3}));
}

TEST_F(Formats, ATextFileEndsAtItsFirstEmptyLine) {
    auto run = Importer<TImpExpText>(File("items.txt", ";1;;A;1;\r\n;2;;B;1;\r\n\r\n;3;;C;1;\r\n"));
    run->LoadFile();
    EXPECT_EQ(run->Items().size(), 2u);
}

TEST_F(Formats, TheItemTextExportWritesPlainNumbersAndFlags) {
    PutThreeItems();
    Export<TImpExpText>(dir.File("out.txt"));
    EXPECT_EQ(ReadFileBytes(dir.File("out.txt")),
              Ansi(";1;4006381333931;Мляко;1.2;2;5;2;1;0;\r\n"
                   ";2;;Хляб;12.5;1;99;8;1;1;\r\n"
                   ";123456789012345678;;Сирене;0;9;1;1;0;0;\r\n"));
    // What the export wrote imports again: only the NULL free price becomes
    // the "Y" it was written as, and after that nothing changes.
    EXPECT_EQ(Writes<TImpExpText>(dir.File("out.txt")), 1);
    EXPECT_EQ(Items()[1].ArtGrupa, "Y");
    Export<TImpExpText>(dir.File("out.txt"));
    EXPECT_EQ(Writes<TImpExpText>(dir.File("out.txt")), 0);
}

TEST_F(Formats, DosEncodingConvertsNamesBothWays) {
    const std::string dosName = "\x8C\xAB\xBF\xAA\xAE"; // "Мляко" in MIK
    WriteFileBytes(dir.File("dos.txt"), ";1;;" + dosName + ";1;1;1;2;0;0;\r\n");
    auto run = Importer<TImpExpText>(dir.File("dos.txt"), encDos);
    run->RunImport();
    ASSERT_EQ(Items().size(), 1u);
    EXPECT_EQ(Items()[0].Ime, Ansi("Мляко"));
    Export<TImpExpText>(dir.File("out.txt"), encDos);
    EXPECT_EQ(ReadFileBytes(dir.File("out.txt")), ";1;;" + dosName + ";1;1;1;2;0;0;\r\n");
    Export<TImpExpDBF>(dir.File("out.dbf"), encDos);
    EXPECT_NE(ReadFileBytes(dir.File("out.dbf")).find(dosName), std::string::npos);
    EXPECT_EQ(Writes<TImpExpDBF>(dir.File("out.dbf"), encDos), 0);
}

TEST_F(Formats, AMissingImportFileFailsTheRunAndChangesNothing) {
    PutItem(1);
    EXPECT_THROW(Importer<TImpExpText>(dir.File("none.txt"))->RunImport(), EImportError);
    EXPECT_THROW(Importer<TImpExpBarCodesText>(dir.File("none.txt"))->RunImport(), EImportError);
    EXPECT_EQ(Codes(), std::vector<std::int64_t>{1});
}

// --- Barcode text file ---------------------------------------------------------

TEST_F(Formats, BarcodeTextReadsAndWritesThreeFields) {
    for (std::int64_t plu : {5, 6})
        PutItem(plu);
    auto run = Importer<TImpExpBarCodesText>(
        File("bar.txt", "5;1; 4006381333931 ;\r\n5;2;;\r\n6;x;1;\n6;3;77\r\n"));
    run->RunImport();
    EXPECT_EQ(run->Errors(), TLines{"Line #3: " + Ansi("Невалиден номер на баркод")});
    EXPECT_EQ(Barcodes(),
              (std::vector<TBarCodeRow>{{5, 1, "4006381333931"}, {5, 2, ""}, {6, 3, "77"}}));
    PutBarcode(6, 9, std::nullopt);
    Export<TImpExpBarCodesText>(dir.File("out.txt"));
    EXPECT_EQ(ReadFileBytes(dir.File("out.txt")),
              "5;1;4006381333931;\r\n5;2;;\r\n6;3;77;\r\n6;9;;\r\n");
}

// --- Item DBF files ------------------------------------------------------------

TEST_F(Formats, BothItemDbfLayoutsAreWrittenAsDbfreadReadsThem) {
    PutThreeItems();
    Exec("UPDATE Nomen SET ArtGrupa='Y' WHERE ArtGrupa IS NULL"); // as its export reads back
    struct TCase {
        const char* file;
        void (Formats::*exporter)(const std::string&, int);
        int (Formats::*importer)(const std::string&, int);
        const char* fields;
    };
    const TCase cases[] = {
        {"items.dbf", &Formats::Export<TImpExpDBF>, &Formats::Writes<TImpExpDBF>,
         "['PLUCODC18.0', 'BARCODC13.0', 'PLUNAMEC22.0', 'CENAN13.2', 'DPTN1.0', 'GRPN2.0', "
         "'VATN1.0', "
         "'FREEPRCN1.0', 'CIALOQTYN1.0']"},
        {"items2.dbf", &Formats::Export<TImpExpDBF2>, &Formats::Writes<TImpExpDBF2>,
         "['PLUCODC18.0', 'PLUBARC13.0', 'PLUIMEC22.0', 'CENAN13.2', 'DPTN1.0', 'GRPN2.0', "
         "'VATN1.0', "
         "'FREEPRCN1.0', 'CIALOQTYN1.0']"},
    };
    for (const TCase& c : cases) {
        (this->*c.exporter)(dir.File(c.file), encWindows);
        EXPECT_EQ(Dbfread(dir.File(c.file)), std::string("3 ") + c.fields + "\n" +
                                                 "1|4006381333931|Мляко|1.2|2|5|2|1|0\n"
                                                 "2||Хляб|12.5|1|99|8|1|1\n"
                                                 "123456789012345678||Сирене|0.0|9|1|1|0|0\n")
            << c.file;
        EXPECT_EQ((this->*c.importer)(dir.File(c.file), encWindows), 0) << c.file;
    }
}

TEST_F(Formats, ADbfExportReplacesTheFileTheEngineOpens) {
    PutThreeItems();
    {
        // An older file of another layout under the name the export will use.
        TTzDbf old;
        old.SetExclusive(true);
        old.SetDbfFileName(dir.File("ITEMS.DBF"));
        old.DbfFields() = {"X,C,5,0"};
        old.Open();
        for (int i = 0; i < 5; ++i) {
            old.Append();
            ASSERT_TRUE(old.Post());
        }
    }
    // A name without an extension is the engine's NAME.DBF, each time.
    Export<TImpExpDBF>(dir.File("ITEMS"));
    Export<TImpExpDBF>(dir.File("ITEMS"));
    EXPECT_FALSE(FileExists(dir.File("ITEMS")));
    const std::string out = Dbfread(dir.File("ITEMS.DBF"));
    EXPECT_EQ(out.substr(0, out.find(' ')), "3") << out;
    EXPECT_NE(out.find("PLUCODC18.0"), std::string::npos) << out;
}

TEST_F(Formats, ADbfImportSkipsDeletedRecordsAndCleansItsTexts) {
    {
        TTzDbf t;
        t.SetExclusive(true);
        t.SetTableLanguage(tlAnsi);
        t.SetDbfFileName(dir.File("in.dbf"));
        t.DbfFields() = {"PluCod,C,18,0", "BarCod,C,13,0", "PluName,C,30,0",
                         "Cena,N,13,2",   "Dpt,N,2,0",     "Grp,N,3,0",
                         "Vat,N,2,0",     "FreePrc,N,1,0", "CialoQty,C,1,0"};
        t.Open();
        struct TRec {
            const char* code;
            const char* name;
            const char* price;
            int dpt;
            const char* cialo;
            bool deleted;
        };
        for (const TRec& r :
             {TRec{"7", "Хляб; бял", "1.5", 3, "1", false}, TRec{"0", "", "2", 0, "", false},
              TRec{"8", "Deleted", "1", 1, "1", true}, TRec{"9", "", "-3", 12, "x", false}}) {
            t.Append();
            t.FieldByName("PLUCOD").SetAsString(r.code);
            t.FieldByName("BARCOD").SetAsString("123");
            t.FieldByName("PLUNAME").SetAsString(Ansi(r.name));
            t.FieldByName("CENA").SetAsCurrency(*Currency::Parse(r.price));
            t.FieldByName("DPT").SetAsInteger(r.dpt);
            t.FieldByName("GRP").SetAsInteger(5);
            t.FieldByName("VAT").SetAsInteger(2);
            t.FieldByName("FREEPRC").SetAsInteger(0);
            t.FieldByName("CIALOQTY").SetAsString(r.cialo);
            ASSERT_TRUE(t.Post());
            if (r.deleted) {
                ASSERT_TRUE(t.Delete());
            }
        }
    }
    // Padded with zeros after its end byte to whole blocks, as some writers
    // leave their files: only the records the header counts are read.
    std::string bytes = ReadFileBytes(dir.File("in.dbf"));
    bytes.append(512 - bytes.size() % 512 + 512, '\0');
    WriteFileBytes(dir.File("in.dbf"), bytes);
    auto run = Importer<TImpExpDBF>(dir.File("in.dbf"));
    run->LoadFile();
    EXPECT_EQ(ReadFileBytes(dir.File("in.dbf")), bytes);
    const std::vector<TItemRec>& items = run->Items();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].PluCod, 7);
    EXPECT_EQ(items[0].BigIme, Ansi("Хляб: бял"));
    EXPECT_EQ(items[0].BarCod, "123");
    EXPECT_EQ(items[0].Stn, 3);
    EXPECT_TRUE(items[0].CialoQty);
    EXPECT_EQ(items[1].PluCod, 9);
    EXPECT_EQ(items[1].BigIme, Ansi("Артикул 9"));
    EXPECT_FALSE(items[1].CialoQty); // "x" does not read as a number
    EXPECT_EQ(run->Errors(),
              (TLines{"RecNo #2: " + Ansi("Невалиден код"), "RecNo #2: " + Ansi("Невалиден щанд"),
                      "PLU #9: " + Ansi("Невалидна цена"), "PLU #9: " + Ansi("Невалиден щанд")}));
    EXPECT_TRUE(Messages.empty());
}

TEST_F(Formats, OnlyTheWholeQuantityFieldMayBeMissingFromADbfFile) {
    auto write = [&](const std::string& name, std::vector<std::string> fields) {
        TTzDbf t;
        t.SetExclusive(true);
        t.SetDbfFileName(dir.File(name));
        t.DbfFields() = fields;
        t.Open();
        t.Append();
        t.FieldByName("PLUCOD").SetAsString("4");
        t.FieldByName("DPT").SetAsInteger(1);
        t.FieldByName("VAT").SetAsInteger(1);
        ASSERT_TRUE(t.Post());
    };
    write("nocialo.dbf", {"PluCod,C,18,0", "BarCod,C,13,0", "PluName,C,22,0", "Cena,N,13,2",
                          "Dpt,N,1,0", "Grp,N,2,0", "Vat,N,1,0", "FreePrc,N,1,0"});
    write("nogrp.dbf", {"PluCod,C,18,0", "BarCod,C,13,0", "PluName,C,22,0", "Cena,N,13,2",
                        "Dpt,N,1,0", "Vat,N,1,0", "FreePrc,N,1,0", "CialoQty,N,1,0"});
    auto run = Importer<TImpExpDBF>(dir.File("nocialo.dbf"));
    EXPECT_EQ(Writes<TImpExpDBF>(dir.File("nocialo.dbf")), 1);
    PutItem(1);
    const std::vector<TNomenRow> before = Items();
    auto failing = Importer<TImpExpDBF>(dir.File("nogrp.dbf"));
    EXPECT_THROW(failing->RunImport(), EDatabaseError);
    EXPECT_EQ(Items(), before);
}

TEST_F(Formats, AMissingOrBrokenDbfImportFileFailsWithoutCreatingOrAsking) {
    PutItem(1);
    auto missing = Importer<TImpExpDBF2>(dir.File("none.dbf"));
    EXPECT_THROW(missing->RunImport(), EVazidError);
    EXPECT_FALSE(FileExists(dir.File("none.dbf")));
    WriteFileBytes(dir.File("broken.dbf"), "this is not a table");
    auto broken = Importer<TImpExpDBF2>(dir.File("broken.dbf"));
    EXPECT_ANY_THROW(broken->RunImport());
    EXPECT_TRUE(Messages.empty());
    EXPECT_EQ(Codes(), std::vector<std::int64_t>{1});
}

TEST_F(Formats, TheOtherProgramsDbfIsReadFromShapelibsFileAndNeverWritten) {
    const std::string file = dir.File("pelorin.dbf");
    int status = 0;
    std::string out = RunProgram({MEROVO_DBFCREATE,
                                  file,
                                  "-s",
                                  "PLU_COD",
                                  "18",
                                  "-s",
                                  "PLU_BAR",
                                  "13",
                                  "-s",
                                  "PLU_IME",
                                  "30",
                                  "-n",
                                  "PLU_CEN",
                                  "12",
                                  "2",
                                  "-n",
                                  "PLU_STN",
                                  "2",
                                  "0",
                                  "-n",
                                  "PLU_GRP",
                                  "3",
                                  "0",
                                  "-n",
                                  "PLU_VAT",
                                  "1",
                                  "0",
                                  "-n",
                                  "PLU_EDP",
                                  "1",
                                  "0"},
                                 status);
    ASSERT_EQ(status, 0) << out;
    for (auto row :
         {std::vector<std::string>{"31", "3800000000001", Ansi("Боза"), "1.25", "7", "12", "2",
                                   "1"},
          std::vector<std::string>{"32", "", Ansi("Айрян"), "0.8", "1", "1", "4", "0"}}) {
        std::vector<std::string> argv = {MEROVO_DBFADD, file};
        argv.insert(argv.end(), row.begin(), row.end());
        out = RunProgram(argv, status);
        ASSERT_EQ(status, 0) << out;
    }
    auto run = Importer<TImpExpPelorin>(file);
    run->RunImport();
    EXPECT_TRUE(run->Errors().empty());
    std::vector<TNomenRow> rows = Items();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].PluCod, 31);
    EXPECT_EQ(rows[0].BarCod, "3800000000001");
    EXPECT_EQ(rows[0].BigIme, Ansi("Боза"));
    EXPECT_EQ(rows[0].Cena, "1.25");
    EXPECT_EQ(std::tuple(rows[0].Stn, rows[0].Grp, rows[0].Vat), std::tuple(7, 12, 2));
    EXPECT_EQ(rows[0].ArtGrupa, "Y");
    EXPECT_EQ(rows[0].CialoQty, "N");
    EXPECT_EQ(rows[1].Vat, 4);

    TImpExpPelorin exporter(db);
    exporter.ExportFileName = dir.File("back.dbf");
    try {
        exporter.RunExport();
        ADD_FAILURE() << "exported";
    } catch (const EImportError& e) {
        EXPECT_STREQ(e.what(), "This class (TImpExpPelorin) don't support export !");
    }
    EXPECT_FALSE(FileExists(dir.File("back.dbf")));
}

} // namespace

// The barcode rules, and the merge of barcode files into NomenBarCodes on
// the real server.
#include "importer/ClImpBarCodes.h"

#include "importer/ClImpBarText.h"
#include "importer/testing/ItemTables.h"

#include <gtest/gtest.h>

namespace {

using TLines = std::vector<std::string>;
using TRows = std::vector<TBarCodeRow>;

TEST(BarcodeRules, AnInvalidCodeOrNumberSkipsTheRecord) {
    struct TCase {
        const char* plu;
        std::int64_t barNo;
        const char* barCode;
        bool stored;
        const char* error; // UTF-8, "" for none
    };
    const TCase cases[] = {
        {"5", 1, "4006381333931", true, ""},
        {"5", 2, "12345678901234567", true, ""}, // cut to 13
        {"0", 1, "1", false, "Line #3: Невалиден код"},
        {"abc", 1, "1", false, "Line #3: Невалиден код"},
        {"1000000000000000000", 1, "1", false, "Line #3: Невалиден код"},
        {"5", 0, "1", false, "Line #3: Невалиден номер на баркод"},
        {"5", -4, "1", false, "Line #3: Невалиден номер на баркод"},
        {"5", 3000000000, "1", false, "Line #3: Невалиден номер на баркод"},
    };
    for (const TCase& c : cases) {
        TIBDatabase db;
        TImpExpBarCodesText run(db);
        run.AddCheckedBarcode(c.plu, c.barNo, c.barCode, 3);
        EXPECT_EQ(run.Barcodes().size(), c.stored ? 1u : 0u) << c.plu << " " << c.barNo;
        EXPECT_EQ(run.Errors(), *c.error ? TLines{Ansi(c.error)} : TLines{})
            << c.plu << " " << c.barNo;
        if (c.stored) {
            EXPECT_EQ(run.Barcodes()[0].BarCode, std::string(c.barCode).substr(0, 13));
        }
    }
}

TEST(BarcodeRules, KeysCompareWithNullsFirstInTheMemoryTable) {
    TIBValue null;
    EXPECT_EQ(CompareFieldValue(std::nullopt, null), 0);
    EXPECT_GT(CompareFieldValue(5, null), 0);
}

class BarcodesMerge : public TItemTablesTest {
protected:
    void SetUp() override {
        TItemTablesTest::SetUp();
        for (std::int64_t plu = 1; plu <= 9; ++plu)
            PutItem(plu);
    }
    TImportExport& Import(const std::string& content) {
        run = std::make_unique<TImpExpBarCodesText>(db);
        run->ImportFileName = File("barcodes.txt", content);
        run->RunImport();
        return *run;
    }
    std::unique_ptr<TImpExpBarCodesText> run;
};

TEST_F(BarcodesMerge, NumberOneIsEmptiedAndTheOthersDeletedWhenTheFileLacksThem) {
    for (const TBarCodeRow& r : TRows{{1, 1, "A"},
                                      {1, 2, "B"},
                                      {5, 1, "C"},
                                      {5, 2, "D"},
                                      {9, 1, "E"},
                                      {9, 3, "F"},
                                      {9, 4, std::nullopt}})
        PutBarcode(r.Plu, r.BarNo, r.BarCode);
    TImportExport& r = Import("1;1;A;\r\n1;3;G;\r\n5;3;H;\r\n");
    EXPECT_EQ(
        Barcodes(),
        (TRows{{1, 1, "A"}, {1, 3, "G"}, {5, 1, std::nullopt}, {5, 3, "H"}, {9, 1, std::nullopt}}));
    EXPECT_EQ(r.Inserts, 2);
    EXPECT_EQ(r.Updates, 2); // (5,1) in the walk, (9,1) after the file's last key
    EXPECT_EQ(r.Deletes, 4); // (1,2) and (5,2) in the walk, (9,3) and (9,4) after it
    EXPECT_TRUE(r.Errors().empty());
}

TEST_F(BarcodesMerge, ABarcodeOfAMissingItemIsReportedAndTheRestIsStored) {
    TImportExport& r = Import("77;1;123;\r\n5;1;456;\r\n99;2;789;\r\n");
    EXPECT_EQ(Barcodes(), (TRows{{5, 1, "456"}}));
    EXPECT_EQ(r.Inserts, 1);
    EXPECT_EQ(r.Errors(), (TLines{Ansi("Не съществува артикул с код Plu: 77"),
                                  Ansi("Не съществува артикул с код Plu: 99")}));
}

TEST_F(BarcodesMerge, ADoubledKeyIsReportedAndTheFirstInTheFileWins) {
    PutBarcode(3, 1, "OLD");
    TImportExport& r = Import("5;2;FIRST;\r\n3;1;NEW;\r\n5;2;SECOND;\r\n3;1;LATER;\r\n");
    EXPECT_EQ(Barcodes(), (TRows{{3, 1, "NEW"}, {5, 2, "FIRST"}}));
    EXPECT_EQ(r.Errors(),
              (TLines{Ansi("Дублиращ се ключ при импорт на баркодове Plu: 3 BarNo: 1"),
                      Ansi("Дублиращ се ключ при импорт на баркодове Plu: 5 BarNo: 2")}));
}

TEST_F(BarcodesMerge, TheSameFileTwiceWritesNothingTheSecondTime) {
    PutBarcode(2, 1, std::nullopt);
    PutBarcode(8, 1, "X");
    PutBarcode(8, 2, "Y");
    const std::string file = "2;1;;\r\n3;1;4006381333931;\r\n3;2;3800000000001;\r\n6;5;;\r\n";
    TImportExport& first = Import(file);
    EXPECT_EQ(first.Inserts, 3);
    const TRows before = Barcodes();
    TImportExport& second = Import(file);
    EXPECT_EQ(second.Inserts + second.Updates + second.Deletes, 0);
    EXPECT_EQ(Barcodes(), before);
}

TEST_F(BarcodesMerge, AFileWithoutAValidRecordIsRefusedAndChangesNothing) {
    PutBarcode(5, 1, "C");
    PutBarcode(5, 2, "D");
    run = std::make_unique<TImpExpBarCodesText>(db);
    run->ImportFileName = File("barcodes.txt", "0;1;A;\r\n5;0;B;\r\n");
    EXPECT_THROW(run->RunImport(), EImportError);
    EXPECT_EQ(Barcodes(), (TRows{{5, 1, "C"}, {5, 2, "D"}}));
}

} // namespace

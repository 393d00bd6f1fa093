// The item rules on single records, and the merge of item files into Nomen
// on the real server.
#include "importer/ClImpItems.h"

#include "importer/ClImpText.h"
#include "importer/testing/ItemTables.h"

#include <gtest/gtest.h>

namespace {

using TLines = std::vector<std::string>;

Currency C(const char* text) {
    return *Currency::Parse(text);
}

TEST(ItemRules, EachRecordIsCheckedCorrectedAndReported) {
    struct TCase {
        const char* name;
        TItemFields in;
        const char* prefix;
        bool stored;
        TItemRec out;  // when stored
        TLines errors; // UTF-8
    };
    auto fields = [](const char* code, const char* name, const char* price, std::int64_t stn,
                     std::int64_t grp, std::int64_t vat, std::int64_t freePrice = 0,
                     std::int64_t cialoQty = 0, const char* barcode = "") {
        return TItemFields{code, barcode, Ansi(name), C(price), stn, grp, vat, freePrice, cialoQty};
    };
    auto item = [](std::int64_t code, const char* bigIme, const char* ime, const char* price,
                   int stn, int grp, int vat, bool freePrice = false, bool cialoQty = false,
                   const char* barcode = "") {
        return TItemRec{code,
                        barcode,
                        Ansi(bigIme),
                        Ansi(ime),
                        C(price),
                        static_cast<std::int16_t>(stn),
                        static_cast<std::int16_t>(grp),
                        static_cast<std::int16_t>(vat),
                        freePrice,
                        cialoQty};
    };
    const std::string longName(120, 'n');
    const TCase cases[] = {
        {"valid",
         fields("123", "Мляко", "1.20", 2, 5, 2, 1, 0, "4006381333931"),
         "Line #1",
         true,
         item(123, "Мляко", "Мляко", "1.20", 2, 5, 2, true, false, "4006381333931"),
         {}},
        {"all four ranges",
         fields("7", "Хляб", "-1", 0, 100, 9),
         "Line #1",
         true,
         item(7, "Хляб", "Хляб", "0", 1, 1, 2),
         {"PLU #7: Невалидна цена", "PLU #7: Невалиден щанд", "PLU #7: Невалидна стокова група",
          "PLU #7: Невалидна данъчна група"}},
        {"code 0 still checks the rest",
         fields("0", "X", "-5", 1, 1, 1),
         "Line #4",
         false,
         {},
         {"Line #4: Невалиден код", "Line #4: Невалидна цена"}},
        {"code not a number",
         fields("12a", "X", "1", 1, 1, 1),
         "RecNo #3",
         false,
         {},
         {"RecNo #3: Невалиден код"}},
        {"code above the range",
         fields("1000000000000000000", "X", "1", 1, 1, 1),
         "Line #2",
         false,
         {},
         {"Line #2: Невалиден код"}},
        {"largest code",
         fields("999999999999999999", "", "1", 1, 1, 1),
         "Line #2",
         true,
         item(999999999999999999, "Артикул 999999999999999", "Артикул 99999999999999", "1", 1, 1,
              1),
         {}},
        {"empty name",
         fields("123", "", "0", 9, 99, 8),
         "Line #1",
         true,
         item(123, "Артикул 123", "Артикул 123", "0", 9, 99, 8),
         {}},
        {"largest price",
         fields("5", "P", "9999999999999.99", 1, 1, 1),
         "Line #1",
         true,
         item(5, "P", "P", "9999999999999.99", 1, 1, 1),
         {}},
        {"price above the range",
         fields("5", "P", "10000000000000", 1, 1, 1),
         "Line #1",
         true,
         item(5, "P", "P", "0", 1, 1, 1),
         {"PLU #5: Невалидна цена"}},
        {"price at two decimals",
         fields("5", "P", "1.005", 1, 1, 1),
         "Line #1",
         true,
         item(5, "P", "P", "1.01", 1, 1, 1),
         {}},
        {"flags above 0 mean yes",
         fields("5", "P", "1", 1, 1, 1, 7, -1),
         "Line #1",
         true,
         item(5, "P", "P", "1", 1, 1, 1, true, false),
         {}},
    };
    for (const TCase& c : cases) {
        TIBDatabase db;
        TImpExpText run(db);
        run.AddCheckedItem(c.in, c.prefix);
        TLines expected;
        for (const std::string& e : c.errors)
            expected.push_back(Ansi(e));
        EXPECT_EQ(run.Errors(), expected) << c.name;
        ASSERT_EQ(run.Items().size(), c.stored ? 1u : 0u) << c.name;
        if (!c.stored) continue;
        const TItemRec& r = run.Items()[0];
        EXPECT_EQ(r.PluCod, c.out.PluCod) << c.name;
        EXPECT_EQ(r.BarCod, c.out.BarCod) << c.name;
        EXPECT_EQ(r.BigIme, c.out.BigIme) << c.name;
        EXPECT_EQ(r.Ime, c.out.Ime) << c.name;
        EXPECT_EQ(r.Cena, c.out.Cena) << c.name;
        EXPECT_EQ(r.Stn, c.out.Stn) << c.name;
        EXPECT_EQ(r.Grp, c.out.Grp) << c.name;
        EXPECT_EQ(r.Vat, c.out.Vat) << c.name;
        EXPECT_EQ(r.FreePrice, c.out.FreePrice) << c.name;
        EXPECT_EQ(r.CialoQty, c.out.CialoQty) << c.name;
    }
}

TEST(ItemRules, TextsAreCutToTheirColumns) {
    TIBDatabase db;
    TImpExpText run(db);
    run.AddCheckedItem({"1", std::string(20, '4'), std::string(120, 'n'), C("1"), 1, 1, 1, 0, 0},
                       "Line #1");
    ASSERT_EQ(run.Items().size(), 1u);
    EXPECT_EQ(run.Items()[0].BarCod, std::string(13, '4'));
    EXPECT_EQ(run.Items()[0].BigIme, std::string(100, 'n'));
    EXPECT_EQ(run.Items()[0].Ime, std::string(22, 'n'));
}

// An item text line for the merge tables: code, name, price.
std::string Line(std::int64_t code, const char* name, const char* price = "1") {
    return ";" + std::to_string(code) + ";;" + name + ";" + price + ";1;1;2;0;0;\r\n";
}

class ItemsMerge : public TItemTablesTest {
protected:
    TImpExpText& Import(const std::string& content) {
        run = std::make_unique<TImpExpText>(db);
        run->ImportFileName = File("items.txt", content);
        run->RunImport();
        return *run;
    }
    // A table row as an import of Line(code, name) leaves it.
    TNomenRow Imported(std::int64_t code, const char* name, const char* price = "1.00") {
        TNomenRow r;
        r.PluCod = code;
        r.BarCod = "";
        r.BigIme = r.Ime = Ansi(name);
        r.Cena = price;
        r.Miarka = TItemsImportExport::Miarka();
        r.Enabled = "Y";
        r.Internal = "N";
        return r;
    }
    std::unique_ptr<TImpExpText> run;
};

TEST_F(ItemsMerge, TheTableEndsWithExactlyTheFilesCodes) {
    struct TCase {
        const char* name;
        std::vector<std::int64_t> table;
        std::vector<std::int64_t> file;
        std::vector<std::int64_t> after;
        int inserts, deletes, doubled;
    };
    const TCase cases[] = {
        {"doubled code among inserts and deletes", {2, 3, 4}, {1, 2, 2, 5}, {1, 2, 5}, 2, 2, 1},
        {"final delete above the last code", {1, 2, 7, 9}, {1, 2}, {1, 2}, 0, 2, 0},
        {"empty table", {}, {5, 3, 3, 3, 1}, {1, 3, 5}, 3, 0, 2},
        {"table below the file", {1, 2}, {8, 9}, {8, 9}, 2, 2, 0},
    };
    for (const TCase& c : cases) {
        Exec("DELETE FROM Nomen");
        // The table's rows already hold what the file says, so nothing is updated.
        for (std::int64_t code : c.table)
            PutItem(Imported(code, "Item"));
        std::string file;
        for (std::int64_t code : c.file)
            file += Line(code, "Item");
        TImportExport& r = Import(file);
        EXPECT_EQ(Codes(), c.after) << c.name;
        EXPECT_EQ(r.Inserts, c.inserts) << c.name;
        EXPECT_EQ(r.Updates, 0) << c.name;
        EXPECT_EQ(r.Deletes, c.deletes) << c.name;
        EXPECT_EQ(r.DoubledCount, c.doubled) << c.name;
        EXPECT_EQ(r.ReadCount, static_cast<int>(c.file.size())) << c.name;
    }
}

TEST_F(ItemsMerge, ADoubledCodeIsReportedOnceAndTheFirstInTheFileWins) {
    TImportExport& r = Import(Line(4, "Second") + Line(2, "First") + Line(2, "Later") +
                              Line(2, "Last") + Line(4, "Other"));
    EXPECT_EQ(r.DoubledCount, 3);
    EXPECT_EQ(r.Errors(), (TLines{Ansi("PLU #2: дублиран код на артикул"),
                                  Ansi("PLU #4: дублиран код на артикул")}));
    std::vector<TNomenRow> rows = Items();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], Imported(2, "First"));
    EXPECT_EQ(rows[1], Imported(4, "Second"));
}

TEST_F(ItemsMerge, OnlyRowsThatDifferAreUpdated) {
    struct TCase {
        const char* name;
        TNomenRow table; // against the file's Line(1, "Item")
        int updates;
    };
    auto row = [&](auto change) {
        TNomenRow r = Imported(1, "Item");
        change(r);
        return r;
    };
    const TCase cases[] = {
        {"same", row([](TNomenRow&) {}), 0},
        {"only the short name", row([](TNomenRow& r) { r.Ime = "Other"; }), 0},
        {"NULL barcode against an empty one", row([](TNomenRow& r) { r.BarCod.reset(); }), 0},
        {"Enabled and unit are not compared", row([](TNomenRow& r) { r.Miarka = "kg"; }), 0},
        {"barcode", row([](TNomenRow& r) { r.BarCod = "123"; }), 1},
        {"long name", row([](TNomenRow& r) { r.BigIme = "Other"; }), 1},
        {"price", row([](TNomenRow& r) { r.Cena = "1.01"; }), 1},
        {"department", row([](TNomenRow& r) { r.Stn = 2; }), 1},
        {"group", row([](TNomenRow& r) { r.Grp = 2; }), 1},
        {"VAT group", row([](TNomenRow& r) { r.Vat = 1; }), 1},
        {"free price", row([](TNomenRow& r) { r.ArtGrupa = "Y"; }), 1},
        {"free price NULL", row([](TNomenRow& r) { r.ArtGrupa.reset(); }), 1},
        {"whole quantity", row([](TNomenRow& r) { r.CialoQty = "Y"; }), 1},
    };
    for (const TCase& c : cases) {
        Exec("DELETE FROM Nomen");
        PutItem(c.table);
        TImportExport& r = Import(Line(1, "Item"));
        EXPECT_EQ(r.Updates, c.updates) << c.name;
        EXPECT_EQ(r.Inserts + r.Deletes, 0) << c.name;
        if (c.updates) {
            EXPECT_EQ(Items(), std::vector{Imported(1, "Item")}) << c.name;
        }
    }
}

TEST_F(ItemsMerge, AnUpdateEnablesTheItemAndAnInsertGetsTheUnit) {
    TNomenRow old = Imported(1, "Old");
    old.Enabled = "N";
    old.Internal = "Y";
    old.Miarka = "kg";
    PutItem(old);
    Import(Line(1, "New") + Line(2, "Added", "2.5"));
    EXPECT_EQ(Items(), (std::vector{Imported(1, "New"), Imported(2, "Added", "2.50")}));
}

TEST_F(ItemsMerge, TheSameFileTwiceWritesNothingTheSecondTime) {
    const std::string file = ";1;4006381333931;Мляко прясно 3%;1.2;2;5;2;1;0;\r\n"
                             ";2;;;0;9;99;8;0;1;\r\n"
                             ";3;;Хляб;1.005;1;1;1;0;0;\r\n";
    TImportExport& first = Import(file);
    EXPECT_EQ(first.Inserts, 3);
    const std::vector<TNomenRow> before = Items();
    TImportExport& second = Import(file);
    EXPECT_EQ(second.Inserts + second.Updates + second.Deletes, 0);
    EXPECT_EQ(Items(), before);
}

TEST_F(ItemsMerge, AFileWithoutAValidRecordIsRefusedAndChangesNothing) {
    for (std::int64_t code : {1, 2, 3})
        PutItem(code);
    const std::vector<TNomenRow> before = Items();
    for (const std::string& content : {std::string(), std::string("\r\n;1;;A;1;1;1;1;0;0;\r\n"),
                                       std::string(";0;;Bad;1;1;1;1;0;0;\r\n;x;;Bad;1;\r\n")}) {
        run = std::make_unique<TImpExpText>(db);
        run->ImportFileName = File("items.txt", content);
        EXPECT_THROW(run->RunImport(), EImportError) << content;
        EXPECT_EQ(Items(), before) << content;
    }
    // The error lines of the last file are still written.
    EXPECT_EQ(ReadFileBytes(dir.File("items.ERR")),
              Ansi("Line #1: Невалиден код\r\nLine #2: Невалиден код\r\n"));
}

TEST_F(ItemsMerge, ARowLockedByAnotherTransactionRollsTheWholeImportBack) {
    for (std::int64_t code : {1, 5})
        PutItem(code, "Old");
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    TIBTransaction lock(other, kTpbReadCommitted);
    lock.StartTransaction();
    TIBSQL q(lock);
    q.SetSQL("UPDATE Nomen SET Ime='Held' WHERE PluCod=5");
    q.ExecQuery();

    const std::vector<TNomenRow> before = Items();
    run = std::make_unique<TImpExpText>(db);
    run->ImportFileName = File("items.txt", Line(1, "New") + Line(3, "Added") + Line(5, "New"));
    EXPECT_THROW(run->RunImport(), EIBError);
    EXPECT_EQ(Items(), before);
    lock.Rollback();
}

TEST_F(ItemsMerge, ErrorListsGoBesideTheFileAndAnEmptyOneLeavesTheLastInPlace) {
    Import(";0;;A;1;1;1;1;0;0;\r\n;1;;B;1;1;1;1;0;0;\r\n");
    const std::string errors = ReadFileBytes(dir.File("items.ERR"));
    EXPECT_EQ(errors, Ansi("Line #1: Невалиден код\r\n"));
    Import(Line(1, "B"));
    EXPECT_EQ(ReadFileBytes(dir.File("items.ERR")), errors);
}

} // namespace

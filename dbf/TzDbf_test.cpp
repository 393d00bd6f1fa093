#include "dbf/TzDbf.h"

#include "dbf/DbfTestSupport.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"

#include <filesystem>
#include <functional>

namespace {

using TzDbf = TDbfTest;

std::string FieldText(TTzDbf& dbf, const std::string& field, std::int64_t recNo) {
    dbf.SelectArea("test");
    return dbf::Peek(dbf::FieldNo(field), recNo);
}

TEST_F(TzDbf, CreatesAMissingTableWithCorrectedDefinitions) {
    TTzDbf dbf;
    dbf.SetName("EXP");
    dbf.SetDbfFileName(Dir.File("exp"));
    dbf.DbfFields() = {"docid,C,10,0", " qty , N , 25 , 3 ", "small,N,3,2",  "tiny,N,1,1",
                       "name,C,255,0", "skip,X,1,0",         "flag,Q,+4,0", "day,D,8,0"};
    dbf.Open();
    EXPECT_TRUE(dbf.Eof());
    EXPECT_TRUE(dbf.Bof());
    EXPECT_EQ(dbf.RecordCount(), 0);
    struct Expected {
        const char* name;
        char type;
        int length, decimals;
    } expected[] = {{"DOCID", 'C', 10, 0}, {"QTY", 'N', 20, 3}, {"SMALL", 'N', 3, 1}, {"TINY", 'N', 1, 0},
                    {"NAME", 'C', 254, 0}, {"FLAG", 'C', 4, 0}, {"DAY", 'D', 8, 0}};
    ASSERT_EQ(dbf.FieldCount(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(dbf.Fields(i).FieldName(), expected[i].name);
        EXPECT_EQ(dbf.Fields(i).DbfType(), expected[i].type) << expected[i].name;
        EXPECT_EQ(dbf.Fields(i).Precision(), expected[i].length) << expected[i].name;
        EXPECT_EQ(dbf.Fields(i).Decimals(), expected[i].decimals) << expected[i].name;
    }
    ASSERT_EQ(Messages.size(), 5u);
    EXPECT_EQ(Messages[0], "Invalid field definition for EXP: qty,N,25,3. Will use corrected definition: qty,N,20,3");
    EXPECT_EQ(Messages[2], "Invalid field definition for EXP: tiny,N,1,1. Will use corrected definition: tiny,N,1,0");
    EXPECT_EQ(Messages[4], "Invalid field definition for EXP: flag,Q,4,0. Will use corrected definition: flag,C,4,0");
    EXPECT_EQ(dbf.FieldByName("docid").FieldName(), "DOCID");
    EXPECT_THROW(dbf.FieldByName("nope"), EDatabaseError);
}

TEST_F(TzDbf, DefinitionsThatCannotBeCreatedLeaveNoFile) {
    struct Case {
        const char* what;
        std::vector<std::string> fields;
        const char* message;
    } cases[] = {
        {"empty list", {}, "FieldList.Count is <= 0 trying to create a database"},
        {"two commas", {"docid,C,10", "qty,N,9,3"}, nullptr},
        {"names alike after the cut", {"quantity_01,N,5,0", "quantity_02,N,5,0"}, nullptr},
    };
    for (const Case& c : cases) {
        Messages.clear();
        TTzDbf dbf;
        dbf.SetDbfFileName(Dir.File("new"));
        dbf.DbfFields() = c.fields;
        try {
            dbf.Open();
            ADD_FAILURE() << c.what;
        } catch (const EVazidError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Error # 2 (File not found)", 0), 0u) << c.what;
        }
        EXPECT_FALSE(dbf.Active());
        EXPECT_FALSE(DbfFileExists(Dir.File("new.DBF"))) << c.what;
        ASSERT_FALSE(Messages.empty());
        EXPECT_EQ(Messages.back(), "Could not create '" + Dir.File("new.DBF") + "'");
        if (c.message) {
            EXPECT_EQ(Messages.front(), c.message);
        }
    }
}

TEST_F(TzDbf, FileNameRules) {
    TTzDbf dbf;
    struct Case {
        const char* given;
        const char* stored;
    } cases[] = {{"  C:\\EXP\\PODROB  ", "C:\\EXP\\PODROB.DBF"},
                 {"C:\\EXP\\DATA.TXT", "C:\\EXP\\DATA.TXT"},
                 {"C:\\EXP\\DATA.", "C:\\EXP\\DATA."},
                 {"", ""}};
    for (const Case& c : cases) {
        dbf.SetDbfFileName(c.given);
        EXPECT_EQ(dbf.DbfFileName(), c.stored);
    }
    DbfExceptionsOff();
    EXPECT_THROW(dbf.Open(), EVazidError);
    EXPECT_EQ(DbfError(), 1103);
}

TEST_F(TzDbf, TwoTablesOfOneNameNeedTwoAliases) {
    std::string a = Dir.File("a"), b = Dir.File("b");
    std::filesystem::create_directory(a);
    std::filesystem::create_directory(b);
    TTzDbf first, second;
    first.DbfFields() = second.DbfFields() = {"plucod,C,18,0"};
    first.SetDbfFileName(a + "/ITEMS.DBF");
    second.SetDbfFileName(b + "/ITEMS.DBF");
    first.Open();
    try {
        second.Open();
        ADD_FAILURE();
    } catch (const EVazidError& e) {
        EXPECT_NE(std::string(e.what()).find("Alias name \"ITEMS\" already in use. [USE]"), std::string::npos);
    }
    EXPECT_EQ(DbfError(), 220);
    second.SetName("SECOND");
    second.Open();
    EXPECT_TRUE(second.Active());
}

// Field encodings as one table: the value set through the dataset, the text
// the file then holds, and what the dataset reads back.
TEST_F(TzDbf, FieldEncodings) {
    TTzDbf dbf;
    dbf.SetTableLanguage(tlAnsi);
    dbf.SetDbfFileName(Dir.File("enc"));
    dbf.DbfFields() = {"name,C,10,0", "code,C,3,0",    "qty,N,9,3", "short,N,5,0", "barcode,N,13,0",
                       "price,N,8,2", "rate,F,8,2",    "day,D,8,0", "ok,L,1,0",    "neg,N,6,0"};
    dbf.Open();
    using TSet = std::function<void(TDbfField&)>;
    struct Case {
        const char* field;
        TSet set;
        const char* file;
        const char* readBack;
    } cases[] = {
        {"NAME", [](TDbfField& f) { f.SetAsString("ABC"); }, "ABC       ", "ABC"},
        {"CODE", [](TDbfField& f) { f.SetAsString("ABCDEF"); }, "ABC", "ABC"},
        {"QTY", [](TDbfField& f) { f.SetAsFloat(12.345); }, "   12.345", "12.345"},
        {"QTY", [](TDbfField& f) { f.SetAsFloat(1234567.5); }, "*********", "0"},
        {"QTY", [](TDbfField& f) { f.SetAsFloat(-0.0004); }, "    0.000", "0"},
        {"SHORT", [](TDbfField& f) { f.SetAsInteger(123456); }, "*****", "0"},
        {"SHORT", [](TDbfField& f) { f.SetAsString("-42"); }, "  -42", "-42"},
        {"BARCODE", [](TDbfField& f) { f.SetAsInteger(4006381333931); }, "4006381333931", "4006381333931"},
        {"BARCODE", [](TDbfField& f) { f.SetAsFloat(4006381333931.0); }, "4006381333931", "4006381333931"},
        {"PRICE", [](TDbfField& f) { f.SetAsCurrency(*Currency::Parse("12.345")); }, "   12.35", "12.35"},
        {"PRICE", [](TDbfField& f) { f.SetAsFloat(-3.14159); }, "   -3.14", "-3.14"},
        {"PRICE", [](TDbfField& f) { f.SetAsFloat(1.005); }, "    1.00", "1"}, // the double is below
        {"PRICE", [](TDbfField& f) { f.SetAsCurrency(*Currency::Parse("1.005")); }, "    1.01", "1.01"},
        {"RATE", [](TDbfField& f) { f.SetAsFloat(1.5); }, "    1.50", "1.5"},
        {"DAY", [](TDbfField& f) { f.SetAsDateTime(EncodeDate(2026, 12, 14)); }, "20261214", "14.12.2026"},
        {"DAY", [](TDbfField& f) { f.Clear(); }, "        ", ""},
        {"DAY", [](TDbfField& f) { f.SetAsString("1.2.2026"); }, "20260201", "01.02.2026"},
        {"OK", [](TDbfField& f) { f.SetAsBoolean(true); }, "T", "True"},
        {"OK", [](TDbfField& f) { f.SetAsBoolean(false); }, "F", "False"},
        {"NEG", [](TDbfField& f) { f.SetAsCurrency(*Currency::Parse("-41.5")); }, "   -42", "-42"},
    };
    std::int64_t rec = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(dbf.Append());
        c.set(dbf.FieldByName(c.field));
        ASSERT_TRUE(dbf.Post());
        ++rec;
        EXPECT_EQ(dbf.RecNo(), rec);
        EXPECT_EQ(FieldText(dbf, c.field, rec), c.file) << c.field << " " << c.file;
        EXPECT_EQ(dbf.FieldByName(c.field).AsString(), c.readBack) << c.field << " " << c.file;
    }
    EXPECT_EQ(dbf.FieldByName("BARCODE").AsInteger(), 0);
    dbf.SetRecNo(8);
    EXPECT_EQ(dbf.FieldByName("BARCODE").AsInteger(), 4006381333931);
    EXPECT_EQ(dbf.FieldByName("BARCODE").AsCurrency(), Currency::FromUnits(4006381333931));
    dbf.SetRecNo(16);
    EXPECT_TRUE(dbf.FieldByName("DAY").IsNull());
    EXPECT_EQ(dbf.FieldByName("DAY").AsDateTime().Value, 0);
    EXPECT_THROW(dbf.FieldByName("DAY").SetAsString("x"), EDatabaseError);
    dbf.Edit();
    EXPECT_THROW(dbf.FieldByName("DAY").SetAsString("32.13.2026"), EConvertError);
    EXPECT_THROW(dbf.FieldByName("QTY").SetAsString("12,5"), EConvertError);
    dbf.Cancel();
}

// Values another program wrote: read as the field's kind says.
TEST_F(TzDbf, ReadingForeignValues) {
    std::string file = Dir.File("in.dbf");
    std::string first = std::string(" ") + "     1.239" + "y" + "        " + "AB    " + "     ";
    std::string second = std::string(" ") + "     -12.5" + "n" + "20261214" + " C D  " + "    7";
    WriteFileBytes(file, DBase3Header(0x03, 2, {{"PRICE", 'N', 10, 2}, {"OK", 'L', 1, 0}, {"DAY", 'D', 8, 0},
                                                {"NAME", 'C', 6, 0}, {"QTY", 'N', 5, 0}}) +
                             first + second + "\x1A");
    TTzDbf dbf;
    dbf.SetReadOnly(true);
    dbf.SetDbfFileName(file);
    dbf.Open();
    EXPECT_DOUBLE_EQ(dbf.FieldByName("PRICE").AsFloat(), 1.24);
    EXPECT_TRUE(dbf.FieldByName("OK").AsBoolean());
    EXPECT_TRUE(dbf.FieldByName("DAY").IsNull());
    EXPECT_EQ(dbf.FieldByName("DAY").AsString(), "");
    EXPECT_EQ(dbf.FieldByName("NAME").AsString(), "AB");
    EXPECT_EQ(dbf.FieldByName("QTY").AsInteger(), 0);
    dbf.Next();
    EXPECT_DOUBLE_EQ(dbf.FieldByName("PRICE").AsFloat(), -12.5);
    EXPECT_FALSE(dbf.FieldByName("OK").AsBoolean());
    EXPECT_EQ(dbf.FieldByName("DAY").AsDateTime(), EncodeDate(2026, 12, 14));
    EXPECT_EQ(dbf.FieldByName("NAME").AsString(), " C D");
    EXPECT_EQ(dbf.FieldByName("QTY").AsInteger(), 7);
    dbf.Next();
    EXPECT_TRUE(dbf.Eof());
    EXPECT_EQ(dbf.RecNo(), 2); // the last record stays current
    EXPECT_THROW(dbf.Append(), EDatabaseError);
}

TEST_F(TzDbf, DeletedRecordsAndNavigation) {
    TTzDbf dbf;
    dbf.SetDbfFileName(Dir.File("nav"));
    dbf.DbfFields() = {"docid,C,10,0"};
    dbf.SetExclusive(true);
    dbf.Open();
    for (const char* id : {"A", "B", "C", "D"}) {
        dbf.Insert();
        dbf.FieldByName("docid").SetAsString(id);
        dbf.Post();
    }
    dbf.First();
    EXPECT_TRUE(dbf.Delete());
    EXPECT_TRUE(DbfDeleted(dbf));
    dbf.SetRecNo(3);
    EXPECT_TRUE(dbf.Delete());
    dbf.SetHideDeletedRecs(true);
    std::vector<std::string> seen;
    for (dbf.First(); !dbf.Eof(); dbf.Next()) seen.push_back(dbf.FieldByName("docid").AsString());
    EXPECT_EQ(seen, (std::vector<std::string>{"B", "D"}));
    EXPECT_EQ(dbf.RecordCount(), 4);
    dbf.Last();
    dbf.Prior();
    EXPECT_EQ(dbf.FieldByName("docid").AsString(), "B");
    dbf.SetHideDeletedRecs(false);
    int restored = 0;
    dbf.BeforeRestore = [&](TTzDataSet&) { ++restored; };
    dbf.AfterRestore = [&](TTzDataSet&) { ++restored; };
    dbf.SetRecNo(1);
    EXPECT_TRUE(dbf.Restore());
    EXPECT_FALSE(DbfDeleted(dbf));
    EXPECT_EQ(restored, 2);
    EXPECT_TRUE(dbf.Post()); // browse state: nothing to do
    dbf.Edit();
    dbf.FieldByName("docid").SetAsString("Z");
    dbf.Post();
    dbf.Close();
    std::string bytes = ReadFileBytes(Dir.File("nav.DBF"));
    EXPECT_EQ(bytes.substr(65, 4 * 11), " Z         " " B         " "*C         " " D         ");
}

TEST_F(TzDbf, InsertAddsAtTheEnd) {
    TTzDbf dbf;
    dbf.SetDbfFileName(Dir.File("ins"));
    dbf.DbfFields() = {"n,N,3,0"};
    dbf.Open();
    for (int i = 1; i <= 10; ++i) {
        dbf.Append();
        dbf.FieldByName("N").SetAsInteger(i);
        dbf.Post();
    }
    dbf.SetRecNo(3);
    dbf.Insert();
    dbf.FieldByName("N").SetAsInteger(11);
    dbf.Post();
    EXPECT_EQ(dbf.RecNo(), 11);
    EXPECT_EQ(FieldText(dbf, "N", 11), " 11");
    dbf.Append();
    dbf.Cancel();
    EXPECT_EQ(dbf.RecordCount(), 11);
    EXPECT_EQ(dbf.FieldByName("N").AsInteger(), 11);
}

// A lock that cannot be taken leaves the record unwritten and says so.
TEST_F(TzDbf, PostReportsALockItCouldNotTake) {
    TTzDbf writer, holder;
    writer.SetName("WRITER");
    holder.SetName("HOLDER");
    writer.SetDbfFileName(Dir.File("shared"));
    holder.SetDbfFileName(Dir.File("shared"));
    writer.DbfFields() = {"docid,C,10,0"};
    writer.Open();
    holder.Open();
    holder.SelectArea("test");
    ASSERT_TRUE(dbf::ALock()); // another user appends at this moment

    DbfExceptionsOff();
    writer.Append();
    writer.FieldByName("docid").SetAsString("LOST?");
    EXPECT_FALSE(writer.Post());
    EXPECT_EQ(DbfError(), 33);
    EXPECT_EQ(Messages, std::vector<std::string>{"Lock failed [Insert]"});
    EXPECT_EQ(writer.State(), TDataSetState::dsInsert);
    EXPECT_EQ(writer.RecordCount(), 0);

    DbfExceptionsOn();
    try {
        writer.Post();
        ADD_FAILURE();
    } catch (const EVazidError& e) {
        EXPECT_EQ(std::string(e.what()), "Error # 33 (File lock violation)\r\nLock failed [Insert]");
    }
    int asked = 0;
    writer.OnALockFailedOnInsert = [&](TTzDataSet&, bool& retry) {
        ++asked;
        holder.SelectArea("test");
        dbf::Unlock();
        retry = true;
    };
    EXPECT_TRUE(writer.Post());
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(writer.RecordCount(), 1);
    EXPECT_EQ(writer.FieldByName("docid").AsString(), "LOST?");
}

TEST_F(TzDbf, AFailingOpenRaisesEvenWithExceptionsOff) {
    TTzDbf dbf;
    dbf.SetCreateIfNotFound(false);
    dbf.SetDbfFileName(Dir.File("none"));
    DbfExceptionsOff();
    EXPECT_THROW(dbf.Open(), EVazidError);
    EXPECT_EQ(DbfError(), 2);
    EXPECT_EQ(DbfErrorText(), "");
    EXPECT_FALSE(dbf.Active());
    EXPECT_FALSE(dbf::AreaInUse(1));
}

TEST_F(TzDbf, AnIntegerBeyondTheMoneyRangeIsRefusedAsMoney) {
    TTzDbf dbf;
    dbf.SetDbfFileName(Dir.File("money"));
    dbf.DbfFields() = {"amount,N,20,0"};
    dbf.Open();
    struct {
        std::int64_t Value;
        bool Fits;
    } rows[] = {{922337203685477, true}, {-922337203685477, true}, {922337203685478, false},
                {99999999999999999, false}, {-9223372036854775807, false}};
    for (const auto& row : rows) {
        dbf.Append();
        dbf.FieldByName("amount").SetAsInteger(row.Value);
        ASSERT_TRUE(dbf.Post());
        if (row.Fits) {
            EXPECT_EQ(dbf.FieldByName("amount").AsCurrency(), Currency::FromUnits(row.Value));
        } else {
            EXPECT_THROW(dbf.FieldByName("amount").AsCurrency(), ERangeError) << row.Value;
        }
    }
}

// Copies cut short: the header counts ten records, the file holds fewer.
struct TCutTable {
    std::string Path, Whole;
    std::size_t Header = 0;

    explicit TCutTable(const std::string& path) : Path(path) {
        TTzDbf dbf;
        dbf.SetDbfFileName(path);
        dbf.DbfFields() = {"docid,C,10,0"};
        dbf.Open();
        for (int i = 0; i < 10; ++i) {
            dbf.Append();
            dbf.FieldByName("docid").SetAsString("R" + std::to_string(i + 1));
            dbf.Post();
        }
        dbf.Close();
        Whole = ReadFileBytes(path);
        Header = Whole.size() - 1 - 10 * 11; // ten records of 11 bytes and the end mark
    }
    // The header and `bytes` bytes of records.
    void Cut(std::size_t bytes) const { WriteFileBytes(Path, Whole.substr(0, Header + bytes)); }
};

// Opens exclusively as a program does; the error code of a failed open, 0 when it opened.
int OpenExclusive(TTzDbf& dbf, const std::string& path) {
    dbf.SetCreateIfNotFound(false);
    dbf.SetDbfFileName(path);
    dbf.SetExclusive(true);
    try {
        dbf.Open();
        return 0;
    } catch (const EVazidError&) {
        return DbfError();
    }
}

TEST_F(TzDbf, AFailedOpenOfATruncatedTableGivesBackItsAreaFileAndAlias) {
    TCutTable table(Dir.File("cut.DBF"));
    table.Cut(5); // not even the first record is whole
    DbfExceptionsOff();
    // More failures than there are work areas: each finds the name and the file free.
    for (int attempt = 0; attempt < 40; ++attempt) {
        TTzDbf dbf;
        ASSERT_EQ(OpenExclusive(dbf, table.Path), 213) << "attempt " << attempt;
        EXPECT_FALSE(dbf.Active());
    }
    for (int area = 1; area <= 33; ++area)
        EXPECT_FALSE(dbf::AreaInUse(area)) << area;

    WriteFileBytes(table.Path, table.Whole); // the copy made again
    TTzDbf dbf;
    ASSERT_EQ(OpenExclusive(dbf, table.Path), 0);
    EXPECT_EQ(dbf.RecordCount(), 10);
}

TEST_F(TzDbf, AScanOfATruncatedTableEndsAtTheFirstRecordItCannotRead) {
    TCutTable table(Dir.File("cut.DBF"));
    for (bool exceptions : {false, true}) {
        SCOPED_TRACE(exceptions ? "exceptions on" : "exceptions off");
        table.Cut(3 * 11 + 5); // three records and a half
        TTzDbf dbf;
        DbfExceptionsOff();
        ASSERT_EQ(OpenExclusive(dbf, table.Path), 0);
        if (exceptions) DbfExceptionsOn();
        std::vector<std::string> seen;
        bool raised = false;
        try {
            for (dbf.First(); !dbf.Eof() && seen.size() < 20; dbf.Next())
                seen.push_back(dbf.FieldByName("docid").AsString());
        } catch (const EVazidError&) {
            raised = true;
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"R1", "R2", "R3"}));
        EXPECT_EQ(raised, exceptions);
        EXPECT_EQ(DbfError(), 213);
        DbfExceptionsOff();
        if (!exceptions) {
            EXPECT_TRUE(dbf.Eof());
            EXPECT_EQ(dbf.FieldByName("docid").AsString(), "R3"); // on the last record read
            // Backwards from the cut end, the same.
            std::size_t steps = 0;
            for (dbf.Last(); !dbf.Bof() && steps < 20; dbf.Prior()) ++steps;
            EXPECT_LT(steps, 20u);
        }
    }
}

// The sales export runs with two-digit program dates: a date still reaches
// the file with its century.
TEST_F(TzDbf, DatesThroughTheProgramsFormat) {
    SetFormatSettings("dd.mm.yy");
    TTzDbf dbf;
    dbf.SetDbfFileName(Dir.File("d"));
    dbf.DbfFields() = {"day,D,8,0"};
    dbf.Open();
    dbf.Append();
    dbf.FieldByName("DAY").SetAsDateTime(EncodeDate(2026, 12, 14) + 0.75);
    dbf.Post();
    EXPECT_EQ(FieldText(dbf, "DAY", 1), "20261214");
    EXPECT_EQ(dbf.FieldByName("DAY").AsDateTime(), EncodeDate(2026, 12, 14));
}

} // namespace

#include "platform/IBDataSet.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// A scratch table with a column of each kind the forms edit, four rows, and
// a dataset over it with all five statements.
class DataSet : public ::testing::Test {
protected:
    void SetUp() override {
        SharedTestDatabase().Connect(db);
        // What an earlier test of this program may have left on the table.
        for (const char* drop : {"DROP TABLE Child", "DROP TRIGGER Scratch_Bi"}) {
            try {
                Exec(drop);
            } catch (const EIBError&) {
            }
        }
        Exec("RECREATE TABLE Scratch (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(40), "
             "AMOUNT NUMERIC(15,2), RATE DOUBLE PRECISION, BORN DATE, PIC BLOB SUB_TYPE BINARY, "
             "NOTE BLOB SUB_TYPE TEXT)");
        Exec(Ansi("INSERT INTO Scratch (ID, NAME, AMOUNT, RATE, BORN) VALUES (1, 'Иван', 10.50, 0.5, '2001-02-03')"));
        Exec(Ansi("INSERT INTO Scratch (ID, NAME, AMOUNT) VALUES (2, 'иванка', -3.25)"));
        Exec(Ansi("INSERT INTO Scratch (ID, NAME, AMOUNT) VALUES (3, 'Петър', 0)"));
        Exec("INSERT INTO Scratch (ID) VALUES (5)");
        ds.Name = "dsScratch";
        ds.SelectSQL = "SELECT ID, NAME, AMOUNT, RATE, BORN, PIC, NOTE FROM Scratch\nORDER BY ID";
        ds.InsertSQL = "INSERT INTO Scratch (ID, NAME, AMOUNT, RATE, BORN, PIC, NOTE) "
                       "VALUES (:ID, :NAME, :AMOUNT, :RATE, :BORN, :PIC, :NOTE)";
        ds.ModifySQL = "UPDATE Scratch SET ID = :ID, NAME = :NAME, AMOUNT = :AMOUNT, RATE = :RATE, "
                       "BORN = :BORN, PIC = :PIC, NOTE = :NOTE WHERE ID = :OLD_ID";
        ds.DeleteSQL = "DELETE FROM Scratch WHERE ID = :OLD_ID";
        ds.RefreshSQL = "SELECT ID, NAME, AMOUNT, RATE, BORN, PIC, NOTE FROM Scratch WHERE ID = :ID";
    }

    void Exec(const std::string& sql) { ExecuteCommitted(db, sql); }

    // What the table holds, committed: "id:name:amount" per row in ID order.
    std::string Stored() {
        TIBTransaction t(db, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL("SELECT ID, NAME, AMOUNT FROM Scratch ORDER BY ID");
        std::string out;
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            if (!out.empty()) out += ' ';
            out += q.Fields(0).AsString() + ":" + Win1251ToUtf8(q.Fields(1).AsString()) + ":" +
                   (q.Fields(2).IsNull() ? "-" : q.Fields(2).AsCurrency().ToString(2));
        }
        return out;
    }

    // What the dataset holds, in the same form.
    std::string Rows() {
        std::string out;
        for (int r = 0; r < ds.RecordCount(); ++r) {
            if (!out.empty()) out += ' ';
            out += ds.FieldByName("ID").ValueAt(r).AsString() + ":" +
                   Win1251ToUtf8(ds.FieldByName("NAME").ValueAt(r).AsString()) + ":" +
                   (ds.FieldByName("AMOUNT").ValueAt(r).IsNull()
                        ? "-"
                        : ds.FieldByName("AMOUNT").ValueAt(r).AsCurrency().ToString(2));
        }
        return out;
    }

    void Commit() {
        if (trn.InTransaction()) trn.CommitRetaining();
    }

    TIBDatabase db;
    TIBTransaction trn{db, kTpbReadCommitted};
    TIBDataSet ds{&trn};
};

const char* kAll = "1:Иван:10.50 2:иванка:-3.25 3:Петър:0.00 5::-";

TEST_F(DataSet, OpenDescribesTheColumnsAndKeepsEveryRowAfterTheTransactionEnds) {
    Exec("UPDATE Scratch SET PIC = x'00FF00', NOTE = 'memo' WHERE ID = 1");
    ds.Open();
    EXPECT_TRUE(trn.InTransaction()); // Open started it
    trn.Commit();
    ASSERT_EQ(ds.FieldCount(), 7);
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(Rows(), kAll);
    const TField& amount = ds.FieldByName("amount");
    EXPECT_EQ(amount.DataType(), TIBFieldType::BigInt);
    EXPECT_EQ(amount.Scale(), -2);
    EXPECT_TRUE(amount.IsNumeric());
    EXPECT_EQ(amount.DisplayLabel, "AMOUNT");
    EXPECT_EQ(ds.FieldByName("NAME").Size(), 40);
    EXPECT_TRUE(ds.FieldByName("NOTE").IsText());
    EXPECT_FALSE(ds.FieldByName("PIC").IsText());
    EXPECT_EQ(ds.FieldByName("PIC").AsString(), std::string("\0\xFF\0", 3));
    EXPECT_EQ(ds.FieldByName("PIC").DisplayText(), "(BLOB)");
    EXPECT_EQ(ds.FieldByName("NOTE").DisplayText(), "memo");
    EXPECT_EQ(ds.FieldByName("BORN").AsDateTime(), EncodeDate(2001, 2, 3));
    EXPECT_THROW(ds.FieldByName("MISSING"), EDatabaseError);
    EXPECT_EQ(ds.FindField("missing"), nullptr);
}

TEST_F(DataSet, NavigationAndLocateFollowTheRecordNumber) {
    using TAct = std::function<void(TIBDataSet&)>;
    struct Step {
        const char* what;
        TAct act;
        int recNo;
        bool bof, eof;
    } steps[] = {
        {"open", [](TIBDataSet& d) { d.Open(); }, 1, true, false},
        {"next", [](TIBDataSet& d) { d.Next(); }, 2, false, false},
        {"last", [](TIBDataSet& d) { d.Last(); }, 4, false, true},
        {"next past the end", [](TIBDataSet& d) { d.Next(); }, 4, false, true},
        {"prior", [](TIBDataSet& d) { d.Prior(); }, 3, false, false},
        {"first", [](TIBDataSet& d) { d.First(); }, 1, true, false},
        {"prior before the start", [](TIBDataSet& d) { d.Prior(); }, 1, true, false},
        {"move by 2", [](TIBDataSet& d) { EXPECT_EQ(d.MoveBy(2), 2); }, 3, false, false},
        {"move by 5 stops at the end", [](TIBDataSet& d) { EXPECT_EQ(d.MoveBy(5), 1); }, 4, false, true},
        {"record number 2", [](TIBDataSet& d) { d.SetRecNo(2); }, 2, false, false},
        {"locate, Cyrillic, any case, the beginning",
         [](TIBDataSet& d) { EXPECT_TRUE(d.Locate("NAME", Ansi("ИВАНК"), loCaseInsensitive | loPartialKey)); }, 2,
         false, false},
        {"locate the first of two that start alike",
         [](TIBDataSet& d) { EXPECT_TRUE(d.Locate("name", Ansi("иван"), loCaseInsensitive | loPartialKey)); }, 1,
         false, false},
        {"a miss does not move",
         [](TIBDataSet& d) { EXPECT_FALSE(d.Locate("NAME", Ansi("Георги"), loCaseInsensitive | loPartialKey)); }, 1,
         false, false},
        {"case counts without the option",
         [](TIBDataSet& d) { EXPECT_FALSE(d.Locate("NAME", Ansi("ПЕТЪР"), loPartialKey)); }, 1, false, false},
        {"whole values without partial keys",
         [](TIBDataSet& d) { EXPECT_FALSE(d.Locate("NAME", Ansi("Пет"), loCaseInsensitive)); }, 1, false, false},
        {"a number column by its text", [](TIBDataSet& d) { EXPECT_TRUE(d.Locate("ID", "5", 0)); }, 4, false,
         false},
        {"an amount by its text", [](TIBDataSet& d) { EXPECT_TRUE(d.Locate("AMOUNT", "-3.2", loPartialKey)); }, 2,
         false, false},
    };
    for (const Step& s : steps) {
        s.act(ds);
        EXPECT_EQ(ds.RecNo(), s.recNo) << s.what;
        EXPECT_EQ(ds.Bof(), s.bof) << s.what;
        EXPECT_EQ(ds.Eof(), s.eof) << s.what;
    }
    int seen = 0;
    for (ds.First(); !ds.Eof(); ds.Next()) ++seen;
    EXPECT_EQ(seen, 4);
}

TEST_F(DataSet, EditingStepsReachTheDatabaseAsTheyShould) {
    ds.Open();
    using TAct = std::function<void(TIBDataSet&)>;
    struct Step {
        const char* what;
        TAct act;
        const char* rows;   // the dataset afterwards
        const char* stored; // the table afterwards, committed
        TDataSetState state;
    } steps[] = {
        {"cancel an edit",
         [](TIBDataSet& d) {
             d.Edit();
             d.FieldByName("NAME").SetAsString(Ansi("Мария"));
             d.Cancel();
         },
         kAll, kAll, TDataSetState::dsBrowse},
        {"post an edit",
         [](TIBDataSet& d) {
             d.Edit();
             d.FieldByName("NAME").SetAsString(Ansi("Мария"));
             EXPECT_TRUE(d.Post());
         },
         "1:Мария:10.50 2:иванка:-3.25 3:Петър:0.00 5::-", "1:Мария:10.50 2:иванка:-3.25 3:Петър:0.00 5::-",
         TDataSetState::dsBrowse},
        {"renumber a key: the old number finds the row",
         [](TIBDataSet& d) {
             d.SetRecNo(3);
             d.Edit();
             d.FieldByName("ID").SetAsInteger(4);
             EXPECT_EQ(d.FieldByName("ID").OldValue().AsInteger(), 3);
             EXPECT_TRUE(d.Modified());
             EXPECT_TRUE(d.Post());
             EXPECT_EQ(d.FieldByName("ID").OldValue().AsInteger(), 4); // browsing: the value itself
         },
         "1:Мария:10.50 2:иванка:-3.25 4:Петър:0.00 5::-", "1:Мария:10.50 2:иванка:-3.25 4:Петър:0.00 5::-",
         TDataSetState::dsBrowse},
        {"insert before the current record",
         [](TIBDataSet& d) {
             d.SetRecNo(2);
             d.Insert();
             d.FieldByName("ID").SetAsInteger(7);
             d.FieldByName("NAME").SetAsString(Ansi("Нов"));
             d.FieldByName("AMOUNT").SetAsString("1.5");
             EXPECT_TRUE(d.Post());
             EXPECT_EQ(d.RecNo(), 2);
         },
         "1:Мария:10.50 7:Нов:1.50 2:иванка:-3.25 4:Петър:0.00 5::-",
         "1:Мария:10.50 2:иванка:-3.25 4:Петър:0.00 5::- 7:Нов:1.50", TDataSetState::dsBrowse},
        {"a cancelled insert leaves nothing",
         [](TIBDataSet& d) {
             d.Append();
             d.FieldByName("ID").SetAsInteger(8);
             d.Cancel();
         },
         "1:Мария:10.50 7:Нов:1.50 2:иванка:-3.25 4:Петър:0.00 5::-",
         "1:Мария:10.50 2:иванка:-3.25 4:Петър:0.00 5::- 7:Нов:1.50", TDataSetState::dsBrowse},
        {"moving away from a new record with only its defaults drops it",
         [](TIBDataSet& d) {
             d.OnNewRecord = [](TDataSet& n) { n.FieldByName("ID").SetAsInteger(9); };
             d.Append();
             EXPECT_EQ(d.FieldByName("ID").AsInteger(), 9);
             d.First();
             d.OnNewRecord = nullptr;
         },
         "1:Мария:10.50 7:Нов:1.50 2:иванка:-3.25 4:Петър:0.00 5::-",
         "1:Мария:10.50 2:иванка:-3.25 4:Петър:0.00 5::- 7:Нов:1.50", TDataSetState::dsBrowse},
        {"moving away from a typed edit posts it",
         [](TIBDataSet& d) {
             d.First();
             d.Edit();
             d.FieldByName("AMOUNT").SetAsString("");
             d.Next();
         },
         "1:Мария:- 7:Нов:1.50 2:иванка:-3.25 4:Петър:0.00 5::-",
         "1:Мария:- 2:иванка:-3.25 4:Петър:0.00 5::- 7:Нов:1.50", TDataSetState::dsBrowse},
        {"delete, also in the middle of an edit",
         [](TIBDataSet& d) {
             d.SetRecNo(3);
             d.Edit();
             d.FieldByName("NAME").SetAsString("x");
             EXPECT_TRUE(d.Delete());
             EXPECT_EQ(d.RecNo(), 3);
         },
         "1:Мария:- 7:Нов:1.50 4:Петър:0.00 5::-", "1:Мария:- 4:Петър:0.00 5::- 7:Нов:1.50",
         TDataSetState::dsBrowse},
        {"an edit stays until posted",
         [](TIBDataSet& d) {
             d.Last();
             d.Edit();
             d.FieldByName("NAME").SetAsString(Ansi("Ана"));
         },
         "1:Мария:- 7:Нов:1.50 4:Петър:0.00 5:Ана:-", "1:Мария:- 4:Петър:0.00 5::- 7:Нов:1.50",
         TDataSetState::dsEdit},
    };
    for (const Step& s : steps) {
        s.act(ds);
        Commit();
        EXPECT_EQ(Rows(), s.rows) << s.what;
        EXPECT_EQ(Stored(), s.stored) << s.what;
        EXPECT_EQ(ds.State(), s.state) << s.what;
    }
}

TEST_F(DataSet, NullsExactAmountsAndBlobsRoundTrip) {
    ds.Open();
    ds.Last();
    TField& amount = ds.FieldByName("AMOUNT");
    EXPECT_TRUE(amount.IsNull());
    EXPECT_EQ(amount.AsString(), "");
    EXPECT_EQ(ds.FieldByName("BORN").AsString(), "");
    EXPECT_TRUE(ds.FieldByName("PIC").IsNull());

    std::string bytes;
    for (int i = 0; i < 70000; ++i) bytes += static_cast<char>(i * 7 % 256); // several segments, zeros included
    ds.Edit();
    amount.SetAsString("0.01");
    ds.FieldByName("RATE").SetAsFloat(0.1 + 0.2);
    ds.FieldByName("PIC").SetAsString(bytes);
    ds.FieldByName("NOTE").SetAsString(Ansi("бележка"));
    ds.FieldByName("BORN").SetAsString("29.02.2024");
    ASSERT_TRUE(ds.Post());
    ds.First();
    ds.Edit();
    amount.SetAsString("9999999999999.99"); // beyond what a double keeps exactly
    ds.FieldByName("BORN").SetAsString("");
    ds.FieldByName("NAME").Clear();
    ASSERT_TRUE(ds.Post());
    trn.Commit();

    TIBDataSet again(&trn);
    again.SelectSQL = ds.SelectSQL;
    again.Open();
    again.Last();
    EXPECT_EQ(again.FieldByName("AMOUNT").Value().Raw(), 1); // one hundredth, exactly
    EXPECT_EQ(again.FieldByName("AMOUNT").AsCurrency(), Currency::FromRaw(100));
    EXPECT_DOUBLE_EQ(again.FieldByName("RATE").AsFloat(), 0.1 + 0.2);
    EXPECT_EQ(again.FieldByName("PIC").AsString(), bytes);
    EXPECT_EQ(again.FieldByName("NOTE").AsString(), Ansi("бележка"));
    EXPECT_EQ(again.FieldByName("BORN").AsDateTime(), EncodeDate(2024, 2, 29));
    again.First();
    EXPECT_EQ(again.FieldByName("AMOUNT").AsString(), "9999999999999.99");
    EXPECT_TRUE(again.FieldByName("NAME").IsNull());
    EXPECT_TRUE(again.FieldByName("BORN").IsNull());
}

TEST_F(DataSet, PacketsAreFetchedAsTheRecordsAreReached) {
    Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 10; BEGIN WHILE (I < 30) DO BEGIN "
         "INSERT INTO Scratch (ID, NAME) VALUES (:I, 'n' || :I); I = I + 1; END END");
    ds.PacketRecords = 5;
    std::vector<std::pair<int, int>> inserted; // first row and count of each append
    TDataLink link(&ds);
    link.OnRowsChanged = [&](const TRowChange& c) {
        if (c.Kind == TRowChange::Insert) inserted.emplace_back(c.Row, c.Count);
    };
    ds.Open();
    EXPECT_EQ(ds.RecordCount(), 5);
    EXPECT_TRUE(ds.CanFetchMore());
    for (int i = 0; i < 5; ++i) ds.Next(); // past the fifth: the next packet
    EXPECT_EQ(ds.RecordCount(), 10);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 11);
    ASSERT_TRUE(ds.Locate("NAME", "n21", 0)); // the sixteenth row
    EXPECT_EQ(ds.RecordCount(), 20);
    ds.Last();
    EXPECT_EQ(ds.RecordCount(), 24);
    EXPECT_FALSE(ds.CanFetchMore());
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 29);
    EXPECT_EQ(inserted, (std::vector<std::pair<int, int>>{{5, 5}, {10, 5}, {15, 5}, {20, 4}}));

    // The transaction's end closes the cursor: what was fetched stays.
    ds.Close();
    ds.Open();
    trn.Commit();
    EXPECT_FALSE(ds.CanFetchMore());
    ds.Last();
    EXPECT_EQ(ds.RecordCount(), 5);
}

TEST_F(DataSet, DeferredBlobsAreReadWhenTheirRecordIsReached) {
    const std::string photo(40000, '\xff');
    Exec("UPDATE Scratch SET PIC = CAST(LPAD('', 40000, ASCII_CHAR(255)) AS BLOB SUB_TYPE BINARY) WHERE ID IN (1, 3)");
    ds.DeferBlobs = true;
    ds.Open();
    TField& pic = ds.FieldByName("PIC");
    EXPECT_EQ(pic.ValueAt(2).AsString(), photo);
    EXPECT_TRUE(pic.ValueAt(1).IsNull());
    // An edited record keeps its photo when it is posted.
    ds.First();
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("Ivan");
    ASSERT_TRUE(ds.Post());
    trn.Commit();
    TIBDataSet check(&trn);
    check.SelectSQL = "SELECT PIC FROM Scratch WHERE ID = 1";
    check.Open();
    EXPECT_EQ(check.Fields(0).AsString(), photo);
    check.Close();
    // After the transaction the id is no use: NULL to read, and no edit
    // that would write NULL over the photo.
    trn.Commit();
    ds.Close();
    ds.Open();
    trn.Commit();
    EXPECT_TRUE(pic.ValueAt(0).IsNull());
    EXPECT_THROW(ds.Edit(), EIBError);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
}

TEST(Database, AfterConnectHandlersRunOnEveryConnectUntilRemoved) {
    TIBDatabase db;
    int calls = 0, other = 0;
    db.AddAfterConnect(&calls, [&] { ++calls; });
    db.AddAfterConnect(&other, [&] { ++other; });
    SharedTestDatabase().Connect(db);
    db.Close();
    db.Open();
    db.RemoveAfterConnect(&other);
    db.Close();
    db.Open();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(other, 2);
}

TEST_F(DataSet, ValuesThatDoNotFitTheFieldAreRefusedBeforeTheDatabase) {
    ds.Open();
    ds.Edit();
    struct Case {
        const char* field;
        const char* text;
    } bad[] = {{"ID", "abc"}, {"ID", "99999999999"}, {"AMOUNT", "1,5x"}, {"BORN", "31.02.2024"}, {"RATE", "x"}};
    for (const Case& c : bad) EXPECT_THROW(ds.FieldByName(c.field).SetAsString(c.text), EConvertError) << c.text;
    ds.FieldByName("AMOUNT").SetAsString("2.345"); // rounded to the column's decimals, halves away
    EXPECT_EQ(ds.FieldByName("AMOUNT").AsString(), "2.35");
    ds.Cancel();
    EXPECT_THROW(ds.FieldByName("NAME").SetAsString("x"), EDatabaseError); // not editing
    ds.FieldByName("NAME").ReadOnly = true;
    ds.Edit();
    EXPECT_THROW(ds.FieldByName("NAME").SetAsString("x"), EDatabaseError);
    ds.Cancel();
    ds.Close();
    EXPECT_THROW(ds.Edit(), EDatabaseError);
    TIBDataSet readOnly(&trn);
    readOnly.SelectSQL = ds.SelectSQL;
    readOnly.Open();
    EXPECT_FALSE(readOnly.CanModify());
    EXPECT_THROW(readOnly.Edit(), EDatabaseError);
    EXPECT_THROW(readOnly.Delete(), EDatabaseError);
}

TEST_F(DataSet, RefreshReadsTheRowAgainOrReopensOnTheKey) {
    ds.Open();
    ds.SetRecNo(2);
    Exec(Ansi("UPDATE Scratch SET NAME = 'Иванка' WHERE ID = 2"));
    ASSERT_TRUE(ds.Refresh());
    EXPECT_EQ(Win1251ToUtf8(ds.FieldByName("NAME").AsString()), "Иванка");
    EXPECT_EQ(ds.RecordCount(), 4);

    Exec("DELETE FROM Scratch WHERE ID = 2");
    ASSERT_TRUE(ds.Refresh()); // gone from the table: gone from the dataset
    EXPECT_EQ(ds.RecordCount(), 3);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);

    // Without a row statement: reopened, back on the same key.
    ds.RefreshSQL.Clear();
    ds.KeyFields = "ID";
    Exec(Ansi("INSERT INTO Scratch (ID, NAME) VALUES (0, 'Първи')"));
    Exec(Ansi("UPDATE Scratch SET NAME = 'Петър II' WHERE ID = 3"));
    ASSERT_TRUE(ds.Refresh());
    EXPECT_EQ(ds.RecordCount(), 4);
    EXPECT_EQ(ds.FieldByName("ID").AsInteger(), 3);
    EXPECT_EQ(Win1251ToUtf8(ds.FieldByName("NAME").AsString()), "Петър II");

    ds.BeforeRefresh = [](TDataSet&) { return false; };
    Exec("DELETE FROM Scratch WHERE ID = 3");
    EXPECT_FALSE(ds.Refresh());
    EXPECT_EQ(ds.RecordCount(), 4);
}

TEST_F(DataSet, APostIsReadBackSoThatWhatTheDatabaseFilledInShows) {
    Exec("CREATE TRIGGER Scratch_Bi FOR Scratch BEFORE INSERT AS BEGIN "
         "IF (NEW.AMOUNT IS NULL) THEN NEW.AMOUNT = 42; END");
    ds.Open();
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(6);
    ASSERT_TRUE(ds.Post());
    EXPECT_EQ(ds.FieldByName("AMOUNT").AsString(), "42.00");
    ds.ForcedRefresh = false;
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(8);
    ASSERT_TRUE(ds.Post());
    EXPECT_TRUE(ds.FieldByName("AMOUNT").IsNull());
}

TEST_F(DataSet, PostAndDeleteErrorsGoThroughTheirHooks) {
    Exec("CREATE TABLE Child (ID INTEGER REFERENCES Scratch (ID))");
    Exec("INSERT INTO Child VALUES (2)");
    ds.Open();
    // Without a hook the error passes on and the record stays in insert.
    ds.Append();
    ds.FieldByName("ID").SetAsInteger(1);
    EXPECT_THROW(ds.Post(), EIBError);
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);

    int sqlCode = 0;
    ds.OnPostError = [&](TDataSet&, const EIBError& e) {
        sqlCode = e.SQLCode();
        return TDataAction::daAbort;
    };
    EXPECT_FALSE(ds.Post()); // the duplicate, answered abort
    EXPECT_EQ(sqlCode, -803);
    EXPECT_EQ(ds.State(), TDataSetState::dsInsert);
    ds.FieldByName("ID").SetAsInteger(6);
    EXPECT_TRUE(ds.Post());
    EXPECT_EQ(ds.RecordCount(), 5);

    // A row that another user deleted meanwhile: the change is not stored, and that is told.
    ds.First();
    Exec("DELETE FROM Scratch WHERE ID = 1");
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("x");
    std::string message;
    ds.OnPostError = [&](TDataSet&, const EIBError& e) {
        message = e.what();
        return TDataAction::daFail;
    };
    EXPECT_THROW(ds.Post(), EIBError);
    EXPECT_NE(message.find("not found"), std::string::npos);
    ds.Cancel();

    ds.SetRecNo(2);
    ds.OnDeleteError = [&](TDataSet&, const EIBError& e) {
        sqlCode = e.SQLCode();
        return TDataAction::daAbort;
    };
    EXPECT_FALSE(ds.Delete());
    EXPECT_EQ(sqlCode, -530);
    EXPECT_EQ(ds.RecordCount(), 5);
    ds.OnDeleteError = nullptr;
    EXPECT_THROW(ds.Delete(), EIBError);
}

// Another connection's change of record 1 committed between the read and
// the post of the dataset's own change: what is stored afterwards, and what
// the dataset was told.
TEST_F(DataSet, AnEditIsWrittenOverWhatAnotherStoredMeanwhileNeverOverIt) {
    struct TCase {
        const char* Other;   // committed after the read
        const char* Name;    // typed (nullptr: left)
        const char* Amount;  // typed (nullptr: left)
        const char* Stored;  // row 1 after the post
        const char* Changed; // ERecordChanged's columns "FIELD:read>stored[/typed]", "" when posted
        const char* Then;    // after a refusal: the record in edit, and stored by the next post
    };
    const TCase cases[] = {
        // Different columns: both stay, silently.
        {"UPDATE Scratch SET AMOUNT = 20 WHERE ID = 1", "Ана", nullptr, "1:Ана:20.00", "", ""},
        {"UPDATE Scratch SET NAME = 'Ана' WHERE ID = 1", nullptr, "7.00", "1:Ана:7.00", "", ""},
        // A floating-point column the edit left.
        {"UPDATE Scratch SET RATE = 2 WHERE ID = 1", nullptr, "7.00", "1:Иван:7.00", "", ""},
        // The same column to the same value: nothing to tell.
        {"UPDATE Scratch SET AMOUNT = 7 WHERE ID = 1", nullptr, "7.00", "1:Иван:7.00", "", ""},
        // The same column to another value: refused, the other's value stays.
        {"UPDATE Scratch SET AMOUNT = 20 WHERE ID = 1", nullptr, "7.00", "1:Иван:20.00",
         "AMOUNT:10.50>20.00/7.00", "1:Иван:7.00"},
        {"UPDATE Scratch SET NAME = 'Ана', AMOUNT = NULL WHERE ID = 1", nullptr, "7.00", "1:Ана:-",
         "NAME:Иван>Ана AMOUNT:10.50>/7.00", "1:Ана:7.00"},
    };
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Other);
        Exec(Ansi("UPDATE Scratch SET NAME = 'Иван', AMOUNT = 10.50, RATE = 0.5 WHERE ID = 1"));
        ds.CheckConcurrentChanges = true;
        ds.Open();
        ds.Edit();
        if (c.Name) ds.FieldByName("NAME").SetAsString(Ansi(c.Name));
        if (c.Amount) ds.FieldByName("AMOUNT").SetAsString(c.Amount);
        ExecuteCommitted(other, Ansi(c.Other));
        std::string changed;
        try {
            ds.Post();
            Commit();
        } catch (const ERecordChanged& e) {
            for (const ERecordChanged::TChange& ch : e.Changes())
                changed += (changed.empty() ? "" : " ") + ch.FieldName + ":" +
                           Win1251ToUtf8(ch.Read) + ">" + Win1251ToUtf8(ch.Stored) +
                           (ch.Collides ? "/" + ch.Typed : "");
        }
        EXPECT_EQ(changed, c.Changed);
        EXPECT_EQ(Stored().substr(0, Stored().find(' ')), c.Stored);
        if (*c.Changed) {
            // Still in edit, now over what is stored: the typed value stays,
            // and a post now writes it over the other's, told of it.
            ASSERT_EQ(ds.State(), TDataSetState::dsEdit);
            // The refused post holds nothing: another writes the record at once.
            ExecuteCommitted(other, "UPDATE Scratch SET RATE = 3 WHERE ID = 1");
            EXPECT_EQ(Rows().substr(0, Rows().find(' ')), c.Then);
            EXPECT_TRUE(ds.Post());
            Commit();
            EXPECT_EQ(Stored().substr(0, Stored().find(' ')), c.Then);
        } else {
            EXPECT_EQ(Rows().substr(0, Rows().find(' ')),
                      c.Stored); // the dataset shows what it wrote
        }
        ds.Close();
        if (trn.InTransaction()) trn.Rollback();
    }
}

TEST_F(DataSet, AnEditOfARecordAnotherHoldsOrDeletedWritesNothing) {
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    ds.CheckConcurrentChanges = true;
    ds.Open();

    // Held by another's open transaction: its lock conflict, at once.
    TIBTransaction holder(other, kTpbReadCommitted);
    holder.StartTransaction();
    other.ExecuteImmediate(holder, "UPDATE Scratch SET RATE = 2 WHERE ID = 1");
    ds.Edit();
    ds.FieldByName("AMOUNT").SetAsString("7");
    try {
        ds.Post();
        ADD_FAILURE() << "posted over a held record";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasAnyCode({isc_code_lock_conflict, isc_code_update_conflict})) << e.what();
    }
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    holder.Rollback();
    EXPECT_TRUE(ds.Post());
    Commit();
    EXPECT_EQ(Stored().substr(0, Stored().find(' ')), "1:Иван:7.00");

    // Deleted meanwhile: not found.
    ds.Edit();
    ds.FieldByName("AMOUNT").SetAsString("8");
    ExecuteCommitted(other, "DELETE FROM Scratch WHERE ID = 1");
    try {
        ds.Post();
        ADD_FAILURE() << "posted a deleted record";
    } catch (const EIBError& e) {
        EXPECT_NE(std::string(e.what()).find("not found"), std::string::npos) << e.what();
    }
    ds.Cancel();

    // A modify statement of another shape cannot be checked: said before anything is written.
    ds.ModifySQL = "EXECUTE PROCEDURE NoSuchProcedure(:ID)";
    ds.Edit();
    ds.FieldByName("NAME").SetAsString("x");
    EXPECT_THROW(ds.Post(), EDatabaseError);
}

// The shapes of update the forms write: an alias, a value with a comma or a
// WHERE inside quotes or parentheses, several lines, a closing semicolon.
TEST_F(DataSet, TheCheckReadsTheColumnsOfEveryShapeOfUpdateTheFormsWrite) {
    const char* statements[] = {
        "UPDATE Scratch s SET s.NAME = :NAME, s.AMOUNT = :AMOUNT WHERE s.ID = :OLD_ID;",
        "UPDATE Scratch\nSET NAME = :NAME,\n    AMOUNT = :AMOUNT\nWHERE ID = :OLD_ID",
        "UPDATE Scratch SET NOTE = 'a, WHERE b', NAME = COALESCE(:NAME, 'x, y'), AMOUNT = :AMOUNT "
        "WHERE (ID = :OLD_ID)",
    };
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    for (const char* sql : statements) {
        SCOPED_TRACE(sql);
        Exec(Ansi("UPDATE Scratch SET NAME = 'Иван', AMOUNT = 10.50 WHERE ID = 1"));
        ds.ModifySQL = sql;
        ds.CheckConcurrentChanges = true;
        ds.Open();
        ds.Edit();
        ds.FieldByName("NAME").SetAsString("Ana");
        ExecuteCommitted(other, "UPDATE Scratch SET AMOUNT = 20 WHERE ID = 1");
        EXPECT_TRUE(ds.Post());
        Commit();
        EXPECT_EQ(Stored().substr(0, Stored().find(' ')), "1:Ana:20.00");
        ds.Close();
        if (trn.InTransaction()) trn.Rollback();
    }
}

TEST_F(DataSet, BeforeHooksAbortSilently) {
    ds.Open();
    using THookSlot = TDataSet::THook TDataSet::*;
    struct Case {
        const char* what;
        THookSlot hook;
        std::function<bool(TIBDataSet&)> act;
        TDataSetState state;
    } cases[] = {
        {"edit", &TDataSet::BeforeEdit, [](TIBDataSet& d) { return d.Edit(); }, TDataSetState::dsBrowse},
        {"insert", &TDataSet::BeforeInsert, [](TIBDataSet& d) { return d.Insert(); }, TDataSetState::dsBrowse},
        {"append", &TDataSet::BeforeInsert, [](TIBDataSet& d) { return d.Append(); }, TDataSetState::dsBrowse},
        {"delete", &TDataSet::BeforeDelete, [](TIBDataSet& d) { return d.Delete(); }, TDataSetState::dsBrowse},
        {"post",
         &TDataSet::BeforePost,
         [](TIBDataSet& d) {
             d.Edit();
             d.FieldByName("NAME").SetAsString("x");
             return d.Post();
         },
         TDataSetState::dsEdit},
    };
    for (const Case& c : cases) {
        int asked = 0;
        ds.*c.hook = [&](TDataSet&) {
            ++asked;
            return false;
        };
        EXPECT_FALSE(c.act(ds)) << c.what;
        EXPECT_EQ(asked, 1) << c.what;
        EXPECT_EQ(ds.State(), c.state) << c.what;
        ds.Cancel();
        ds.*c.hook = nullptr;
        EXPECT_EQ(ds.RecordCount(), 4) << c.what;
    }
    EXPECT_EQ(Stored(), kAll);
}

TEST_F(DataSet, ListenersAreToldUntilTheyGoAndNotWhileControlsAreDisabled) {
    int first = 0, second = 0, after = 0;
    auto a = std::make_unique<TDataLink>(&ds);
    TDataLink b(&ds);
    a->OnScroll = [&] { ++first; };
    b.OnScroll = [&] { ++second; };
    ds.AfterScroll = [&](TDataSet&) { ++after; };
    ds.Open();
    ds.Next();
    EXPECT_EQ(first, 2);
    EXPECT_EQ(second, 2);
    a.reset();
    ds.Next();
    EXPECT_EQ(second, 3);

    ds.DisableControls();
    ds.Next();
    ds.First();
    EXPECT_EQ(second, 3);
    EXPECT_EQ(after, 5); // hooks run all the same
    std::vector<TRowChange::TKind> rows;
    b.OnRowsChanged = [&](const TRowChange& c) { rows.push_back(c.Kind); };
    ds.EnableControls();
    EXPECT_EQ(second, 4);
    EXPECT_EQ(rows, std::vector<TRowChange::TKind>{TRowChange::Reset});

    std::vector<std::pair<TRowChange::TKind, int>> seen;
    b.OnRowsChanging = [&](const TRowChange& c) { seen.emplace_back(c.Kind, c.Row); };
    ds.SetRecNo(2);
    ds.Insert();
    ds.Cancel();
    ds.Last();
    ds.Delete();
    EXPECT_EQ(seen, (std::vector<std::pair<TRowChange::TKind, int>>{
                        {TRowChange::Insert, 1}, {TRowChange::Remove, 1}, {TRowChange::Remove, 3}}));

    auto gone = std::make_unique<TIBDataSet>(&trn);
    TDataLink orphan(gone.get());
    gone.reset();
    EXPECT_EQ(orphan.DataSet(), nullptr);
}

TEST(MemDataSet, AnInMemoryTableKeepsWhatIsPosted) {
    TDataSet users;
    users.AddFieldDef("UserName", TIBFieldType::VarChar, 50);
    users.AddFieldDef("FullName", TIBFieldType::VarChar, 80);
    users.Open();
    EXPECT_TRUE(users.IsEmpty());
    for (const char* name : {"SYSDBA", "ANNA"}) {
        users.Append();
        users.FieldByName("USERNAME").SetAsString(name);
        users.Post();
    }
    EXPECT_EQ(users.RecordCount(), 2);
    EXPECT_TRUE(users.Locate("UserName", "anna", loCaseInsensitive));
    EXPECT_TRUE(users.Delete());
    EXPECT_EQ(users.RecordCount(), 1);
    EXPECT_EQ(users.FieldByName("UserName").AsString(), "SYSDBA");
    EXPECT_EQ(users.FieldByName("UserName").Size(), 50);
}

TEST(DisplayFormat, NumbersShowAsTheFormatsSay) {
    struct Case {
        TFieldValue value;
        const char* format;
        const char* text;
    } cases[] = {
        {TFieldValue::FromScaled(1250, -2), "0.00", "12.50"},
        {TFieldValue::FromScaled(5, 0), "0.00", "5.00"},
        {TFieldValue::FromScaled(7, 0), "00", "07"},
        {TFieldValue::FromScaled(123, 0), "00", "123"},
        {TFieldValue::FromScaled(0, -2), "0.00;;;", ""},
        {TFieldValue::FromScaled(-325, -2), "0.00;;;", "-3.25"},
        {TFieldValue::FromScaled(1005, -3), "0.00", "1.01"}, // exact halves round away
        {TFieldValue::FromScaled(-4, -3), "0.00", "0.00"},   // rounds to zero: no sign
        {TFieldValue::FromDouble(0.125), "0.00", "0.13"},
        {TFieldValue::FromScaled(0, -2), "0.00", "0.00"},
        {TFieldValue::FromScaled(123456789, -2), "#,##0.00", "1 234 567.89"},
        {TFieldValue::FromScaled(-150, -2), "0.00;(0.00)", "(1.50)"},
        {TFieldValue::FromScaled(150, -2), "0.## лв", "1.5 лв"},
        {TFieldValue(), "0.00", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatNumber(c.value, c.format), c.text) << c.format << " " << c.text;
}

} // namespace

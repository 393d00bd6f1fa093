#include "platform/IBClient.h"

#include "platform/IBApi.h"

#include "platform/CodePage.h"
#include "platform/IBEvents.h"
#include "platform/IBScript.h"
#include "tests/support/PaintProbe.h"
#include "tests/support/PrivateFirebird.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <future>
#include <new>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace {

// A connection to the program's test database with a table of every type.
class IBClient : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        TIBDatabase db;
        SharedTestDatabase().Connect(db);
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        db.ExecuteImmediate(tr, "RECREATE TABLE TYPES (ID INTEGER NOT NULL PRIMARY KEY, S SMALLINT, I INTEGER, "
                                "B BIGINT, N NUMERIC(15,2), Q NUMERIC(15,3), N4 NUMERIC(18,4), D DOUBLE PRECISION, "
                                "T TIMESTAMP, DT DATE, V VARCHAR(40), C CHAR(3), BL BLOB SUB_TYPE BINARY, "
                                "TX BLOB SUB_TYPE TEXT)");
        tr.Commit();
    }

    void SetUp() override {
        SharedTestDatabase().Connect(db);
        tr.StartTransaction();
    }

    // One row of TYPES written through parameters and read back.
    TIBSQL& RoundTrip(int id, const std::function<void(TIBSQL&)>& bind) {
        TIBSQL ins(tr);
        ins.SetSQL("INSERT INTO TYPES (ID, S, I, B, N, Q, N4, D, T, DT, V, C, BL, TX) "
                   "VALUES (:ID, :S, :I, :B, :N, :Q, :N4, :D, :T, :DT, :V, :C, :BL, :TX)");
        ins.ParamByName("ID").SetInteger(id);
        bind(ins);
        ins.ExecQuery();
        EXPECT_EQ(ins.RowsAffected(), 1);
        sel.SetSQL("SELECT * FROM TYPES WHERE ID = :ID");
        sel.ParamByName("id").SetInteger(id);
        sel.ExecQuery();
        EXPECT_FALSE(sel.Eof());
        return sel;
    }

    TIBDatabase db;
    TIBTransaction tr{db, kTpbReadCommitted};
    TIBSQL sel{tr};
};

TEST(IBClientText, NamedParametersBecomePlaceholdersOutsideQuotesAndComments) {
    struct Case {
        const char* sql;
        const char* replaced;
        std::vector<std::string> names;
    } cases[] = {
        {"SELECT * FROM Config WHERE DB_Options = :Pgm;", "SELECT * FROM Config WHERE DB_Options = ?;", {"PGM"}},
        {"UPDATE T SET A=:a, B=:B_1 WHERE C=:a", "UPDATE T SET A=?, B=? WHERE C=?", {"A", "B_1", "A"}},
        {"SELECT ':x', \"a:b\" FROM T -- :y\nWHERE X = :z /* :w */",
         "SELECT ':x', \"a:b\" FROM T -- :y\nWHERE X = ? /* :w */",
         {"Z"}},
        {"SELECT 'it''s :no' FROM T WHERE A = :Yes", "SELECT 'it''s :no' FROM T WHERE A = ?", {"YES"}},
        {"SELECT 1 FROM T WHERE A = ?", "SELECT 1 FROM T WHERE A = ?", {""}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names;
        EXPECT_EQ(ReplaceNamedParams(c.sql, names), c.replaced) << c.sql;
        EXPECT_EQ(names, c.names) << c.sql;
    }
}

TEST(IBClientText, ScriptsSplitAtTheTerminatorThatSetTermChooses) {
    std::vector<TSqlScriptStatement> s = SplitSqlScript("/* head; */ SET NAMES WIN1251;\n"
                                                        "CREATE TABLE A (X VARCHAR(5) DEFAULT ';');\n"
                                                        "-- a comment; with a terminator\n"
                                                        "SET TERM ^ ;\n"
                                                        "CREATE PROCEDURE P AS BEGIN EXIT; END^\n"
                                                        "SET TERM ; ^\n"
                                                        "INSERT INTO A VALUES ('a''b;');\n"
                                                        "COMMIT;");
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].Text, "CREATE TABLE A (X VARCHAR(5) DEFAULT ';')");
    EXPECT_EQ(s[0].Line, 2);
    EXPECT_EQ(s[1].Text, "CREATE PROCEDURE P AS BEGIN EXIT; END");
    EXPECT_EQ(s[1].Line, 5);
    EXPECT_EQ(s[2].Text, "INSERT INTO A VALUES ('a''b;')");
    EXPECT_EQ(s[3].Text, "COMMIT");
    EXPECT_THROW(SplitSqlScript("SELECT 1 FROM RDB$DATABASE"), EIBError);
}

TEST_F(IBClient, ConnectsInDialect3WithDatabaseInformation) {
    EXPECT_TRUE(db.Connected());
    EXPECT_EQ(db.DBSQLDialect(), 3);
    EXPECT_FALSE(db.ForcedWrites()); // test databases are made without
    EXPECT_GE(db.SweepInterval(), 0);
    db.Close();
    EXPECT_FALSE(db.Connected());
    EXPECT_FALSE(tr.InTransaction()); // closing ended the transaction
    EXPECT_THROW(db.DBSQLDialect(), EIBError);
}

TEST(IBClientInfo, AnInformationValueIsTakenOnlyWhereTheAnswerHoldsIt) {
    const std::uint8_t item = isc_info_db_sql_dialect;
    struct {
        std::vector<std::uint8_t> answer;
        std::vector<std::uint8_t> value; // empty: refused
        const char* what;
    } rows[] = {
        {{item, 1, 0, 3, isc_info_end, 0, 0}, {3}, "a value with room to spare"},
        {{item, 2, 0, 0x34, 0x12}, {0x34, 0x12}, "a value up to the last byte"},
        {{item, 3, 0, 0x34, 0x12}, {}, "a length one past the answer"},
        {{item, 0xFF, 0xFF, 1, 2, 3}, {}, "the largest length the server can send"},
        {{item, 0x00, 0x80, 1, 2, 3}, {}, "a length with its top bit set"},
        {{isc_info_truncated, 1, 0, 3}, {}, "an answer cut short"},
        {{item, 1}, {}, "no room for the length"},
        {{}, {}, "nothing"},
    };
    for (const auto& row : rows) {
        if (row.value.empty())
            EXPECT_THROW(InfoItemValue(row.answer, item), EIBError) << row.what;
        else
            EXPECT_EQ(InfoItemValue(row.answer, item), row.value) << row.what;
    }
}

void CountSignal(int) {}

TEST(IBClientSignals, AConnectLeavesTheProgramsStopSignalsToIt) {
    // The client library would take them at the process's first attachment
    // to cut every connection.
    struct sigaction mine {}, before {}, after {};
    mine.sa_handler = CountSignal;
    sigemptyset(&mine.sa_mask);
    sigaction(SIGTERM, &mine, &before);
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    sigaction(SIGTERM, &before, &after);
    EXPECT_EQ(after.sa_handler, &CountSignal);
    struct sigaction interrupt {};
    sigaction(SIGINT, nullptr, &interrupt);
    EXPECT_NE(interrupt.sa_handler, SIG_IGN);
    EXPECT_TRUE(other.Connected());
}

TEST_F(IBClient, IntegersAndMoneyKeepEveryDigit) {
    TIBSQL& r = RoundTrip(1, [](TIBSQL& q) {
        q.ParamByName("S").SetInteger(-32768);
        q.ParamByName("I").SetInteger(2147483647);
        q.ParamByName("B").SetInt64(9007199254740993LL); // not exact as a double
        q.ParamByName("N").SetCurrency(Currency::FromRaw(-12345678901250)); // -1234567890.125 rounds away
        q.ParamByName("Q").SetCurrency(*Currency::Parse("1.0005"));
        q.ParamByName("N4").SetCurrency(*Currency::Parse("922337203685.4775"));
        q.ParamByName("D").SetDouble(0.1);
    });
    EXPECT_EQ(r.FieldByName("S").AsInteger(), -32768);
    EXPECT_EQ(r.FieldByName("I").AsInteger(), 2147483647);
    EXPECT_EQ(r.FieldByName("B").AsInt64(), 9007199254740993LL);
    EXPECT_EQ(r.FieldByName("B").Type(), TIBFieldType::BigInt);
    EXPECT_EQ(r.FieldByName("N").AsCurrency(), *Currency::Parse("-1234567890.13"));
    EXPECT_EQ(r.FieldByName("N").Scale(), -2);
    EXPECT_EQ(r.FieldByName("N").AsString(), "-1234567890.13");
    EXPECT_EQ(r.FieldByName("Q").AsCurrency(), *Currency::Parse("1.001"));
    EXPECT_EQ(r.FieldByName("N4").AsCurrency().Raw(), 9223372036854775LL);
    EXPECT_EQ(r.FieldByName("D").AsDouble(), 0.1);
    EXPECT_EQ(r.FieldByName("N").AsInt64(), -1234567890);
}

TEST_F(IBClient, TextsAreWindows1251BytesAndNumbersTravelAsText) {
    std::string cyr = Ansi("Кирилица ёЁ");
    TIBSQL& r = RoundTrip(2, [&](TIBSQL& q) {
        q.ParamByName("V").SetString(cyr);
        q.ParamByName("C").SetString("Y");
        q.ParamByName("N").SetString("12.345"); // the server converts, with "."
        q.ParamByName("I").SetString("42");
    });
    EXPECT_EQ(r.FieldByName("V").AsString(), cyr);
    EXPECT_EQ(r.FieldByName("C").AsString(), "Y  ");
    EXPECT_EQ(r.FieldByName("N").AsCurrency(), *Currency::Parse("12.35"));
    EXPECT_EQ(r.FieldByName("I").AsInteger(), 42);

    TIBSQL up(tr);
    up.SetSQL("SELECT UPPER(V) AS U FROM TYPES WHERE ID = 2");
    up.ExecQuery();
    EXPECT_EQ(up.FieldByName("U").AsString(), Ansi("КИРИЛИЦА ЁЁ"));
}

TEST_F(IBClient, MomentsBlobsAndNulls) {
    TDateTime moment = EncodeDate(2024, 2, 29) + EncodeTime(13, 45, 7, 250).Value;
    std::string photo("\xFF\xD8\x00\x01", 4);
    photo += std::string(100000, 'x'); // several segments
    TIBSQL& r = RoundTrip(3, [&](TIBSQL& q) {
        q.ParamByName("T").SetDateTime(moment);
        q.ParamByName("DT").SetDateTime(EncodeDate(1899, 12, 30));
        q.ParamByName("BL").SetString(photo);
        q.ParamByName("TX").SetString(Ansi("ред 1\r\nред 2"));
    });
    EXPECT_NEAR(r.FieldByName("T").AsDateTime().Value, moment.Value, 1e-9);
    EXPECT_EQ(FormatDateTime("dd.mm.yyyy hh:nn:ss.zzz", r.FieldByName("T").AsDateTime()), "29.02.2024 13:45:07.250");
    EXPECT_EQ(r.FieldByName("DT").AsDateTime().Value, 0.0);
    EXPECT_EQ(r.FieldByName("DT").Type(), TIBFieldType::Date);
    EXPECT_EQ(r.FieldByName("BL").AsString(), photo);
    EXPECT_EQ(r.FieldByName("TX").AsString(), Ansi("ред 1\r\nред 2"));
    for (const char* name : {"S", "I", "B", "N", "D", "V"}) {
        EXPECT_TRUE(r.FieldByName(name).IsNull()) << name;
        EXPECT_EQ(r.FieldByName(name).AsInt64(), 0) << name;
        EXPECT_EQ(r.FieldByName(name).AsString(), "") << name;
    }
    EXPECT_THROW(r.FieldByName("NO_SUCH"), EIBError);
}

TEST_F(IBClient, RowsAffectedAndRowsOneByOne) {
    TIBSQL q(tr);
    q.SetSQL("INSERT INTO TYPES (ID, V) SELECT 1000 + DB_Version * 10 + CHAR_LENGTH(DB_Options), DB_Options "
             "FROM Config");
    q.ExecQuery();
    EXPECT_EQ(q.RowsAffected(), 7);
    q.SetSQL("UPDATE TYPES SET I = 1 WHERE ID > 1000 AND V STARTING WITH :P");
    q.ParamByName("P").SetString("RE");
    q.ExecQuery();
    EXPECT_EQ(q.RowsAffected(), 1);
    q.SetSQL("DELETE FROM TYPES WHERE ID > 1000 AND I IS NULL");
    q.ExecQuery();
    EXPECT_EQ(q.RowsAffected(), 6);
    q.SetSQL("SELECT V FROM Config, TYPES WHERE ID > 1000 OR ID < 0 ORDER BY DB_Options");
    q.ExecQuery();
    std::vector<std::string> names;
    for (; !q.Eof(); q.Next()) names.push_back(q.Fields(0).AsString());
    EXPECT_EQ(names, std::vector<std::string>(7, "RECEIPTRELAY"));
    EXPECT_EQ(q.RowsAffected(), -1);
    EXPECT_FALSE(q.Next());
}


// The count is asked of the server only when wanted, and still answers for
// the statement's own last execution after others ran and a commit
// retaining its context.
TEST_F(IBClient, ARowCountAskedLateIsStillTheStatementsOwn) {
    TIBSQL ins(tr), del(tr);
    ins.SetSQL("INSERT INTO TYPES (ID, V) SELECT 2000 + DB_Version * 10 + CHAR_LENGTH(DB_Options), "
               "DB_Options FROM Config");
    ins.ExecQuery();
    del.SetSQL("DELETE FROM TYPES WHERE ID < 0");
    del.ExecQuery();
    tr.CommitRetaining();
    EXPECT_EQ(ins.RowsAffected(), 7);
    EXPECT_EQ(del.RowsAffected(), 0);
    del.SetSQL("DELETE FROM TYPES WHERE ID > 2000");
    del.ExecQuery();
    EXPECT_EQ(del.RowsAffected(), 7);
}

// A cache gives one prepared statement per text, its cursor closed.
TEST_F(IBClient, AStatementCacheKeepsOneStatementPerText) {
    TIBStatementCache cache(tr);
    TIBSQL& names = cache.Get("SELECT DB_Options FROM Config ORDER BY DB_Options");
    names.ExecQuery();
    ASSERT_TRUE(names.Open());
    TIBSQL& again = cache.Get("SELECT DB_Options FROM Config ORDER BY DB_Options");
    EXPECT_EQ(&again, &names);
    EXPECT_FALSE(again.Open());
    EXPECT_TRUE(again.Prepared());
    TIBSQL& other = cache.Get("SELECT COUNT(*) FROM Config");
    EXPECT_NE(&other, &names);
    other.ExecQuery();
    EXPECT_EQ(other.Fields(0).AsInteger(), 7);
    names.ExecQuery();
    cache.CloseAll();
    EXPECT_FALSE(names.Open());
    EXPECT_FALSE(other.Open());
}

// An INSERT or UPDATE with RETURNING is a singleton: its one row is read at
// once, and an UPDATE that finds no row gives NULLs and no rows affected.
TEST_F(IBClient, AStatementWithReturningGivesItsOneRow) {
    TIBSQL q(tr);
    q.SetSQL("INSERT INTO TYPES (ID, V) VALUES (GEN_ID(DOC_ID_GEN, 1) + 50000, :V) RETURNING ID, V || '!' AS Said");
    q.ParamByName("V").SetString("new");
    q.ExecQuery();
    const int id = q.FieldByName("ID").AsInteger();
    EXPECT_EQ(q.FieldByName("Said").AsString(), "new!");
    EXPECT_EQ(q.RowsAffected(), 1);
    EXPECT_FALSE(q.Open());
    q.Close();
    sel.SetSQL("SELECT GEN_ID(DOC_ID_GEN, 0) + 50000, (SELECT V FROM TYPES WHERE ID = :ID) FROM RDB$DATABASE");
    sel.ParamByName("ID").SetInteger(id);
    sel.ExecQuery();
    EXPECT_EQ(sel.Fields(0).AsInteger(), id); // the number the insert took
    EXPECT_EQ(sel.Fields(1).AsString(), "new");
    sel.Close();

    q.SetSQL("UPDATE TYPES SET V = 'gone' WHERE ID = :ID RETURNING ID");
    for (const auto& [where, found] : {std::pair{id, true}, std::pair{-1, false}}) {
        q.ParamByName("ID").SetInteger(where);
        q.ExecQuery();
        EXPECT_EQ(q.RowsAffected(), found ? 1 : 0) << where;
        EXPECT_EQ(q.Fields(0).IsNull(), !found) << where;
    }
}
TEST_F(IBClient, ServerErrorsCarryEveryCodeAndTheSqlCode) {
    TIBSQL q(tr);
    q.SetSQL("SELECT * FROM NO_SUCH_TABLE");
    try {
        q.ExecQuery();
        FAIL() << "no error";
    } catch (const EIBError& e) {
        EXPECT_EQ(e.SQLCode(), -204);
        EXPECT_TRUE(e.IsServerError());
        EXPECT_GE(e.Codes().size(), 2u);
        EXPECT_TRUE(e.HasCode(335544580)); // table unknown, not the first code
        EXPECT_NE(e.IBErrorCode(), 335544580);
        EXPECT_NE(std::string(e.what()).find("NO_SUCH_TABLE"), std::string::npos);
    }
    // A client-side failure has no codes.
    q.SetSQL("SELECT * FROM Config WHERE DB_Options = :Pgm");
    try {
        q.ParamByName("Other");
        FAIL() << "no error";
    } catch (const EIBError& e) {
        EXPECT_FALSE(e.IsServerError());
    }
    // A value that does not fit its parameter is refused before it travels.
    q.SetSQL("INSERT INTO TYPES (ID, S) VALUES (9, :S)");
    q.ParamByName("S").SetDateTime(TDateTime(1));
    EXPECT_THROW(q.ExecQuery(), EIBError);
}

TEST_F(IBClient, RefusedLoginCarriesItsCode) {
    TIBDatabase other;
    other.DatabaseName = SharedTestDatabase().ConnectString();
    other.Params.SetValue("user_name", "SYSDBA");
    other.Params.SetValue("password", "wrong-password");
    try {
        other.Open();
        FAIL() << "connected";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(isc_code_login)) << e.what();
    }
    EXPECT_FALSE(other.Connected());
}

TEST_F(IBClient, CommitAndRollbackRetainingKeepTheTransactionOpen) {
    TIBDatabase db2;
    SharedTestDatabase().Connect(db2);
    TIBTransaction tr2(db2, kTpbReadCommitted);
    tr2.StartTransaction();
    TIBSQL count(tr2);
    count.SetSQL("SELECT COUNT(*) FROM TYPES WHERE ID = :ID");
    auto seen = [&](int id) {
        count.ParamByName("ID").SetInteger(id);
        count.ExecQuery();
        return count.Fields(0).AsInteger();
    };
    TIBSQL ins(tr);
    ins.SetSQL("INSERT INTO TYPES (ID) VALUES (:ID)");
    ins.ParamByName("ID").SetInteger(20);
    ins.ExecQuery();
    tr.RollbackRetaining();
    EXPECT_TRUE(tr.InTransaction());
    EXPECT_EQ(seen(20), 0);
    ins.ParamByName("ID").SetInteger(21);
    ins.ExecQuery();
    EXPECT_TRUE(ins.Prepared());
    tr.CommitRetaining();
    EXPECT_TRUE(tr.InTransaction());
    EXPECT_EQ(seen(21), 1); // read committed sees it at once
    ins.ParamByName("ID").SetInteger(22);
    ins.ExecQuery(); // still prepared, still in the retained transaction
    tr.Rollback();
    EXPECT_FALSE(tr.InTransaction());
    EXPECT_EQ(seen(22), 0);
    EXPECT_THROW(ins.ExecQuery(), EIBError);
    EXPECT_THROW(tr.Commit(), EIBError);
}

// A service keeps its read committed transactions for as long as it runs:
// retained by the server, they would hold the database's oldest snapshot
// at their first start and no record version written since could be
// collected. Retained they are only while a cursor of theirs is open.
TEST_F(IBClient, ARetainedReadCommittedTransactionHoldsTheOldestSnapshotOnlyWhileACursorIsOpen) {
    TIBDatabase monitor;
    SharedTestDatabase().Connect(monitor);
    TIBTransaction look(monitor, kTpbReadCommitted);
    auto oldestSnapshot = [&] {
        look.StartTransaction(); // a new one reads the monitoring tables anew
        TIBSQL q(look);
        q.SetSQL("SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE");
        q.ExecQuery();
        const std::int64_t oldest = q.Fields(0).AsInt64();
        q.Close();
        look.Commit();
        return oldest;
    };
    TIBSQL current(tr);
    current.SetSQL("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
    current.ExecQuery();
    const std::int64_t first = current.Fields(0).AsInt64();
    current.Close();
    TIBSQL rows(tr);
    rows.SetSQL("SELECT ID FROM TYPES");
    TIBSQL ins(tr);
    ins.SetSQL("INSERT INTO TYPES (ID) VALUES (:ID)");
    struct TCase {
        const char* name;
        bool cursorOpen;
    };
    for (const TCase& c : {TCase{"a cursor open: retained", true}, TCase{"no cursor open: begun again", false}}) {
        SCOPED_TRACE(c.name);
        ins.ParamByName("ID").SetInteger(c.cursorOpen ? 130 : 131);
        ins.ExecQuery();
        if (c.cursorOpen) rows.ExecQuery();
        tr.CommitRetaining();
        ins.ParamByName("ID").SetInteger(c.cursorOpen ? 132 : 133);
        ins.ExecQuery();
        tr.RollbackRetaining();
        ASSERT_TRUE(tr.InTransaction());
        if (c.cursorOpen) {
            EXPECT_LE(oldestSnapshot(), first);
            EXPECT_FALSE(rows.Eof()) << "the open cursor still reads";
            rows.Close();
        } else {
            EXPECT_GT(oldestSnapshot(), first);
        }
    }
    TIBSQL count(tr);
    count.SetSQL("SELECT COUNT(*) FROM TYPES WHERE ID BETWEEN 130 AND 133");
    count.ExecQuery();
    EXPECT_EQ(count.Fields(0).AsInteger(), 2) << "what was committed, never what was rolled back";
    count.Close();
}

TEST_F(IBClient, NowaitLockConflictCarriesTheConflictCodes) {
    TIBSQL ins(tr);
    ins.SetSQL("INSERT INTO TYPES (ID, I) VALUES (30, 0)");
    ins.ExecQuery();
    tr.CommitRetaining();
    ins.SetSQL("UPDATE TYPES SET I = 1 WHERE ID = 30");
    ins.ExecQuery();

    TIBDatabase db2;
    SharedTestDatabase().Connect(db2);
    TIBTransaction tr2(db2, kTpbReadCommitted);
    tr2.StartTransaction();
    TIBSQL up(tr2);
    up.SetSQL("UPDATE TYPES SET I = 2 WHERE ID = 30");
    try {
        up.ExecQuery();
        FAIL() << "no conflict";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasAnyCode({isc_code_lock_conflict, isc_code_update_conflict})) << e.what();
    }
}

TEST_F(IBClient, EventsReachTheMainThreadAfterTheirCommit) {
    const std::thread::id mainThread = std::this_thread::get_id();
    TIBEvents events(db);
    events.Events = {"NEW_DOC", "NEW_ORDER"};
    std::vector<std::pair<std::string, int>> seen;
    events.OnEventAlert = [&](const std::string& name, int count) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        seen.emplace_back(name, count);
    };
    events.RegisterEvents();
    // The baseline delivery passes without a call.
    EXPECT_FALSE(WaitFor([&] { return !seen.empty(); }, 300));

    std::thread([&] {
        TIBDatabase db2;
        SharedTestDatabase().Connect(db2);
        TIBTransaction tr2(db2, kTpbReadCommitted);
        tr2.StartTransaction();
        TIBSQL q(tr2);
        q.SetSQL("INSERT INTO DocH (DocUniqID, Vreme) VALUES (GEN_ID(DOC_ID_GEN, 1), CURRENT_TIMESTAMP)");
        q.ExecQuery();
        q.ExecQuery();
        tr2.Commit();
    }).join();
    ASSERT_TRUE(WaitFor([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"NEW_DOC", 2}})); // one per insert

    // Renewed after the delivery: a second post arrives as well.
    seen.clear();
    {
        TIBDatabase db3;
        SharedTestDatabase().Connect(db3);
        TIBTransaction tr3(db3, kTpbReadCommitted);
        tr3.StartTransaction();
        TIBSQL q(tr3);
        q.SetSQL("INSERT INTO OrderH (DocUniqID) VALUES (GEN_ID(DOC_ID_GEN, 1))");
        q.ExecQuery();
        tr3.Commit();
    }
    ASSERT_TRUE(WaitFor([&] { return !seen.empty(); }));
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{{"NEW_ORDER", 1}}));

    db.Close(); // cancels the registration
    EXPECT_FALSE(events.Registered());
}

// An attachment whose connection is cut: the next call fails with an error
// that says the connection is lost, the watchers are told of it once, and
// the database no longer answers; an ordinary error tells no one.
TEST_F(IBClient, ACutAttachmentFailsAsALostConnectionAndTellsTheWatchers) {
    int told = 0;
    AddConnectionLostWatcher(this, [&] { ++told; });
    struct TCase {
        const char* name;
        bool cut;
        bool lost;
    };
    for (const TCase& c : {TCase{"a statement the server refuses", false, false}, TCase{"a cut attachment", true, true}}) {
        told = 0;
        TIBDatabase victim;
        SharedTestDatabase().Connect(victim);
        EXPECT_TRUE(victim.Alive()) << c.name;
        if (c.cut) CutAttachment(victim);
        TIBTransaction t(victim, kTpbReadCommitted);
        try {
            t.StartTransaction();
            TIBSQL q(t);
            q.SetSQL(c.cut ? "SELECT 1 FROM RDB$DATABASE" : "SELECT NO_SUCH_COLUMN FROM RDB$DATABASE");
            q.ExecQuery();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EIBError& e) {
            EXPECT_EQ(IsConnectionLost(e), c.lost) << c.name << ": " << e.what();
        }
        EXPECT_EQ(told, c.lost ? 1 : 0) << c.name;
        EXPECT_EQ(victim.Alive(), !c.lost) << c.name;
        EXPECT_EQ(told, c.lost ? 1 : 0) << c.name << ": the check tells no one";
    }
    RemoveConnectionLostWatcher(this);
}

// What a statement's failure says of its values: only a value or a
// constraint the database can never take fails for good; a statement the
// server cannot run now (a lock held by another transaction, a lost
// connection) or a fault of the statement itself may pass.
TEST_F(IBClient, OnlyARefusalOfTheStatementsOwnValuesFailsForGood) {
    TIBDatabase holder;
    SharedTestDatabase().Connect(holder);
    TIBTransaction held(holder, kTpbReadCommitted);
    held.StartTransaction();
    holder.ExecuteImmediate(held, "INSERT INTO TYPES (ID) VALUES (910001)");
    held.CommitRetaining();
    holder.ExecuteImmediate(held, "UPDATE TYPES SET I = 1 WHERE ID = 910001");
    struct TCase {
        const char* name;
        const char* sql;
        bool cut;
        bool forGood;
    };
    for (const TCase& c : {
             TCase{"a text longer than its column", "INSERT INTO TYPES (ID, C) VALUES (910002, 'ABCDEF')", false, true},
             TCase{"a number beyond its column", "INSERT INTO TYPES (ID, S) VALUES (910003, 70000)", false, true},
             TCase{"a text that is no number", "INSERT INTO TYPES (ID, I) VALUES (910004, CAST('x1' AS INTEGER))", false, true},
             TCase{"a division by zero", "SELECT 1 / 0 FROM RDB$DATABASE", false, true},
             TCase{"NULL in a NOT NULL column", "INSERT INTO TYPES (ID) VALUES (NULL)", false, true},
             TCase{"a primary key twice", "INSERT INTO TYPES (ID) SELECT 910005 FROM RDB$DATABASE UNION ALL SELECT 910005 FROM RDB$DATABASE", false, true},
             TCase{"a CHECK broken", "INSERT INTO AccTypes (TypeID) VALUES (0)", false, true},
             TCase{"a foreign key without its row", "INSERT INTO Accounts (AccID, AccType) VALUES (910006, 910006)", false, true},
             TCase{"a row another transaction changes", "UPDATE TYPES SET I = 2 WHERE ID = 910001", false, false},
             TCase{"a statement the server cannot read", "SELECT NO_SUCH_COLUMN FROM RDB$DATABASE", false, false},
             TCase{"a lost connection", "INSERT INTO TYPES (ID, C) VALUES (910007, 'ABCDEF')", true, false},
         }) {
        TIBDatabase victim;
        SharedTestDatabase().Connect(victim);
        if (c.cut) CutAttachment(victim);
        try {
            TIBTransaction t(victim, kTpbReadCommitted);
            t.StartTransaction();
            TIBSQL q(t);
            q.SetSQL(c.sql);
            q.ExecQuery();
            ADD_FAILURE() << c.name << ": no error";
        } catch (const EIBError& e) {
            EXPECT_EQ(IsRefusedForGood(e), c.forGood) << c.name << ": " << e.IBErrorCode() << " " << e.what();
            EXPECT_EQ(FailsForGood(e), c.forGood) << c.name;
        }
    }
    held.Rollback();

    // Failures that are no server's: a value the client cannot convert and
    // a parser's refusal are the work's own; a lack of memory may pass.
    EXPECT_TRUE(FailsForGood(EIBError("'x1' is not a valid integer")));
    EXPECT_TRUE(FailsForGood(std::out_of_range("field 19 of 7")));
    EXPECT_FALSE(FailsForGood(std::bad_alloc()));
}

// An attachment that goes: cut at its socket (a network or server gone
// away), or thrown out by an administrator (the server answers, refusing).
enum class TLoss { Cut, Removed };

void Lose(TIBDatabase& victim, TLoss how, TIBDatabase& administrator) {
    if (how == TLoss::Cut) return CutAttachment(victim);
    const std::string id = CommittedColumn(victim, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE").at(0);
    ExecuteCommitted(administrator, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);
}

TEST_F(IBClient, ALostAttachmentIsToldToItsOwnWatchersAndFailsAlikeUntilClosed) {
    for (TLoss how : {TLoss::Cut, TLoss::Removed}) {
        SCOPED_TRACE(how == TLoss::Cut ? "cut" : "removed");
        TIBDatabase victim, bystander;
        SharedTestDatabase().Connect(victim);
        SharedTestDatabase().Connect(bystander);
        int victimTold = 0, bystanderTold = 0, anyTold = 0;
        AddConnectionLostWatcher(&victimTold, [&] { ++victimTold; }, &victim);
        AddConnectionLostWatcher(&bystanderTold, [&] { ++bystanderTold; }, &bystander);
        AddConnectionLostWatcher(&anyTold, [&] { ++anyTold; });
        TIBTransaction t(victim, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        // A cursor left open, as a grid leaves it, when the attachment goes.
        q.SetSQL("SELECT RDB$RELATION_NAME FROM RDB$RELATIONS");
        q.ExecQuery();
        ASSERT_FALSE(q.Eof());
        Lose(victim, how, bystander);
        std::vector<std::string> errors;
        auto lost = [&](const char* what, const std::function<void()>& call) {
            try {
                call();
                ADD_FAILURE() << what << ": no error";
            } catch (const EIBError& e) {
                EXPECT_TRUE(IsConnectionLost(e)) << what << ": " << e.what();
                errors.push_back(e.what());
            }
        };
        // Running the grid's statement again first closes the open cursor,
        // which meets the loss; the run itself must fail as lost, not on
        // a cursor that the client still holds open.
        lost("the statement again", [&] { q.ExecQuery(); });
        lost("a new transaction", [&] {
            TIBTransaction other(victim, kTpbReadCommitted);
            other.StartTransaction();
        });
        lost("the commit", [&] { t.Commit(); });
        EXPECT_TRUE(victim.Lost());
        EXPECT_NO_THROW(t.Rollback());
        EXPECT_FALSE(t.InTransaction());
        EXPECT_EQ(std::set<std::string>(errors.begin(), errors.end()).size(), 1u) << "one error, told alike";
        EXPECT_EQ(victimTold, 1);
        EXPECT_EQ(bystanderTold, 0);
        EXPECT_EQ(anyTold, 1);
        EXPECT_TRUE(bystander.Alive());

        victim.Close();
        SharedTestDatabase().Connect(victim);
        EXPECT_FALSE(victim.Lost());
        EXPECT_TRUE(victim.Alive());
        for (const void* owner : {static_cast<const void*>(&victimTold), static_cast<const void*>(&bystanderTold),
                                  static_cast<const void*>(&anyTold)})
            RemoveConnectionLostWatcher(owner);
    }
}

// What an administrator's removal of an attachment that holds event
// registrations (DELETE FROM MON$ATTACHMENTS) does to the server and to the
// other programs, on a server of the test's own: each step runs on a thread
// of its own and must end within seconds.
TEST(IBEventsRemoved, AnAttachmentWithEventsThrownOutLeavesTheServerServingTheOthers) {
    TPrivateFirebird server;
    TTestDatabase database(server);
    TIBDatabase thrownOut, administrator, other;
    database.Connect(thrownOut);
    database.Connect(administrator);
    database.Connect(other);
    TIBEvents events(thrownOut);
    events.Events = {"NEW_DOC", "NEW_ORDER"};
    int posted = 0;
    events.OnEventAlert = [&](const std::string&, int) { ++posted; };
    events.RegisterEvents();
    const std::string id = CommittedColumn(thrownOut, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE").at(0);
    ExecuteCommitted(administrator, "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + id);

    auto within = [](const char* what, std::function<void()> step) {
        auto done = std::async(std::launch::async, std::move(step));
        // A loaded machine may take seconds; a hang takes for ever.
        bool ended = false;
        for (int i = 0; i < 300 && !ended; ++i) {
            ended = done.wait_for(std::chrono::milliseconds(100)) == std::future_status::ready;
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(ended) << what << " did not end within 30 seconds";
        if (ended)
            done.get();
        else
            std::thread([d = std::move(done)]() mutable { d.wait(); }).detach();
    };
    // Another program posts an event that the thrown-out attachment had asked for.
    within("a posting program's commit", [&] {
        ExecuteCommitted(other,
                         "INSERT INTO DocH (DocUniqID, Vreme) VALUES (GEN_ID(DOC_ID_GEN, 1), CURRENT_TIMESTAMP)");
    });
    within("a program that starts now", [&] {
        TIBDatabase later;
        database.Connect(later);
        EXPECT_EQ(CommittedColumn(later, "SELECT COUNT(*) FROM DocH").at(0), "1");
    });
    within("the thrown-out attachment's next statement",
           [&] { EXPECT_THROW(CommittedColumn(thrownOut, "SELECT 1 FROM RDB$DATABASE"), EIBError); });
    within("closing it", [&] { thrownOut.Close(); });
    EXPECT_FALSE(events.Registered());
    EXPECT_EQ(posted, 0);

    // Connected and registered again, as the monitor does after a
    // reconnect: the server posts to the new attachment.
    database.Connect(thrownOut);
    events.RegisterEvents();
    within("the next posting", [&] {
        ExecuteCommitted(other, "INSERT INTO OrderH (DocUniqID) VALUES (GEN_ID(DOC_ID_GEN, 1))");
    });
    EXPECT_TRUE(WaitFor([&] { return posted == 1; }));
}

// While the attach waits only the windows are drawn: the program's timer
// runs once the attach has failed, and a second Open made where something
// does run inside the wait (a window's painting) is refused.
TEST(IBConnect, AServerThatNeverAnswersFailsAtTheLimitWithOnlyPaintingMeanwhile) {
    // Takes the TCP connection (the system's backlog does) and never answers.
    TTcpListener silent;
    TIBDatabase db;
    db.DatabaseName = "127.0.0.1/" + std::to_string(silent.Port()) + ":/nowhere/hung.fdb";
    db.Params.SetValue("user_name", "SYSDBA");
    db.Params.SetValue("password", "any");
    db.ConnectTimeout = 2;
    db.ServeEventsWhileWaiting = true;
    int ticks = 0, ticksInside = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (InsideWait()) ++ticksInside;
    });
    timer.start(100);
    bool secondOpenRefused = false;
    TPaintProbe probe;
    probe.OnPaint = [&](int paints) {
        if (paints != 3 || !InsideWait()) return;
        try {
            db.Open();
        } catch (const EIBError& e) {
            secondOpenRefused = !e.IsServerError();
        }
    };
    probe.Paints = 0;
    const auto start = std::chrono::steady_clock::now();
    try {
        db.Open();
        ADD_FAILURE() << "connected to a server that never answers";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasCode(335544421)) << e.what();
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    const int paintsInside = probe.Paints;
    EXPECT_GE(waited, std::chrono::milliseconds(1500));
    EXPECT_LT(waited, std::chrono::seconds(60)) << "the client's own limit is minutes";
    EXPECT_GE(paintsInside, 5) << "the windows were drawn while the attach waited";
    EXPECT_EQ(ticks, 0) << "the program's timer ran inside the wait";
    EXPECT_TRUE(secondOpenRefused);
    EXPECT_FALSE(db.Connected());
    EXPECT_TRUE(WaitFor([&] { return ticks > 0; }, 2000)) << "the held timer runs after the wait";
    EXPECT_EQ(ticksInside, 0);
}

// What a wait holds for the program's event loop, on a server of the
// test's own that is stopped for a moment: a timer, a call posted for later
// (also from another thread), a socket notifier with data, a deferred
// delete. None runs inside the wait; each runs once after it. A call on the
// same database made inside the wait is a fault of the program and is
// refused, never queued behind the waiting one.
TEST(IBWait, TheProgramsOwnWorkRunsOnlyAfterTheWaitAndASecondCallInsideIsRefused) {
    TPrivateFirebird server;
    TTestDatabase database(server, false);
    TIBDatabase db;
    database.Connect(db);
    db.ServeEventsWhileWaiting = true;
    std::vector<std::string> inside, after;
    auto note = [&](const char* what) { (InsideWait() ? inside : after).push_back(what); };
    QObject context;
    QTimer::singleShot(50, &context, [&] { note("a timer"); });
    CallLater(&context, [&] { note("a call posted for later"); });
    std::thread([&] {
        CallLater(&context, [&] { note("a call posted from another thread"); });
    }).join();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    ASSERT_EQ(write(pipeFds[1], "x", 1), 1);
    QSocketNotifier notifier(pipeFds[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char c;
        if (read(pipeFds[0], &c, 1) == 1) note("a socket notifier");
    });
    auto* doomed = new QObject;
    QObject::connect(doomed, &QObject::destroyed, [&] { note("a deferred delete"); });
    doomed->deleteLater();
    std::string refused;
    TPaintProbe probe;
    probe.OnPaint = [&](int) {
        if (!InsideWait() || !refused.empty()) return;
        try {
            db.DBSQLDialect();
            refused = "answered";
        } catch (const std::logic_error& e) {
            refused = e.what();
        }
    };
    kill(server.Pid(), SIGSTOP);
    std::thread resume([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        kill(server.Pid(), SIGCONT);
    });
    EXPECT_EQ(db.DBSQLDialect(), 3);
    resume.join();
    const std::vector<std::string> insideWait = inside;
    EXPECT_TRUE(WaitFor(
        [&] {
            // Outside any event loop's exec a deferred delete is sent only when asked for.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return after.size() >= 5;
        },
        5000));
    WaitFor([] { return false; }, 200);
    close(pipeFds[0]);
    close(pipeFds[1]);
    EXPECT_EQ(insideWait, std::vector<std::string>{});
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, (std::vector<std::string>{
                         "a call posted for later", "a call posted from another thread",
                         "a deferred delete", "a socket notifier", "a timer"}));
    EXPECT_NE(refused.find("while another of its calls waits"), std::string::npos) << refused;
    EXPECT_FALSE(db.Lost());
}

// A served call on a server of the test's own that stops answering, or
// that is only busy (a lock wait longer than the limit): the test's timer
// is drawn while the call waits; only the stopped server has the attachment cut,
// at the limit and as a lost connection said once.
TEST(IBWait, OnlyAServerThatNoLongerAnswersHasTheCallCutWhileTheEventLoopRuns) {
    TPrivateFirebird server;
    TTestDatabase database(server, false);
    TIBDatabase blocker;
    database.Connect(blocker);
    ExecuteCommitted(blocker, "RECREATE TABLE T (ID INTEGER)");
    ExecuteCommitted(blocker, "INSERT INTO T (ID) VALUES (1)");
    struct TCase {
        const char* Name;
        bool Stopped;
    } cases[] = {{"a server stopped", true}, {"a server busy for longer than the limit", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TIBDatabase db;
        database.Connect(db);
        db.ServeEventsWhileWaiting = true;
        db.AnswerTimeout = 1;
        db.ConnectTimeout = 1;
        int told = 0;
        AddConnectionLostWatcher(&told, [&] { ++told; }, &db);
        TPaintProbe probe;

        TIBTransaction held(blocker, {"read_committed", "rec_version", "nowait"});
        std::thread release;
        if (c.Stopped) {
            kill(server.Pid(), SIGSTOP);
        } else {
            held.StartTransaction();
            blocker.ExecuteImmediate(held, "UPDATE T SET ID = 2");
            release = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(3500));
                held.Rollback();
            });
        }
        TIBTransaction tr(db, {"read_committed", "rec_version", "wait"});
        const auto start = std::chrono::steady_clock::now();
        std::optional<EIBError> error;
        try {
            tr.StartTransaction();
            db.ExecuteImmediate(tr, "UPDATE T SET ID = 3");
            tr.Commit();
        } catch (const EIBError& e) {
            error = e;
        }
        const auto waited = std::chrono::steady_clock::now() - start;
        if (c.Stopped) kill(server.Pid(), SIGCONT);
        if (release.joinable()) release.join();
        RemoveConnectionLostWatcher(&told);

        EXPECT_GE(waited, std::chrono::seconds(1));
        EXPECT_GE(probe.Paints, 10) << "the windows were drawn while the call waited";
        if (c.Stopped) {
            ASSERT_TRUE(error);
            EXPECT_TRUE(IsConnectionLost(*error)) << error->what();
            // What the call waited: the limit, and the probe's connect.
            EXPECT_GE(error->NoAnswerSeconds(), 1);
            EXPECT_LE(error->NoAnswerSeconds(),
                      std::chrono::duration_cast<std::chrono::seconds>(waited).count() + 1);
            EXPECT_TRUE(db.Lost());
            EXPECT_EQ(told, 1);
            // Said alike without asking the server again.
            EXPECT_THROW(db.DBSQLDialect(), EIBError);
            EXPECT_EQ(told, 1);
            db.Close();
            database.Connect(db);
        } else {
            EXPECT_FALSE(error) << error->what();
            EXPECT_GE(waited, std::chrono::seconds(3)) << "the lock wait outlasted the limit";
            EXPECT_FALSE(db.Lost());
            EXPECT_EQ(told, 0);
        }
        EXPECT_EQ(CommittedColumn(db, "SELECT COUNT(*) FROM T").at(0), "1");
        ExecuteCommitted(blocker, "UPDATE T SET ID = 1");
    }
}

// The server killed while a registration waits: its event connection dies
// with the attachment. Said once, as a lost connection of that database;
// after connecting again, registering again brings the alerts back.
TEST(IBEventsLost, AnEventConnectionThatDiesIsALostConnectionToldOnce) {
    TPrivateFirebird server;
    TTestDatabase database(server, false);
    TIBDatabase db, poster;
    database.Connect(db);
    TIBEvents events(db);
    events.Events = {"SOME_EVENT"};
    int posted = 0, lost = 0, told = 0;
    events.OnEventAlert = [&](const std::string&, int) { ++posted; };
    events.OnConnectionLost = [&] { ++lost; };
    AddConnectionLostWatcher(&told, [&] { ++told; }, &db);
    events.RegisterEvents();

    server.Kill(SIGKILL);
    EXPECT_TRUE(WaitFor([&] { return lost > 0; }, 10000));
    WaitFor([] { return false; }, 300); // nothing more comes
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(db.Lost());
    EXPECT_FALSE(events.Registered());

    server.Start();
    db.Close();
    database.Connect(db);
    database.Connect(poster);
    events.RegisterEvents();
    WaitFor([] { return false; }, 500); // the registration's first delivery, which counts nothing
    ExecuteCommitted(poster, "EXECUTE BLOCK AS BEGIN POST_EVENT 'SOME_EVENT'; END");
    EXPECT_TRUE(WaitFor([&] { return posted == 1; }, 10000));
    EXPECT_EQ(lost, 1);
    RemoveConnectionLostWatcher(&told);
}

} // namespace

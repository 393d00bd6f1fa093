// The core against a test peer standing in for the ECR server, for what the
// real server never sends: result 15 of an item answer, take answers of a
// server that does not name itself, messages of other sets and of ECR 0.
#include "salesposter/SalesposterCore.h"

#include "common/PrmProc.h"
#include "common/ServerProtocol.h"
#include "common/SockClient.h"
#include "salesposter/testing/SalesDb.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"
#include "tillserver/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class SalesPeer : public ::testing::Test {
protected:
    void SetUp() override {
        testDb.Connect(db);
        SeedSalesData(db);
        core = std::make_unique<TSalesposterCore>(db);
        core->DatabaseReady(TParamList());
        core->InitEcrs();
        core->OnTakeAnswer = [this](const TServerMsg& m) { takes.push_back(m); };
        core->OnException = [this](const std::exception& e) { failures.push_back(e.what()); };
        core->SetSender([this](const std::string& msg) { client.SendData(msg); });
        client.OnDrained = [this] { core->EndWork(); }; // as the service's own socket does
        client.OnDataIn = [this](const std::string& data) {
            core->IPClientDataIn(data);
            ++handled;
        };
        client.SetEnabled(true);
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = listener.Port();
        client.Connect();
        server = listener.Accept();
        ASSERT_TRUE(server.Valid());
        ASSERT_TRUE(WaitFor([this] { return client.Connected(); }));
    }

    // A message from the "server", handled by the core when this returns.
    void Deliver(int set, int cop, int ecr, int err, const std::string& buff, const std::string& name = {}) {
        std::string msg;
        ASSERT_TRUE(PackMsg(msg, static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(cop),
                            static_cast<std::uint8_t>(ecr), static_cast<std::uint8_t>(err), name, buff));
        const int before = handled;
        ASSERT_TRUE(server.Send(FrameOf(msg)));
        ASSERT_TRUE(WaitFor([&] { return handled > before; }));
    }
    // The next message the core sent; none within the bound.
    std::optional<TServerMsg> FromCore(int ms = 5000) {
        const std::optional<std::string> frame = server.ReadFrame(ms);
        TServerMsg m;
        if (!frame || !UnpackMsg(*frame, m)) return std::nullopt;
        return m;
    }
    // A request as the server forwards it: serial, block, fields, line 1, document 40.
    static std::string Forwarded(int block, const std::string& fields) {
        return "100001;" + std::to_string(block) + ";" + fields + "1;40;";
    }

    TLogCapture log;
    TTestDatabase testDb;
    TIBDatabase db;
    std::unique_ptr<TSalesposterCore> core;
    TTcpListener listener;
    TSockClient client;
    TTcpPeer server;
    int handled = 0;
    std::vector<TServerMsg> takes;
    std::vector<std::string> failures;
};

TEST_F(SalesPeer, TheAnswerLayoutFollowsTheLastTakeAnswer) {
    struct {
        const char* takeBuff;
        const char* answer;
    } rows[] = {
        {"", "1;Bread;2.50;1;1;2;0;"},
        {"TILLSERVER", "1;Bread;2.50;1.000;1;1;2;0;;"},
        {"OTHER", "1;Bread;2.50;1;1;2;0;"},
    };
    int block = 0;
    for (const auto& row : rows) {
        Deliver(SET_SALES, COP_REQ, 1, 0, row.takeBuff);
        Deliver(SET_SALES, COP_PLU_REQ, 1, 0, Forwarded(++block * 3, "7;0;1;"));
        auto answer = FromCore();
        ASSERT_TRUE(answer) << row.takeBuff;
        EXPECT_EQ(answer->Set, SET_SALES);
        EXPECT_EQ(answer->Cop, COP_ANSWER);
        EXPECT_EQ(answer->Ecr, 1);
        EXPECT_EQ(answer->Buff, row.answer) << row.takeBuff;
    }
    ASSERT_EQ(takes.size(), 3u);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE Cop = 1 AND Buff = 'salesposter Answer COP_REQ:TILLSERVER'"),
              1);
}

TEST_F(SalesPeer, ResultFifteenStagesTheLineOnlyForTheRepeatOfARequest) {
    Deliver(SET_SALES, COP_PLU_REQ, 1, 0, Forwarded(4, "7;0;1;"));
    ASSERT_TRUE(FromCore());
    Deliver(SET_SALES, COP_ANSWER, 1, ERR_NONE, "1;Bread;2.50;1;1;2;0;");
    // Its void, right after it in the register's block sequence: the
    // register may have missed the acknowledgement and still have sold it.
    Deliver(SET_SALES, COP_PLU_REQ, 1, 0, Forwarded(5, "7;2.50;-1;"));
    auto answer = FromCore();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->Cop, COP_ANSWER);
    Deliver(SET_SALES, COP_ANSWER, 1, ERR_NO_ACK, answer->Buff);
    EXPECT_EQ(StagedLines(db, 1), (std::vector<TDocLine>{Line(7, "2.50", "1", "2.50", 4, 2),
                                                        Line(7, "2.50", "-1", "-2.50", 4, 2)}));

    // Out of the sequence the same result stages nothing.
    Deliver(SET_SALES, COP_PLU_REQ, 1, 0, Forwarded(8, "7;0;1;"));
    ASSERT_TRUE(FromCore());
    Deliver(SET_SALES, COP_ANSWER, 1, ERR_NO_ACK, "1;Bread;2.50;1;1;2;0;");
    EXPECT_TRUE(log.Has("Not pl. void. Ecr:1 Err:15 1;Bread;2.50;1;1;2;0;"));
    Deliver(SET_SALES, COP_ANSWER, 1, ERR_BAD_LINE, "1;Bread;2.50;1;1;2;0;");
    EXPECT_TRUE(log.Has("Ecr:1 Err:17 \"Bad line - communication erorr\" Buff:1;Bread;2.50;1;1;2;0;"));
    EXPECT_EQ(StagedLines(db, 1).size(), 2u);
}

TEST_F(SalesPeer, OtherSetsAreIgnoredAndAFailedMessageLeavesTheNextOneWorking) {
    Deliver(SET_ORDER, COP_SALE, 1, 0, Forwarded(1, "7;2.50;1;"));
    Deliver(SET_SERVER, COP_SALE, 1, 0, Forwarded(1, "7;2.50;1;"));
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log"), 0);

    Deliver(SET_SALES, COP_SALE, 0, 0, Forwarded(1, "7;2.50;1;"));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(log.Has("EXCEPTION in IPClientDataIn\r\nEcr:0 Topic:128 RBuff:100001;1;7;2.50;1;1;40;"));
    Deliver(SET_SALES, COP_SALE, 1, 0, "100001;300;7;2.50;1;1;40;"); // a block counter beyond a byte
    ASSERT_EQ(failures.size(), 2u);
    // Given up, and the server is told so, as of a record staged.
    auto givenUp = FromCore();
    ASSERT_TRUE(givenUp);
    EXPECT_EQ(givenUp->Cop, COP_STAGED);
    EXPECT_EQ(givenUp->Buff, "40;1;");

    Deliver(SET_SALES, COP_SALE, 1, 0, Forwarded(1, "7;2.50;1;"));
    EXPECT_EQ(StagedLines(db, 1), (std::vector<TDocLine>{Line(7, "2.50", "1", "2.50", 128, 2)}));
    auto staged = FromCore();
    ASSERT_TRUE(staged);
    EXPECT_EQ(staged->Cop, COP_STAGED);

    // Card-like requests on set 1 are released at once.
    Deliver(SET_SALES, COP_C_POS, 1, 0, "100001;2;0;0;1.50;2;40;");
    auto refusal = FromCore();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->Cop, COP_NOANSWER);
    EXPECT_EQ(refusal->Buff, "");

    Deliver(SET_SALES, COP_DISC, 1, 0, "");
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE Cop = 2 AND Buff = 'salesposter Answer COP_DISC:'"), 1);
}

// A record the database cannot take now (here its row is held by another
// transaction: a lock, as a full disk or an I/O error would do) is not said
// to be staged, and nothing after it is handled until the next connect, so
// that the server keeps both and hands them over again in their order.
TEST_F(SalesPeer, ARecordTheDatabaseCannotTakeNowIsNotConfirmedAndHaltsTheCoreUntilTheNextConnect) {
    std::vector<std::string> halts;
    core->OnDatabaseFailed = [&](const std::exception& e) { halts.push_back(e.what()); };
    TIBDatabase other;
    testDb.Connect(other);
    TIBTransaction lock(other, kTpbReadCommitted);
    lock.StartTransaction();
    other.ExecuteImmediate(lock, "INSERT INTO StagedRecords (Ecr, DocSrvID, DocLine, Buff, Staged) "
                                 "VALUES (1, 40, 1, 'before', CURRENT_TIMESTAMP)");
    lock.CommitRetaining();
    other.ExecuteImmediate(lock, "UPDATE StagedRecords SET Buff = 'held' WHERE Ecr = 1");

    const std::string first = Forwarded(1, "7;2.50;1;");
    const std::string second = "100001;2;8;10.00;1;2;40;";
    Deliver(SET_SALES, COP_SALE, 1, 0, first);
    ASSERT_EQ(halts.size(), 1u);
    EXPECT_TRUE(core->Halted());
    EXPECT_TRUE(failures.empty()) << "no record given up";
    Deliver(SET_SALES, COP_SALE, 1, 0, second);
    EXPECT_EQ(halts.size(), 1u) << "the second is not even tried";
    EXPECT_FALSE(FromCore(500)) << "neither is said to be staged";
    lock.Rollback();
    EXPECT_TRUE(StagedLines(db, 1).empty());

    core->DatabaseReady(TParamList());
    for (const std::string& record : {first, second}) {
        Deliver(SET_SALES, COP_SALE, 1, 0, record, kHandedOverAgain);
        auto m = FromCore();
        ASSERT_TRUE(m) << record;
        EXPECT_EQ(m->Cop, COP_STAGED);
    }
    EXPECT_EQ(StagedLines(db, 1),
              (std::vector<TDocLine>{Line(7, "2.50", "1", "2.50", 128, 2), Line(8, "10.00", "1", "10.00", 128, 2)}));
}

// The server hands its kept records over again after a stop, from the
// oldest not known to be staged, marked as such: each is staged once (a
// surcharge added once, one document, one Log row each), and the server is
// told of each, the second time too. A record as the register sends it is
// never one staged before (the server's repeat check saw to that): after
// the server's files were made anew its numbers may come again, and it is
// staged; so is one handed over again whose text differs.
TEST_F(SalesPeer, ARecordHandedOverAgainIsStagedOnceAndTheServerIsToldEachTime) {
    const std::string sale = "100001;1;7;2.50;1;1;40;";
    const std::string surcharge = "100001;2;0;2.50;10.00;2;40;";
    const std::string close = "100001;3;0;1;;1;1;2.75;2.75;0;0;0;0;0;0;0;2.75;3;40;";
    std::vector<std::string> told;
    auto deliver = [&](int cop, const std::string& buff, bool again) {
        Deliver(SET_SALES, cop, 1, 0, buff, again ? kHandedOverAgain : "");
        auto m = FromCore();
        ASSERT_TRUE(m) << buff;
        EXPECT_EQ(m->Cop, COP_STAGED);
        told.push_back(m->Buff);
    };
    deliver(COP_SALE, sale, false);
    deliver(COP_NADBOTST, surcharge, false);
    deliver(COP_SALE, sale, true);
    deliver(COP_NADBOTST, surcharge, true);
    deliver(COP_CLOSE, close, true);
    deliver(COP_SALE, sale, true);
    deliver(COP_NADBOTST, surcharge, true);
    deliver(COP_CLOSE, close, true);
    EXPECT_EQ(told, (std::vector<std::string>{"40;1;", "40;2;", "40;1;", "40;2;", "40;3;", "40;1;", "40;2;", "40;3;"}));

    const auto docs = Documents(db, 1);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].Totals[0], *Currency::Parse("2.75"));
    const auto lines = DocLines(db, docs[0].Id);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].NadbOtst, *Currency::Parse("0.25")) << "the surcharge once";
    EXPECT_TRUE(StagedLines(db, 1).empty());
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE Cop IN (128, 134, 136)"), 3);
    EXPECT_TRUE(log.Has("Record staged already, not again. Ecr:1 Topic:128 RBuff:" + sale));

    deliver(COP_SALE, sale, false);
    deliver(COP_SALE, "100001;4;8;1.00;1;1;40;", true);
    EXPECT_EQ(StagedLines(db, 1).size(), 2u);
    EXPECT_TRUE(log.Has("staged as a new record"));
}

// A hand-over cut short comes again from the oldest record the server did
// not hear was staged: a run of records staged already costs the log one
// line and a count, not a line a record.
TEST_F(SalesPeer, ARunOfRecordsStagedAlreadyIsLoggedOnceWithItsCount) {
    std::vector<std::string> sales;
    for (int line = 1; line <= 6; ++line)
        sales.push_back("100001;" + std::to_string(line % 10) + ";7;2.50;1;" + std::to_string(line) + ";41;");
    auto deliver = [&](const std::string& buff, bool again) {
        Deliver(SET_SALES, COP_SALE, 1, 0, buff, again ? kHandedOverAgain : "");
        auto m = FromCore();
        ASSERT_TRUE(m) << buff;
        EXPECT_EQ(m->Cop, COP_STAGED) << "the server is told of each";
    };
    for (std::size_t k = 0; k < 5; ++k)
        deliver(sales[k], false);
    for (std::size_t k = 0; k < 6; ++k) // the first five again, then the one never seen
        deliver(sales[k], true);
    EXPECT_EQ(log.Count("Record staged already, not again."), 1);
    EXPECT_TRUE(log.Has("Record staged already, not again. Ecr:1 Topic:128 RBuff:" + sales[0]));
    EXPECT_EQ(log.Count("Records staged already, not again: 4 more after the one above"), 1);
    EXPECT_EQ(StagedLines(db, 1).size(), 6u);
}

} // namespace

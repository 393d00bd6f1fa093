// Sales end to end: the simulated registers on a pseudo-terminal, the real
// ECR server engine, the posting core over TCP and a fresh Firebird
// database. Receipts with part payments, voids, held surcharges, orders and
// their bills, Z reports and item requests, each checked in the documents
// to the cent.
#include "salesposter/SalesposterCore.h"

#include "common/PrmProc.h"
#include "salesposter/testing/SalesDb.h"
#include "tests/support/DocNumberWatch.h"
#include "tests/support/TestDatabase.h"
#include "tillserver/testing/ServerFixture.h"
#include "tools/ecrsim/EcrRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace {

Currency C(const char* text) { return *Currency::Parse(text); }

class SalesFlow : public TServerFixture {
protected:
    void SetUp() override {
        TServerFixture::SetUp();
        // Item answers get the wait the registers really allow.
        engine.Stop();
        engine.SetWaitTimes(6000, 8000);
        StartEngine();

        testDb.Connect(db);
        SeedSalesData(db);
        core = std::make_unique<TSalesposterCore>(db);
        core->DatabaseReady(TParamList());
        core->InitEcrs();
        core->OnTakeAnswer = [this](const TServerMsg& m) { taken += m.Err == 0 ? 1 : 0; };
        core->OnException = [this](const std::exception& e) { failures.push_back(e.what()); };

        client.OnDrained = [this] { core->EndWork(); }; // as the service's own socket does
        client.OnDataIn = [this](const std::string& data) {
            core->IPClientDataIn(data);
            TServerMsg m;
            if (UnpackMsg(data, m)) handled.push_back(m);
        };
        client.SetEnabled(true);
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = engine.TcpPort();
        core->SetSender([this](const std::string& msg) { client.SendData(msg); });
        client.OnConnect = [this] {
            for (int ecr = 1; ecr <= 5; ++ecr) {
                std::string msg;
                ASSERT_TRUE(PackMsg(msg, 1, 1, static_cast<std::uint8_t>(ecr), 0, {}, {}));
                client.SendData(msg);
            }
        };
        client.Connect();
        ASSERT_TRUE(WaitFor([this] { return taken == 5; })) << "sets not taken";
        ASSERT_TRUE(core->ServerIdentified);
    }

    void TearDown() override {
        client.Disconnect();
        EXPECT_TRUE(failures.empty()) << failures.front();
    }

    // The next handled message of the ECR with one of the Cops, after those already seen.
    std::optional<TServerMsg> Handled(int ecr, std::initializer_list<int> cops, int ms = 8000) {
        std::optional<TServerMsg> found;
        WaitFor(
            [&] {
                for (std::size_t k = seen; k < handled.size(); ++k) {
                    const TServerMsg& m = handled[k];
                    if (m.Ecr != ecr) continue;
                    for (int cop : cops)
                        if (m.Cop == cop) {
                            found = m;
                            seen = k + 1;
                            return true;
                        }
                }
                return false;
            },
            ms);
        return found;
    }

    // A record without an answer, handled.
    void Send(int ecr, const std::string& body, int cop) {
        sim.QueueRequest(ecr, body);
        ASSERT_TRUE(Handled(ecr, {cop})) << "not handled: " << body;
    }
    // An item request: the answer text the register got, empty when refused.
    std::string Ask(int ecr, const std::string& body) {
        sim.QueueRequest(ecr, body);
        auto result = Handled(ecr, {COP_ANSWER, COP_NOANSWER});
        EXPECT_TRUE(result) << "no answer to " << body;
        if (!result || result->Cop == COP_NOANSWER) return {};
        EXPECT_EQ(result->Err, 0) << body;
        return result->Buff;
    }
    // The document number the server gave the last handled record.
    int LastDocSrvID() const { return std::stoi(GetField(handled.back().Buff, static_cast<int>(std::count(
                                                    handled.back().Buff.begin(), handled.back().Buff.end(), ';')))); }

    Currency SumNadbOtst(const std::vector<TDocLine>& lines) {
        Currency sum;
        for (const auto& l : lines)
            sum += l.NadbOtst;
        return sum;
    }

    TTestDatabase testDb;
    TIBDatabase db;
    std::unique_ptr<TSalesposterCore> core;
    TSockClient client;
    std::vector<TServerMsg> handled;
    std::size_t seen = 0;
    int taken = 0;
    std::vector<std::string> failures;
};

// --- Receipts ------------------------------------------------------------------------

TEST_F(SalesFlow, AReceiptWithAPartPaymentByCardAndTheRestInCash) {
    Send(1, SaleLine("0", "7", "2.50", "2"), COP_SALE);
    const int docSrvID = LastDocSrvID();
    Send(1, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    Send(1, ReceiptPaymentRecord({.Kind = 1, .Base = "15.00", .Paid = "10.00"}), COP_PBN);
    Send(1, ReceiptPaymentRecord({.Kind = 0, .OperNo = "4", .Bon = "17", .Z = "3", .Base = "5.00",
                                  .Amounts = {"10.00", "5.00"}, .Paid = "5.00"}),
         COP_CLOSE);

    auto docs = Documents(db, 1);
    ASSERT_EQ(docs.size(), 1u);
    const TDocHead& h = docs[0];
    EXPECT_EQ(h.DocSrvId, docSrvID);
    EXPECT_EQ(h.EcrId, 100001);
    EXPECT_EQ(h.OperNo, 4);
    EXPECT_EQ(h.Bon, 17);
    EXPECT_EQ(h.Nulirane, 3);
    EXPECT_EQ(h.FiscPrinted, 0);
    EXPECT_EQ(h.Totals[0], C("5.00"));
    EXPECT_EQ(h.Totals[1], C("10.00"));
    EXPECT_EQ(h.Totals[2] + h.Totals[3], Currency());
    EXPECT_EQ(h.Nadbavki, Currency());
    EXPECT_EQ(DocLines(db, h.Id), (std::vector<TDocLine>{Line(7, "2.50", "2", "5.00", 128, 2),
                                                        Line(8, "10.00", "1", "10.00", 128, 2)}));
    EXPECT_TRUE(StagedLines(db, 1).empty());
    EXPECT_EQ(ScalarInt(db, "SELECT ObrabNulirane FROM Kasi WHERE LogNo = 1"), 3);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE Ecr = 1 AND Cop = 128"), 2);
}

TEST_F(SalesFlow, ASaleAndItsVoidLeaveNoLineAndTheRepeatedRequestIsAnswered) {
    EXPECT_EQ(Ask(2, ItemRequest("1", "7", "0", "1")), "1;Bread;2.50;1.000;1;1;2;0;;");
    EXPECT_EQ(Ask(2, ItemRequest("1", "7", "2.50", "-1")), "1;Bread;2.50;1.000;1;1;2;0;;");
    Send(2, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    Send(2, SaleLine("0", "8", "10.00", "-1"), COP_SALE);
    Send(2, SaleLine("0", "9", "0.35", "3"), COP_SALE);
    EXPECT_EQ(StagedLines(db, 2).size(), 5u);
    Send(2, ReceiptPaymentRecord({.Base = "1.05", .Amounts = {"1.05"}, .Paid = "1.05"}), COP_CLOSE);

    auto docs = Documents(db, 2);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].Totals[0], C("1.05"));
    EXPECT_EQ(DocLines(db, docs[0].Id), (std::vector<TDocLine>{Line(9, "0.35", "3", "1.05", 128, 2)}));
}

// Between records the service holds no transaction open: one begun at its
// start (or at its last record) and kept going would hold the database's
// oldest snapshot for as long as it runs, so that no record version written
// since could be collected.
TEST_F(SalesFlow, BetweenRecordsTheServiceHoldsNoTransactionNorTheOldestSnapshot) {
    TIBDatabase monitor;
    testDb.Connect(monitor);
    const auto openOfService = [&] { return OpenTransactionsOf(monitor, db); };
    EXPECT_EQ(openOfService(), 0) << "after its start";
    EXPECT_EQ(Ask(3, ItemRequest("1", "7", "0", "1")), "1;Bread;2.50;1.000;1;1;2;0;;");
    EXPECT_EQ(openOfService(), 0) << "after an item answer";
    Send(3, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    EXPECT_EQ(openOfService(), 0) << "after a sale line";
    Send(3, ReceiptPaymentRecord({.Base = "12.50", .Amounts = {"12.50"}, .Paid = "12.50"}), COP_CLOSE);
    EXPECT_EQ(openOfService(), 0) << "after a posted receipt";
    ASSERT_EQ(Documents(db, 3).size(), 1u);

    // Later, while the service waits: the oldest snapshot is past its work.
    const std::int64_t later =
        std::stoll(CommittedColumn(monitor, "SELECT CURRENT_TRANSACTION FROM RDB$DATABASE").at(0));
    EXPECT_GT(std::stoll(CommittedColumn(monitor, "SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE").at(0)), later);
}

// Records that come one after another, the next always waiting before the
// last is handled (a catch-up), do not keep one transaction going for ever.
TEST_F(SalesFlow, RecordsThatNeverLeaveTheInputEmptyStillEndTheirTransactionsNowAndThen) {
    Send(3, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    const TServerMsg sale = handled.back();
    TIBDatabase monitor;
    testDb.Connect(monitor);
    const auto value = [&](const char* sql) { return std::stoll(CommittedColumn(monitor, sql).at(0)); };
    // Straight to the service: its socket never says it is drained.
    core->DataIn(sale);
    const std::int64_t during = value("SELECT CURRENT_TRANSACTION FROM RDB$DATABASE");
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < 2 * TSalesposterCore::kWorkSpan)
        core->DataIn(sale);
    EXPECT_GT(value("SELECT MON$OLDEST_SNAPSHOT FROM MON$DATABASE"), during);
}

// Other registers' receipts still open fill TrnLines (registers that sell
// all day before they close): a close reads its own lines, not theirs.
TEST_F(SalesFlow, AClosedReceiptReadsOnlyItsOwnStagedLines) {
    constexpr int kOthers = 20000;
    ExecSql(db, {"EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < " + std::to_string(kOthers) +
                 ") DO BEGIN "
                 "INSERT INTO TrnLines (DocSrvID, DocLine, ECR, Plu, Cena, Qty, Total, TrnCode) "
                 "VALUES (2000000 + :I / 10, MOD(:I, 10) + 1, 4 + MOD(:I / 10, 2), IIF(MOD(:I, 10) = 9, 0, 7), "
                 "1.00, 1, 1.00, IIF(MOD(:I, 10) = 9, 135, 128)); "
                 "I = I + 1; END END"});
    Send(3, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    const TRowsRead before = RowsRead(db, {"TRNLINES"});
    Send(3, ReceiptPaymentRecord({.Base = "10.00", .Amounts = {"10.00"}, .Paid = "10.00"}), COP_CLOSE);
    const TRowsRead after = RowsRead(db, {"TRNLINES"});
    const auto docs = Documents(db, 3);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].Totals[0], C("10.00"));
    EXPECT_EQ(after.Seq - before.Seq, 0);
    EXPECT_LT(after.Idx - before.Idx, 100);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM TrnLines"), kOthers) << "the others' lines stay";
}

TEST_F(SalesFlow, AHeldPercentageSurchargeIsSpreadWithItsRoundingRest) {
    for (int k = 0; k < 3; ++k)
        Send(3, SaleLine("0", "9", "0.35", "1"), COP_SALE);
    Send(3, SurchargeLine("1", "1.05", "10.00"), COP_NADBOTST);
    EXPECT_TRUE(core->State(3)->HeldPending);
    Send(3, ReceiptPaymentRecord({.Base = "1.16", .Amounts = {"1.16"}, .Paid = "1.16"}), COP_CLOSE);

    auto docs = Documents(db, 3);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].Nadbavki, C("0.11"));
    EXPECT_EQ(docs[0].Totals[0], C("1.16"));
    // Three shares of 0.035 are 0.04 each; the last line carries the rest.
    EXPECT_EQ(DocLines(db, docs[0].Id), (std::vector<TDocLine>{Line(9, "0.35", "1", "0.35", 128, 2, "0.03"),
                                                              Line(9, "0.35", "2", "0.70", 128, 2, "0.08")}));
}

TEST_F(SalesFlow, ASurchargeThatFailsHalfWayIsUndoneAndSpreadOnceByTheNextMessage) {
    for (int k = 0; k < 3; ++k)
        Send(3, SaleLine("0", "9", "0.35", "1"), COP_SALE);
    Send(3, SurchargeLine("1", "1.05", "10.00"), COP_NADBOTST);
    // The rounding rest lowers a share; refuse that once.
    ExecSql(db, {"CREATE EXCEPTION TEST_REFUSED 'refused'",
                 "CREATE TRIGGER TEST_REFUSE FOR TrnLines BEFORE UPDATE AS BEGIN "
                 "IF (NEW.NadbOtst < OLD.NadbOtst) THEN EXCEPTION TEST_REFUSED; END"});
    Send(3, SaleLine("0", "7", "2.50", "1"), COP_SALE);
    ASSERT_EQ(failures.size(), 1u);
    failures.clear();
    EXPECT_TRUE(log.Has("EXCEPTION in IPClientDataIn"));
    EXPECT_EQ(ScalarCurrency(db, "SELECT SUM(NadbOtst) FROM TrnLines WHERE Ecr = 3"), Currency());
    EXPECT_TRUE(core->State(3)->HeldPending);

    ExecSql(db, {"DROP TRIGGER TEST_REFUSE"});
    Send(3, SaleLine("0", "7", "2.50", "1"), COP_SALE);
    EXPECT_FALSE(core->State(3)->HeldPending);
    EXPECT_EQ(ScalarCurrency(db, "SELECT SUM(NadbOtst) FROM TrnLines WHERE Ecr = 3"), C("0.11"));
}

TEST_F(SalesFlow, WithoutDecimalsTheRestIsTakenFromTheSharesTheUpdateWrote) {
    // 9.9 % of 5 is 0.495: no unit on each line, one unit of 15 as the rest.
    for (int k = 0; k < 3; ++k)
        Send(4, SaleLine("0", "7", "5", "1"), COP_SALE);
    Send(4, SurchargeLine("1", "15", "9.90"), COP_NADBOTST);
    Send(4, ReceiptPaymentRecord({.Base = "16", .Amounts = {"16"}, .Paid = "16"}), COP_CLOSE);

    auto docs = Documents(db, 4);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].Nadbavki, C("1"));
    EXPECT_EQ(SumNadbOtst(DocLines(db, docs[0].Id)), C("1"));
    EXPECT_EQ(docs[0].Totals[0], C("16"));
}

TEST_F(SalesFlow, ALineSurchargeGoesOntoTheLastItemAndAMissingVatGroupOnlyLogs) {
    Send(1, SaleLine("0", "7", "5.00", "1"), COP_SALE);
    Send(1, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    Send(1, SurchargeLine("0", "10.00", "10.00"), COP_NADBOTST);
    auto staged = StagedLines(db, 1);
    ASSERT_EQ(staged.size(), 3u);
    EXPECT_EQ(staged[0].NadbOtst, Currency());
    EXPECT_EQ(staged[1].NadbOtst, C("1.00"));
    EXPECT_EQ(staged[2], Line(0, "10.00", "0.1", "1.00", 134, 0));
    EXPECT_EQ(core->State(1)->VatTotals[2], C("16.00"));

    // As after a restart in the middle of a receipt.
    core->State(1)->Vat = 0;
    Send(1, SurchargeLine("0", "10.00", "10.00"), COP_NADBOTST);
    EXPECT_TRUE(log.Has("surcharge on the last line of VAT group 0"));
    EXPECT_EQ(StagedLines(db, 1).size(), 4u);
    EXPECT_EQ(core->State(1)->DocTotal, C("17.00"));
}

TEST_F(SalesFlow, PaymentsLeftStagedAreClosedWhenTheEcrGoesOnWithANewDocument) {
    Send(2, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    const int first = LastDocSrvID();
    Send(2, ReceiptPaymentRecord({.Kind = 1, .Base = "10.00", .Paid = "4.00"}), COP_PBN);
    Send(2, ReceiptPaymentRecord({.Kind = 2, .Base = "6.00", .Paid = "5.00"}), COP_PBN);
    // A record that renews the document number without a close of this service.
    sim.QueueRequest(2, ReceiptClose("5", {}));
    Send(2, SaleLine("0", "7", "2.50", "1"), COP_SALE);
    ASSERT_NE(LastDocSrvID(), first);

    auto docs = Documents(db, 2);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].DocSrvId, first);
    EXPECT_EQ(docs[0].Totals[0], Currency()); // the total is the payments' sum, all by card
    EXPECT_EQ(docs[0].Totals[1], C("4.00"));
    EXPECT_EQ(docs[0].Totals[2], C("5.00"));
    EXPECT_EQ(DocLines(db, docs[0].Id), (std::vector<TDocLine>{Line(8, "10.00", "1", "10.00", 128, 2)}));
    EXPECT_EQ(StagedLines(db, 2), (std::vector<TDocLine>{Line(7, "2.50", "1", "2.50", 128, 2)}));
}

// The lines of a receipt whose close never reached the service become a
// document when the next receipt of the ECR closes. Nothing printed them:
// the document waits for its fiscal receipt as any other (FiscPrinted 0,
// AutoFisc 1, which the relay's automatic print selects), under the
// server's document number of its lines, and with no receipt number a
// request could name (the Z number stood there).
TEST_F(SalesFlow, LinesWhoseCloseNeverCameBecomeADocumentLeftToBePrinted) {
    Send(2, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    const int lost = LastDocSrvID();
    Send(2, SaleLine("0", "7", "2.50", "1"), COP_SALE);
    sim.QueueRequest(2, ReceiptClose("5", {})); // the document number moves on, nothing is posted
    Send(2, SaleLine("0", "20", "4.95", "1"), COP_SALE);
    ASSERT_NE(LastDocSrvID(), lost);
    Send(2, ReceiptPaymentRecord({.Kind = 0, .OperNo = "4", .Bon = "18", .Z = "1", .Base = "4.95",
                                  .Amounts = {"4.95"}, .Paid = "4.95"}),
         COP_CLOSE);

    auto docs = Documents(db, 2);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(docs[0].Bon, 18);
    const TDocHead& recovered = docs[1];
    EXPECT_EQ(recovered.DocSrvId, lost);
    EXPECT_EQ(recovered.Bon, 0);
    EXPECT_EQ(recovered.Nulirane, 1);
    EXPECT_EQ(recovered.FiscPrinted, 0);
    EXPECT_EQ(ScalarInt(db, "SELECT AutoFisc FROM DocH WHERE DocUniqID = " + std::to_string(recovered.Id)), 1);
    EXPECT_EQ(recovered.Totals[0], C("12.50"));
    EXPECT_EQ(DocLines(db, recovered.Id), (std::vector<TDocLine>{Line(7, "2.50", "1", "2.50", 128, 2),
                                                                 Line(8, "10.00", "1", "10.00", 128, 2)}));
    EXPECT_TRUE(StagedLines(db, 2).empty());
}

// Lines staged for an earlier server document, as a database restored from
// an archive made in the middle of that receipt holds them: their close was
// handed over by the server and staged after the archive, so the server
// hands it over no more, and their document was posted then. They go when
// the next receipt closes. Lines whose close was given up (its own record
// staged after them) and lines no record of the server staged (as the
// relay stages the fiscal ECR's) still become a document.
TEST_F(SalesFlow, StagedLinesOfACloseTheServerHandedOverBeforeARestoreAreNotPostedAgain) {
    struct {
        const char* name;
        std::vector<int> stagedRecordLines; // the StagedRecords rows of document 7000
        bool posted;
    } rows[] = {
        {"restored from an archive made before its close", {1, 2}, false},
        {"its close given up", {1, 2, 3}, true},
        {"staged by no record of the server", {}, true},
    };
    int bon = 30;
    for (const auto& row : rows) {
        for (int line : {1, 2})
            ExecSql(db, {"INSERT INTO TrnLines (DocSrvID, DocLine, ECR, Plu, Cena, Qty, Total, "
                         "TrnCode, TrnVAT) "
                         "VALUES (7000, " +
                         std::to_string(line) + ", 2, 8, 10.00, 1, 10.00, 128, 2)"});
        for (int line : row.stagedRecordLines)
            ExecSql(db, {"INSERT INTO StagedRecords (Ecr, DocSrvID, DocLine, Buff, Staged) VALUES "
                         "(2, 7000, " +
                         std::to_string(line) + ", 'x', CURRENT_TIMESTAMP)"});
        const std::size_t before = Documents(db, 2).size();
        Send(2, SaleLine("0", "7", "2.50", "1"), COP_SALE);
        Send(2,
             ReceiptPaymentRecord({.Bon = std::to_string(++bon),
                                   .Base = "2.50",
                                   .Amounts = {"2.50"},
                                   .Paid = "2.50"}),
             COP_CLOSE);

        const auto docs = Documents(db, 2);
        ASSERT_EQ(docs.size(), before + (row.posted ? 2 : 1)) << row.name;
        EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM DocH WHERE Ecr = 2 AND DocSrvId = 7000"),
                  row.posted ? 1 : 0)
            << row.name;
        EXPECT_TRUE(StagedLines(db, 2).empty()) << row.name;
        ExecSql(db, {"DELETE FROM DocH WHERE DocSrvId = 7000",
                     "DELETE FROM StagedRecords WHERE DocSrvID = 7000"});
    }
}

// --- Orders and bills ----------------------------------------------------------------

TEST_F(SalesFlow, TwoOrdersAndTheirBillWithASurchargeSpreadToTheCent) {
    Send(2, SaleLine("0", "7", "2.50", "1"), COP_SALE);
    Send(2, SaleLine("0", "20", "4.95", "1"), COP_SALE);
    Send(2, SaleLine("0", "7", "2.50", "1"), COP_SALE);
    Send(2, OrderRecord({.OperNo = "3", .Smetka = "12", .Masa = "4", .Z = "5", .Total = "9.95"}), COP_ORDER);
    Send(2, SaleLine("0", "9", "0.35", "3"), COP_SALE);
    Send(2, SaleLine("0", "21", "9.00", "1"), COP_SALE);
    Send(2, OrderRecord({.OperNo = "3", .Smetka = "12", .Masa = "4", .Z = "5", .Total = "10.05"}), COP_ORDER);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM OrderH WHERE Ecr = 2"), 2);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM OrderL"), 5);
    EXPECT_TRUE(Documents(db, 2).empty());

    Send(2, SurchargeLine("1", "20.00", "10.00"), COP_NADBOTST);
    Send(2, BillPaymentRecord({.Kind = 1, .OperNo = "3", .Smetka = "12", .Masa = "4", .Base = "22.00", .Paid = "10.00"}),
         COP_BILL_PAY);
    Send(2, BillPaymentRecord({.OperNo = "3", .Smetka = "12", .Masa = "4", .Bon = "8", .Z = "5", .Base = "12.00",
                               .Amounts = {"22.00"}, .Paid = "12.00"}),
         COP_BILL_CLOSE);

    auto docs = Documents(db, 2);
    ASSERT_EQ(docs.size(), 1u);
    const TDocHead& h = docs[0];
    EXPECT_EQ(h.Totals[0], C("12.00"));
    EXPECT_EQ(h.Totals[1], C("10.00"));
    EXPECT_EQ(h.Nadbavki, C("2.00"));
    EXPECT_EQ(h.Masa, 4);
    EXPECT_EQ(h.OperNo, 3);
    EXPECT_EQ(h.Bon, 8);
    // A tenth of each line, 2.01 in all; the rest goes onto the last line
    // of VAT group 2: the fish, last of the second order.
    EXPECT_EQ(DocLines(db, h.Id), (std::vector<TDocLine>{
                                      Line(7, "2.50", "1", "2.50", 128, 2, "0.25"),
                                      Line(7, "2.50", "1", "2.50", 128, 2, "0.25"),
                                      Line(9, "0.35", "3", "1.05", 128, 2, "0.11"),
                                      Line(20, "4.95", "1", "4.95", 128, 1, "0.50"),
                                      Line(21, "9.00", "1", "9.00", 128, 2, "0.89"),
                                  }));
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM OrderH"), 0);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM OrderL"), 0);
    EXPECT_TRUE(StagedLines(db, 2).empty());
}

TEST_F(SalesFlow, ABillThatMeetsALockConflictIsPostedAtALaterAttempt) {
    Send(1, SaleLine("0", "7", "2.50", "2"), COP_SALE);
    Send(1, OrderRecord({.Smetka = "3", .Masa = "2", .Total = "5.00"}), COP_ORDER);

    // Another program marks the order's lines and commits 1600 ms after the
    // bill's record is sent. A posting cannot get through before that commit,
    // so a bill that comes back posted was retried, not given up.
    constexpr auto kHeld = std::chrono::milliseconds(1600);
    std::promise<void> locked;
    std::promise<std::chrono::steady_clock::time_point> sent;
    auto sentAt = sent.get_future();
    std::thread other([&] {
        TIBDatabase peer;
        testDb.Connect(peer);
        TIBTransaction tr(peer, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("UPDATE OrderL SET OPrnObrab = 1");
        q.ExecQuery();
        locked.set_value();
        std::this_thread::sleep_until(sentAt.get() + kHeld);
        tr.Commit();
    });
    locked.get_future().wait();
    const auto start = std::chrono::steady_clock::now();
    sent.set_value(start);
    Send(1, BillPaymentRecord({.Smetka = "3", .Masa = "2", .Base = "5.00", .Amounts = {"5.00"}, .Paid = "5.00"}),
         COP_BILL_CLOSE);
    const auto waited = std::chrono::steady_clock::now() - start;
    other.join();

    EXPECT_GE(waited, kHeld);
    auto docs = Documents(db, 1);
    ASSERT_EQ(docs.size(), 1u);
    EXPECT_EQ(docs[0].Totals[0], C("5.00"));
    auto lines = DocLines(db, docs[0].Id);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(ScalarInt(db, "SELECT OPrnObrab FROM DocL"), 1); // the order line's mark goes along
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM OrderH"), 0);
}

TEST_F(SalesFlow, ANewZReportNumberTurnsTheOrdersOfOlderOnesIntoDocuments) {
    Send(3, SaleLine("0", "7", "2.50", "2"), COP_SALE);
    Send(3, OrderRecord({.OperNo = "2", .Smetka = "5", .Masa = "6", .Z = "14", .Total = "5.00"}), COP_ORDER);
    EXPECT_EQ(ScalarInt(db, "SELECT ObrabNulirane FROM Kasi WHERE LogNo = 3"), 14);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM OrderH"), 1); // its own Z report

    Send(3, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    Send(3, ReceiptPaymentRecord({.Z = "15", .Base = "10.00", .Amounts = {"10.00"}, .Paid = "10.00"}), COP_CLOSE);
    auto docs = Documents(db, 3);
    ASSERT_EQ(docs.size(), 2u);
    EXPECT_EQ(ScalarInt(db, "SELECT ObrabNulirane FROM Kasi WHERE LogNo = 3"), 15);
    EXPECT_EQ(ScalarInt(db, "SELECT NulDocUniqID FROM Kasi WHERE LogNo = 3"), docs[0].Id);
    const TDocHead& order = docs[1];
    EXPECT_EQ(order.DocSrvId, 0);
    EXPECT_EQ(order.Bon, 0);
    EXPECT_EQ(order.Nulirane, 14);
    EXPECT_EQ(order.Masa, 6);
    EXPECT_EQ(order.OperNo, 2);
    EXPECT_EQ(order.Totals[0], C("5.00"));
    EXPECT_EQ(DocLines(db, order.Id), (std::vector<TDocLine>{Line(7, "2.50", "2", "5.00", 128, 2)}));
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM OrderH"), 0);

    // The same Z number again changes nothing.
    Send(3, SaleLine("0", "7", "2.50", "1"), COP_SALE);
    Send(3, ReceiptPaymentRecord({.Z = "15", .Base = "2.50", .Amounts = {"2.50"}, .Paid = "2.50"}), COP_CLOSE);
    EXPECT_EQ(Documents(db, 3).size(), 3u);
    EXPECT_EQ(ScalarInt(db, "SELECT NulDocUniqID FROM Kasi WHERE LogNo = 3"), docs[0].Id);
}

// Each posting takes its number in the insert of its header: an order, a
// bill, a receipt and the orders a new Z report closes never leave a number
// without its row between their statements, where the export would read
// past it.
TEST_F(SalesFlow, EveryPostingTakesItsNumberInTheStatementThatInsertsItsRow) {
    TDocNumberWatch watch(testDb);
    Send(4, SaleLine("0", "7", "2.50", "1"), COP_SALE);
    Send(4, OrderRecord({.OperNo = "2", .Smetka = "5", .Masa = "1", .Z = "14", .Total = "2.50"}), COP_ORDER);
    Send(4, SaleLine("0", "8", "10.00", "1"), COP_SALE);
    Send(4, OrderRecord({.OperNo = "2", .Smetka = "6", .Masa = "2", .Z = "14", .Total = "10.00"}), COP_ORDER);
    Send(4, BillPaymentRecord({.OperNo = "2", .Smetka = "5", .Masa = "1", .Bon = "3", .Z = "14", .Base = "2.50",
                               .Amounts = {"2.50"}, .Paid = "2.50"}),
         COP_BILL_CLOSE);
    Send(4, SaleLine("0", "7", "2.50", "2"), COP_SALE);
    Send(4, ReceiptPaymentRecord({.Z = "15", .Base = "5.00", .Amounts = {"5.00"}, .Paid = "5.00"}), COP_CLOSE);
    watch.Look();

    EXPECT_EQ(Documents(db, 4).size(), 3u); // the bill, the receipt and the order of Z report 14
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM OrderH"), 0);
    EXPECT_EQ(watch.Taken(), 5);
    EXPECT_EQ(watch.Faults(), std::vector<std::string>{});
}

// --- Item requests ---------------------------------------------------------------------

TEST_F(SalesFlow, ItemRequestsAreAnsweredOrRefusedByTheItemsRules) {
    struct {
        const char* what;
        std::string request;
        const char* answer; // empty: refused
    } rows[] = {
        {"by code", ItemRequest("1", "7", "0", "1"), "1;Bread;2.50;1.000;1;1;2;0;;"},
        {"a name with ';'", ItemRequest("1", "8", "0", "1"), "1;Cheese:white;10.00;1.000;2;3;2;0;;"},
        {"by barcode", ItemRequest("7", "3800000000007", "0", "2"), "1;Bread;2.50;1.000;1;1;2;0;;"},
        {"a weight barcode", ItemRequest("7", "2800123007505", "0", "1"), "123;Ham;7.50;1.000;1;1;2;0;;"},
        {"a weight barcode twice", ItemRequest("7", "2800123007505", "0", "2"), ""},
        {"a barcode as a code, not allowed", ItemRequest("7", "12345", "0", "1"), ""},
        {"forbidden here", ItemRequest("1", "11", "0", "1"), ""},
        {"forbidden by barcode", ItemRequest("7", "3800000000011", "0", "1"), ""},
        {"disabled", ItemRequest("1", "12", "0", "1"), ""},
        {"without a price", ItemRequest("1", "13", "0", "1"), ""},
        {"unknown", ItemRequest("1", "999", "0", "1"), ""},
        {"a fraction of a whole item", ItemRequest("1", "9", "0", "1.5"), ""},
        {"whole items", ItemRequest("1", "9", "0", "2"), "1;Eggs;0.35;1.000;1;2;2;0;;"},
        {"free price from the register", ItemRequest("1", "10", "3.20", "1"), "1;Wine;3.20;1.000;3;4;1;1;;"},
        {"free price of nothing", ItemRequest("1", "10", "0", "1"), ""},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(Ask(1, row.request), row.answer) << row.what;
    }
    EXPECT_EQ(StagedLines(db, 1), (std::vector<TDocLine>{
                                      Line(7, "2.50", "1", "2.50", 4, 2),
                                      Line(8, "10.00", "1", "10.00", 4, 2),
                                      Line(7, "2.50", "2", "5.00", 4, 2),
                                      Line(123, "10.00", "0.75", "7.50", 4, 2),
                                      Line(9, "0.35", "2", "0.70", 4, 2),
                                      Line(10, "3.20", "1", "3.20", 4, 1),
                                  }));
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE Buff LIKE '%FORBID. Qty must be = 1 !'"), 1);
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log WHERE Buff LIKE '%FORBID. Must be integer QTY !'"), 1);
    EXPECT_TRUE(log.Has("Zero price"));
    EXPECT_EQ(core->State(1)->VatTotals[2], C("25.70"));
}

TEST_F(SalesFlow, BarcodesAsCodesWhenAllowedAndRequestsOfUnknownOrRefusedEcrs) {
    core->Options.Search_BAR_Q_byPlu = true;
    EXPECT_EQ(Ask(1, ItemRequest("7", "12345", "0", "1")), "1;Nuts;1.00;1.000;1;1;2;0;;");

    EXPECT_EQ(Ask(5, ItemRequest("1", "7", "0", "1")), "");
    EXPECT_TRUE(log.Has("НЕПОЗНАТА КАСА: 5, (SET: 1, TOPIC: 129, ERR: 0)"));

    const std::int64_t rows = ScalarInt(db, "SELECT COUNT(*) FROM Log");
    core->Options.AllowItemRequest = false;
    EXPECT_EQ(Ask(1, ItemRequest("1", "7", "0", "1")), "");
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM Log"), rows + 1); // only the refusal's own result
}

TEST_F(SalesFlow, SalesByCodeAndByBarcodeTakeTheDatabasePrice) {
    Send(2, SaleLine("B", "7", "0", "2"), COP_PLU_SALE);
    Send(2, SaleLine("B", "10", "4.40", "1"), COP_PLU_SALE); // a free price keeps the register's
    Send(2, SaleLine("B", "12", "1.00", "1"), COP_PLU_SALE); // disabled: nothing
    Send(2, SaleLine("F", "3800000000007", "9.99", "1"), COP_BAR_SALE);
    Send(2, SaleLine("F", "2800123012505", "0", "1"), COP_BAR_SALE); // 1.250 kg of ham
    Send(2, SaleLine("F", "4400000000000", "1.00", "1"), COP_BAR_SALE); // nothing matches
    EXPECT_EQ(StagedLines(db, 2), (std::vector<TDocLine>{
                                      Line(7, "2.50", "2", "5.00", 4, 2),
                                      Line(10, "4.40", "1", "4.40", 4, 1),
                                      Line(7, "2.50", "1", "2.50", 4, 2),
                                      Line(123, "10.00", "1.25", "12.50", 4, 2),
                                  }));
    EXPECT_EQ(core->State(2)->DocTotal, C("24.40"));
}

// --- Records no line can take ------------------------------------------------------

// A sale record that no message can carry (the server's fields would pass
// 255 bytes), or whose quantity no line can hold: given up, named whole in
// a log line, and neither posted as an empty document nor read as a
// quantity of 0; the receipt goes on with its other lines.
TEST_F(SalesFlow, ARecordNoLineCanTakeIsGivenUpWithALogLineNamingIt) {
    const struct {
        const char* name;
        std::string record;
        std::string logged;
        bool failure; // the core reports what it gave up
    } rows[] = {
        {"too long", SaleLine("0", std::string(232, '7'), "1.00", "1"),
         "Record too long for a message, given up: SET 1 COP 128 ECR 1 Length 258 Buff:100001;0;" +
             std::string(232, '7') + ";1.00;1;",
         false},
        {"quantity out of range", SaleLine("0", "8", "10.00", "99999999999999999"),
         "Record given up: its content cannot be staged. Ecr:1 Topic:128 RBuff:100001;", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::size_t before = Documents(db, 1).size();
        sim.QueueRequest(1, row.record);
        ASSERT_TRUE(WaitFor([&] { return log.Has(row.logged); })) << log.Text();
        EXPECT_EQ(failures.size(), row.failure ? 1u : 0u);
        failures.clear();
        EXPECT_TRUE(StagedLines(db, 1).empty());
        Send(1, SaleLine("0", "9", "0.35", "3"), COP_SALE);
        Send(1, ReceiptPaymentRecord({.Base = "1.05", .Amounts = {"1.05"}, .Paid = "1.05"}), COP_CLOSE);
        const auto docs = Documents(db, 1);
        ASSERT_EQ(docs.size(), before + 1);
        EXPECT_EQ(DocLines(db, docs.back().Id), (std::vector<TDocLine>{Line(9, "0.35", "3", "1.05", 128, 2)}));
    }
}

} // namespace

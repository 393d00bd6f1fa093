// The pump and the fiscal ECR's documents on the real database, with the
// server's results given by the test: the moments between two messages
// that the end-to-end runs cannot stop at.
#include "receiptrelay/ReceiptRelay.h"
#include "receiptrelay/testing/RelayWorld.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>


namespace {

using W = TRelayDatabase;

TServerMsg Msg(std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff) {
    TServerMsg m;
    m.Set = set;
    m.Cop = cop;
    m.Ecr = static_cast<std::uint8_t>(ecr);
    m.Buff = buff;
    return m;
}

class PumpOnDatabase : public ::testing::Test, protected TRelayDatabase {
protected:
    PumpOnDatabase() : TRelayDatabase(1) {}

    void Start(bool locked, bool identified = true, bool summarized = false) {
        TRelayMode mode;
        mode.KeyboardLocked = locked;
        mode.Summarized = summarized;
        mode.Summary = {kSummaryPlu, Ansi("КОНСУМАЦИЯ"), 2, 1, 1};
        mode.AutoPrint = true;
        mode.FiscalEcr = kFiscal;
        mode.FiscalModel = 1;
        mode.CommandingEcrs.Include(kCommanding);
        relay.SetMode(mode);
        relay.SetServerIdentified(identified);
        relay.Reset();
    }

    // Answers the record at the server as the server does: its Cop, the
    // result, the DocBlock and the record's Buff.
    void Result(int err, const std::string& buff) { Answer(sent.back().Cop, err, buff); }
    void Result(int err = ERR_NONE) { Result(err, sent.back().Buff); }
    // The notice that the block of the record at the server went out.
    void Notice(int err) { Answer(COP_NOTIFY, err, sent.back().Buff); }
    void Answer(int cop, int err, const std::string& buff) {
        ASSERT_FALSE(sent.empty());
        TServerMsg r;
        r.Set = SET_PRINT;
        r.Cop = static_cast<std::uint8_t>(cop);
        r.Ecr = kFiscal;
        r.Err = static_cast<std::uint8_t>(err);
        r.Name = PackDocBlock({701, static_cast<std::int32_t>(sent.size()), 100009, 0});
        r.NameLen = static_cast<std::uint8_t>(r.Name.size());
        r.Buff = buff;
        EXPECT_TRUE(current->HandleMessage(r));
        // The posted next-receipt message, as the event loop delivers it.
        while (posted && deliverPosted) {
            posted = 0;
            current->NextReceipt();
        }
    }
    // Prints every record up to the first of that Cop, which stays at the server.
    void PrintUpTo(int cop) {
        while (!sent.empty() && sent.back().Cop != cop)
            Result();
        ASSERT_FALSE(sent.empty());
    }

    // Whether a second transaction could mark the line now (no lock on it).
    bool LineFree(int doc, std::int64_t plu) {
        try {
            Exec("UPDATE DocL SET OPrnObrab = 1 WHERE DocUniqID = " + std::to_string(doc) +
                 " AND Plu = " + std::to_string(plu));
            return true;
        } catch (const EIBError& e) {
            EXPECT_TRUE(e.HasAnyCode({isc_code_deadlock, isc_code_lock_conflict, isc_code_update_conflict}))
                << e.what();
            return false;
        }
    }

    std::vector<TServerMsg> sent;
    int posted = 0;
    bool deliverPosted = true;
    TRecordPump::TSend sender = [this](std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff) {
        sent.push_back(Msg(set, cop, ecr, buff));
    };
    TRecordPump::TPostNext poster = [this] { ++posted; };
    TReceiptRelay relay{db, sender, poster};
    TReceiptRelay* current = &relay; // the relay the server's results go to
};

// Between its receipts the relay holds no transaction open: one left open
// would hold the database's oldest snapshot while nothing is sold.
TEST_F(PumpOnDatabase, BetweenReceiptsNoTransactionStaysOpen) {
    TIBDatabase monitor;
    database.Connect(monitor);
    Start(false);
    EXPECT_EQ(OpenTransactionsOf(monitor, db), 0) << "at the start";
    AddDocument(kCommanding, 5, {{15, "1.20", "2"}});
    relay.NextReceipt();
    ASSERT_FALSE(sent.empty());
    for (std::size_t before = 0; sent.size() > before && sent.size() < 50;) {
        before = sent.size();
        Result();
    }
    EXPECT_EQ(OpenTransactionsOf(monitor, db), 0) << "after a receipt";
}

// A sale counts as printed from the moment it goes out, and it and its
// document as in doubt until its result: the mark (the lines, or the whole
// document for the summary sale) is committed before it is sent, holding no
// lock, so that a stop cannot have it printed twice nor pass for printed. A
// notice that its block never reached the fiscal ECR takes the mark back; a
// result that says it was not executed sends it again at once, marked
// again, up to three times more; its result 0 ends the doubt. Refused every
// time, or with an outcome nobody knows (10), it stays in doubt with its
// document.
TEST_F(PumpOnDatabase, ASaleIsInDoubtFromBeforeItGoesOutUntilItsResultAndARefusalSendsItAgain) {
    struct {
        bool summarized;
        int notice;               // of the sale's first block; -1: none comes
        std::vector<int> results; // of the sale's sends
        bool printed;             // else left in doubt
    } rows[] = {
        {false, ERR_NONE, {ERR_NONE}, true},
        {false, ERR_NONE, {ERR_NOT_EXECUTED, ERR_NONE}, true}, // it got the block and did not print it
        {false, ERR_BAD_LINE, {ERR_NOT_EXECUTED, ERR_NONE}, true},
        {false, ERR_BAD_LINE, {ERR_NONE}, true}, // the result has the last word
        {false, -1, {ERR_SYNTAX, ERR_NONE}, true},
        {false, -1, {ERR_ECR_BUSY, ERR_NONE}, true},
        {false, -1, {ERR_NOT_EXECUTED, ERR_NOT_EXECUTED, ERR_NOT_EXECUTED, ERR_NOT_EXECUTED}, false},
        {false, ERR_TIMEOUT, {ERR_TIMEOUT}, false}, // its ACK never came: maybe printed
        {true, ERR_NONE, {ERR_NONE}, true},
        {true, ERR_NONE, {ERR_NOT_EXECUTED, ERR_NONE}, true},
        {true, ERR_BAD_LINE, {ERR_NOT_EXECUTED, ERR_NOT_EXECUTED, ERR_NOT_EXECUTED, ERR_NOT_EXECUTED}, false},
        {true, -1, {ERR_TIMEOUT}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.summarized) + " " + std::to_string(row.notice) + " " +
                     std::to_string(row.results.size()) + " " + std::to_string(row.results.back()));
        Start(false, true, row.summarized);
        const int doc = AddDocument(kCommanding, 5, {{15, "1.20", "2"}});
        relay.NextReceipt();
        PrintUpTo(COP_FP_SALE);
        const std::string buff = sent.back().Buff;
        if (!row.summarized) {
            EXPECT_EQ(buff, "15;COLA;1.20;2.000;1;2;2;;;");
        }
        // FiscPrinted, then the line's bits 1 (printed) and 2 (in doubt).
        auto state = [&] {
            return std::to_string(FiscPrinted(doc)) + " " +
                   Value("SELECT BitTST(Obrab, 1) || BitTST(Obrab, 2) FROM DocL WHERE DocUniqID = " +
                         std::to_string(doc));
        };
        const std::string inDoubt = row.summarized ? "2 00" : "2 11";
        EXPECT_EQ(state(), inDoubt); // committed while the sale is at the server
        EXPECT_TRUE(LineFree(doc, 15));
        if (row.notice >= 0) {
            Notice(row.notice);
            EXPECT_EQ(state(), row.notice == ERR_BAD_LINE ? "0 00" : inDoubt);
            ASSERT_EQ(sent.back().Cop, COP_FP_SALE); // a notice does not move the pump
        }
        for (std::size_t i = 0; i + 1 < row.results.size(); ++i) {
            const std::size_t before = sent.size();
            Result(row.results[i]);
            ASSERT_EQ(sent.size(), before + 1);
            EXPECT_EQ(sent.back().Cop, COP_FP_SALE); // the same sale again, marked again
            EXPECT_EQ(sent.back().Buff, buff);
            EXPECT_EQ(state(), inDoubt);
        }
        Result(row.results.back());
        // Printed: the detailed document is marked at the end of its receipt.
        EXPECT_EQ(state(), !row.printed ? inDoubt : row.summarized ? "1 00" : "0 10");
        EXPECT_EQ(StagedLines().size(), row.printed ? 1u : 0u);
        while (relay.Pump().Busy())
            Result();
        EXPECT_EQ(FiscPrinted(doc), row.printed ? 1 : kFiscInDoubt);
        const std::vector<TSaleInDoubt> doubts = relay.Docs().SalesInDoubt();
        EXPECT_EQ(doubts.size(), row.printed ? 0u : 1u);
        for (const TSaleInDoubt& d : doubts)
            EXPECT_TRUE(relay.Docs().SettleInDoubt(d, true));
        Exec("UPDATE DocH SET AutoFisc = 0"); // the next row's document comes next
        Exec("DELETE FROM TrnLines");
    }
}

// A stop asked for in the middle of a receipt waits for that receipt's
// end, not for the next one's: the receipt is printed whole and its
// document marked, then the pump stops with the next receipt unsent, and
// what is composed meanwhile is left for the next run.
TEST_F(PumpOnDatabase, AStopAskedForWaitsForTheReceiptUnderWayAndNotForTheNext) {
    Start(false);
    const int first = AddDocument(kCommanding, 5, {{15, "1.20", "1"}, {16, "0.80", "1"}});
    const int second = AddDocument(kCommanding, 6, {{17, "13.13", "1"}});
    deliverPosted = false;
    relay.NextReceipt();
    PrintUpTo(COP_FP_SALE);
    int stops = 0;
    relay.Pump().FinishReceipt([&] { ++stops; });
    Result(); // the first sale; the second one goes out
    ASSERT_EQ(sent.back().Cop, COP_FP_SALE);
    const std::size_t queued = relay.Pump().Queued();
    relay.Pump().Append({{"P;NOTICE;", 0}}); // left out: the pump finishes its receipt
    EXPECT_EQ(relay.Pump().Queued(), queued);
    posted = 0;
    while (stops == 0 && relay.Pump().Busy())
        Result();
    EXPECT_EQ(stops, 1);
    EXPECT_FALSE(relay.Pump().Busy());
    EXPECT_EQ(posted, 0); // no next receipt is asked for
    EXPECT_EQ(FiscPrinted(first), 1);
    EXPECT_EQ(FiscPrinted(second), 0);
    for (const TServerMsg& m : sent)
        EXPECT_EQ(m.Buff.find("WINE"), std::string::npos) << m.Buff;
    // Idle, a stop waits for nothing.
    relay.Pump().FinishReceipt([&] { ++stops; });
    EXPECT_EQ(stops, 2);
}

TEST_F(PumpOnDatabase, ItemCodesFromAThousandMillionGoOutAsOne) {
    Exec("INSERT INTO Nomen (PluCod, Ime) VALUES (999999999, 'BIG')");
    Exec("INSERT INTO Nomen (PluCod, Ime) VALUES (1000000000, 'BIGGER')");
    Start(false);
    AddDocument(kCommanding, 5, {{999999999, "1.00", "1"}, {1000000000, "2.00", "1"}});
    relay.NextReceipt();
    PrintUpTo(COP_FP_SALE);
    EXPECT_EQ(sent.back().Buff, "999999999;BIG;1.00;1.000;1;2;2;;;");
    Result();
    EXPECT_EQ(sent.back().Buff, "1;BIGGER;2.00;1.000;1;2;2;;;");
    Result();
    // The staged line keeps the real item code.
    EXPECT_EQ(StagedLines(), (std::vector<std::string>{"999999999 1 1 1 4", "1000000000 2 1 2 4"}));
}

// A locked keyboard sells the surcharge as item 0 after the sales, and only
// when one of them was printed: alone it would be money for nothing.
TEST_F(PumpOnDatabase, ASurchargeIsSoldOnlyWithAPrintedSaleOfItsReceipt) {
    struct {
        int first, second;
        bool sold;
        const char* nadbavki; // of the receipt's fiscal document
    } rows[] = {
        {ERR_TIMEOUT, ERR_TIMEOUT, false, "0"}, // neither known printed
        {ERR_TIMEOUT, ERR_NONE, true, "0.5"},   // 0.50 on the 0.80 printed
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.second);
        Start(true);
        const int doc = AddDocument(kCommanding, 5, {{15, "1.20", "1"}, {16, "0.80", "1"}}, "0.50");
        relay.NextReceipt();
        PrintUpTo(COP_FP_SALE);
        Result(row.first);
        ASSERT_EQ(sent.back().Cop, COP_FP_SALE);
        Result(row.second);
        if (row.sold) {
            ASSERT_EQ(sent.back().Cop, COP_FP_SALE);
            EXPECT_EQ(sent.back().Buff, "0;" + Ansi("Надбавки") + ";0.50;1.000;1;1;2;;;");
            Result();
        }
        EXPECT_EQ(sent.back().Cop, COP_FP_TOTAL);
        Result();
        EXPECT_FALSE(relay.Pump().Busy());
        EXPECT_EQ(FiscPrinted(doc), kFiscInDoubt);
        EXPECT_EQ(FiscalDocument(doc), (std::vector<std::string>{std::string("9 100009 0 -1 0 1 ") + row.nadbavki}));
        EXPECT_TRUE(StagedLines().empty());
        for (const TSaleInDoubt& d : relay.Docs().SalesInDoubt())
            EXPECT_TRUE(relay.Docs().SettleInDoubt(d, true));
        Exec("UPDATE DocH SET AutoFisc = 0"); // the next row's document comes next
    }
}

TEST_F(PumpOnDatabase, AServerThatDidNotNameItselfGetsTheOlderRecords) {
    Start(false, false);
    const int doc = AddDocument(kCommanding, 5, {{15, "1.20", "1"}}, "0.12");
    relay.NextReceipt();
    PrintUpTo(COP_FP_SALE);
    EXPECT_EQ(sent.back().Buff, "15;COLA;1.20;1.000;1;2;2;");
    Result();
    EXPECT_EQ(sent.back().Buff, "4;;"); // T
    Result();
    EXPECT_EQ(sent.back().Buff, "0;10.00;"); // C
    Result();
    ASSERT_EQ(sent.back().Cop, COP_FP_N);
    // Its N result ends with two fields of its own, cut off before reading.
    Result(ERR_NONE, "100009;4;1;7;41;0;0;3;12;13;");
    EXPECT_EQ(relay.Pump().ReceiptZeroing(), 3);
    EXPECT_EQ(relay.Pump().ReceiptOperNo(), 7);
    Result(); // T
    EXPECT_FALSE(relay.Pump().Busy());
    EXPECT_EQ(FiscalDocument(doc), (std::vector<std::string>{"9 100009 3 7 41 1 0.12"}));
    // A request with fewer fields has no zeroing number once they are cut.
    Start(false, false);
    AddDocument(kCommanding, 6, {{15, "1.20", "1"}});
    relay.NextReceipt();
    PrintUpTo(COP_FP_N);
    Result(ERR_NONE, "100009;5;1;8;42;0;0;12;13;");
    EXPECT_EQ(relay.Pump().ReceiptBon(), 41);
}

TEST_F(PumpOnDatabase, OnlyTheResultOfTheRecordAtTheServerMovesThePump) {
    Start(false);
    AddDocument(kCommanding, 5, {{15, "1.20", "1"}});
    relay.NextReceipt();
    ASSERT_EQ(sent.size(), 1u);
    TServerMsg other;
    other.Set = SET_PRINT;
    other.Ecr = kFiscal;
    for (int cop : {int{COP_NOTIFY}, int{COP_FP_SALE}, int{COP_REQ}}) {
        other.Cop = static_cast<std::uint8_t>(cop);
        relay.HandleMessage(other);
    }
    other.Cop = COP_FP_TEXT;
    other.Ecr = kCommanding; // another ECR's
    relay.HandleMessage(other);
    EXPECT_EQ(sent.size(), 1u);
    Result();
    EXPECT_EQ(sent.size(), 2u);
}

// --- The fiscal ECR's documents -----------------------------------------------------

TEST_F(PumpOnDatabase, AReceiptWhoseDocumentFailedHoldsBackTheNextReceiptsLines) {
    TRelayDocs docs(db);
    TFiscalDocs fiscal(db, docs.StagingQuery());
    auto line = [](std::int64_t plu, const char* cena) {
        return TStagedLine{kFiscal, true, 0, 0, plu, *Currency::Parse(cena), Currency::FromUnits(1), 4, 2};
    };
    fiscal.Stage(line(15, "1.20"));
    fiscal.Stage(line(16, "0.80"));
    EXPECT_EQ(StagedLines().size(), 2u);
    {
        // The sales posting service holds a staged line of the ECR.
        TIBTransaction other(db, kTpbReadCommitted);
        other.StartTransaction();
        TIBSQL q(other);
        q.SetSQL("UPDATE TrnLines SET DocLine = 1 WHERE Ecr = 9 AND Plu = 15");
        q.ExecQuery();
        fiscal.CloseReceipt({-501, kFiscal, 100009, 3, 7, 41});
        EXPECT_EQ(fiscal.WaitingDocs(), 1u);
        fiscal.Stage(line(17, "13.13")); // the next receipt's line waits
        EXPECT_EQ(fiscal.WaitingLines(), 1u);
        EXPECT_EQ(StagedLines().size(), 2u);
        other.Rollback();
    }
    fiscal.Stage(line(15, "1.50"));
    EXPECT_EQ(fiscal.WaitingDocs(), 0u);
    EXPECT_EQ(fiscal.WaitingLines(), 0u);
    fiscal.CloseReceipt({-502, kFiscal, 100009, 3, 7, 42});
    EXPECT_EQ(FiscalLines(501), (std::vector<std::string>{"15 1.2 1 1.2", "16 0.8 1 0.8"}));
    EXPECT_EQ(FiscalLines(502), (std::vector<std::string>{"15 1.5 1 1.5", "17 13.13 1 13.13"}));
    EXPECT_TRUE(StagedLines().empty());
}

// --- The receipt journal -------------------------------------------------------------

// A stop while a receipt prints, and the next start on the same journal: a
// relay made anew, as after a kill (nothing of the first one's memory).
class PumpAfterAStop : public PumpOnDatabase {
protected:
    void StartKept() {
        relay.SetKeepFile(journal);
        Start(false);
    }
    // The relay of the next start takes up what the journal holds.
    void Restart() {
        after.emplace(db, sender, poster);
        after->SetMode(relay.Mode());
        after->SetServerIdentified(true);
        after->SetKeepFile(journal);
        after->Reset();
        current = &*after;
        deliverPosted = true;
        afterFrom = sent.size();
        after->Resume();
        Deliver();
    }
    // The next start, the server answering every record it sends.
    void RestartAndPrintAll() {
        Restart();
        while (after->Pump().Busy())
            Result();
        Deliver();
    }
    void Deliver() {
        while (posted) {
            posted = 0;
            current->NextReceipt();
        }
    }
    // As if the stop came after the confirmed lines were kept and before
    // they were staged.
    void LoseStagedLines() {
        Exec("DELETE FROM TrnLines");
        std::string kept, line;
        std::istringstream lines(ReadFileBytes(journal));
        while (std::getline(lines, line))
            if (line.rfind("S\t", 0) != 0) kept += line + "\n";
        WriteFileBytes(journal, kept);
    }
    // The Cops sent since the restart.
    std::vector<int> SentAfter() const {
        std::vector<int> cops;
        for (std::size_t i = afterFrom; i < sent.size(); ++i)
            cops.push_back(sent[i].Cop);
        return cops;
    }

    std::string journal = dir.File("receiptrelay.jnl");
    std::optional<TReceiptRelay> after;
    std::size_t afterFrom = 0;
};

// The receipt of three sales and a discount, stopped with a given record at
// the server (or with its end not yet marked): the next start ends it with
// what is left of it from its header on, all but a record that may have
// printed, and makes its fiscal document once, of the lines the fiscal ECR
// confirmed; its document counts as printed only when the receipt could be
// ended whole.
TEST_F(PumpAfterAStop, TheNextStartEndsTheReceiptAndPostsEachConfirmedLineOnce) {
    struct {
        const char* name;
        int cop;            // the record at the server at the stop
        const char* buff;   // and the start of its Buff; "" with cop 0: after the closing total's result
        bool loseStaged;    // the stop came before the confirmed lines were staged
        std::vector<int> resent;
        int fiscPrinted;
        std::vector<std::string> fiscalLines;
        const char* nadbavki;
    } rows[] = {
        // A header line that may have printed is not printed again.
        {"first header line at the server", COP_FP_TEXT, "...", false,
         {COP_FP_TEXT, COP_FP_TEXT, COP_FP_TEXT, COP_FP_TEXT, COP_FP_TEXT, COP_FP_SALE, COP_FP_SALE, COP_FP_SALE,
          COP_FP_TOTAL, COP_FP_PERCENT, COP_FP_N, COP_FP_TOTAL},
         1, {"15 1.2 1 1.2", "16 0.8 1 0.8", "17 2 1 2"}, "-0.4"},
        {"third header line at the server", COP_FP_TEXT, "POS:", false,
         {COP_FP_TEXT, COP_FP_TEXT, COP_FP_TEXT, COP_FP_SALE, COP_FP_SALE, COP_FP_SALE, COP_FP_TOTAL, COP_FP_PERCENT,
          COP_FP_N, COP_FP_TOTAL},
         1, {"15 1.2 1 1.2", "16 0.8 1 0.8", "17 2 1 2"}, "-0.4"},
        {"first sale at the server", COP_FP_SALE, "15;", false,
         {COP_FP_SALE, COP_FP_SALE, COP_FP_TOTAL, COP_FP_PERCENT, COP_FP_N, COP_FP_TOTAL}, 2,
         {"16 0.8 1 0.8", "17 2 1 2"}, "-0.28"},
        {"second sale at the server", COP_FP_SALE, "16;", false,
         {COP_FP_SALE, COP_FP_TOTAL, COP_FP_PERCENT, COP_FP_N, COP_FP_TOTAL}, 2,
         {"15 1.2 1 1.2", "17 2 1 2"}, "-0.32"},
        {"lines confirmed, not staged", COP_FP_SALE, "17;", true,
         {COP_FP_TOTAL, COP_FP_PERCENT, COP_FP_N, COP_FP_TOTAL}, 2, {"15 1.2 1 1.2", "16 0.8 1 0.8"}, "-0.2"},
        {"discount at the server", COP_FP_PERCENT, "1;", false, {COP_FP_N, COP_FP_TOTAL}, 2,
         {"15 1.2 1 1.2", "16 0.8 1 0.8", "17 2 1 2"}, "0"},
        {"closing total at the server", COP_FP_TOTAL, "0;", false, {COP_FP_TOTAL}, 1,
         {"15 1.2 1 1.2", "16 0.8 1 0.8", "17 2 1 2"}, "-0.4"},
        {"closing total printed, end not marked", 0, "", true, {}, 1,
         {"15 1.2 1 1.2", "16 0.8 1 0.8", "17 2 1 2"}, "-0.4"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StartKept();
        const int doc = AddDocument(kCommanding, 5, {{15, "1.20", "1"}, {16, "0.80", "1"}, {17, "2.00", "1"}}, "-0.40");
        relay.NextReceipt();
        if (row.cop == 0) {
            deliverPosted = false; // the end is marked once the next composition asked
            PrintUpTo(COP_FP_N);
            Result();
            ASSERT_EQ(sent.back().Buff, "0;;;;;");
            Result();
            ASSERT_FALSE(relay.Pump().Busy());
        } else {
            while (!(sent.back().Cop == row.cop && sent.back().Buff.rfind(row.buff, 0) == 0))
                Result();
        }
        if (row.loseStaged) LoseStagedLines();
        RestartAndPrintAll();
        EXPECT_EQ(SentAfter(), row.resent);
        EXPECT_EQ(FiscPrinted(doc), row.fiscPrinted);
        EXPECT_EQ(FiscalLines(doc), row.fiscalLines);
        const std::vector<std::string> fiscal = FiscalDocument(doc);
        ASSERT_EQ(fiscal.size(), 1u);
        EXPECT_EQ(fiscal[0].substr(fiscal[0].rfind(' ') + 1), row.nadbavki) << fiscal[0];
        EXPECT_TRUE(StagedLines().empty());
        // Nothing is left for a start after this one.
        EXPECT_TRUE(TReceiptKeep(journal).Load().empty());
        // The next document prints in a receipt of its own.
        const std::size_t before = sent.size();
        const int next = AddDocument(kCommanding, 6, {{15, "1.20", "1"}});
        after->NextReceipt();
        while (after->Pump().Busy())
            Result();
        Deliver();
        EXPECT_GT(sent.size(), before);
        EXPECT_EQ(FiscalLines(next), (std::vector<std::string>{"15 1.2 1 1.2"}));
        Exec("UPDATE DocH SET AutoFisc = 0"); // the next row's document comes next
        Exec("DELETE FROM TrnLines");
        current = &relay;
        after.reset();
    }
}

// A stop again while the receipt is being ended: the next start ends it
// from there, and the document stays in doubt for the record the first
// start left out.
TEST_F(PumpAfterAStop, ASecondStopWhileTheReceiptIsEndedKeepsItsDoubt) {
    StartKept();
    const int doc = AddDocument(kCommanding, 5, {{15, "1.20", "1"}}, "-0.12");
    relay.NextReceipt();
    PrintUpTo(COP_FP_PERCENT);
    Restart();
    ASSERT_EQ(SentAfter(), std::vector<int>{COP_FP_N});
    RestartAndPrintAll(); // stopped again with the N at the server
    EXPECT_EQ(SentAfter(), (std::vector<int>{COP_FP_N, COP_FP_TOTAL}));
    EXPECT_EQ(FiscPrinted(doc), 2);
    // No sale of it is in doubt: the operator is shown the whole document.
    ASSERT_TRUE(after->ReadSalesInDoubt(false));
    ASSERT_EQ(after->SalesInDoubt().size(), 1u);
    EXPECT_FALSE(after->SalesInDoubt()[0].Line);
    EXPECT_EQ(FiscalLines(doc), std::vector<std::string>{"15 1.2 1 1.2"});
    EXPECT_EQ(FiscalDocument(doc).size(), 1u);
    EXPECT_TRUE(TReceiptKeep(journal).Load().empty());
}

// The other receipts a stop can cut: a locked keyboard sells the
// surcharge as item 0 and closes with the total alone; a summarized receipt
// has one sale. What may have printed stays out, the rest goes out.
TEST_F(PumpAfterAStop, ReceiptsOfALockedKeyboardAndSummarizedOnesAreEndedToo) {
    struct {
        const char* name;
        bool locked, summarized;
        const char* buff; // the start of the Buff of the record at the server at the stop
        std::vector<int> resent;
        int fiscPrinted;
        std::vector<std::string> fiscalLines;
    } rows[] = {
        {"locked, second sale at the server", true, false, "16;", {COP_FP_SALE, COP_FP_TOTAL}, 2, {"15 1.2 1 1.2"}},
        {"locked, surcharge at the server", true, false, "0;", {COP_FP_TOTAL}, 2,
         {"15 1.2 1 1.2", "16 0.8 1 0.8"}},
        {"summarized, its sale at the server", false, true, "1;", {COP_FP_TOTAL, COP_FP_N, COP_FP_TOTAL}, 2, {}},
        {"summarized, closing total at the server", false, true, "0;;", {COP_FP_TOTAL}, 1, {"999999999999 2 1 2"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        relay.SetKeepFile(journal);
        Start(row.locked, true, row.summarized);
        const int doc = AddDocument(kCommanding, 5, {{15, "1.20", "1"}, {16, "0.80", "1"}},
                                    row.locked ? "0.50" : "0");
        relay.NextReceipt();
        PrintUpTo(row.locked || row.summarized ? COP_FP_SALE : COP_FP_TOTAL);
        while (sent.back().Buff.rfind(row.buff, 0) != 0)
            Result();
        RestartAndPrintAll();
        EXPECT_EQ(SentAfter(), row.resent);
        EXPECT_EQ(FiscPrinted(doc), row.fiscPrinted);
        if (!row.fiscalLines.empty()) {
            EXPECT_EQ(FiscalLines(doc), row.fiscalLines);
        }
        EXPECT_TRUE(StagedLines().empty());
        EXPECT_TRUE(TReceiptKeep(journal).Load().empty());
        Exec("UPDATE DocH SET AutoFisc = 0");
        Exec("DELETE FROM TrnLines");
        current = &relay;
        after.reset();
    }
}

// --- Start checks ------------------------------------------------------------------

TEST_F(PumpOnDatabase, TheStartChecksOfTheFiscalEcrAndTheSummaryItem) {
    Exec("INSERT INTO Kasi (LogNo, Model, DecPoint) VALUES (20, 11, 2)");
    Exec("INSERT INTO Kasi (LogNo, Model, DecPoint) VALUES (21, 6, 0)");
    struct {
        int ecr;
        int reason;
        int model, decPoint;
        bool locked;
    } rows[] = {
        {0, 4, 0, 2, false}, {9, 0, 1, 2, false}, {33, 11, 0, 2, false}, {20, 10, 0, 2, false},
        {21, 0, 6, 0, true},  {3, 0, 2, 2, false},
    };
    for (const auto& row : rows) {
        TFiscalEcrInfo info;
        EXPECT_EQ(ReadFiscalEcr(db, row.ecr, info), row.reason) << row.ecr;
        EXPECT_EQ(info.Model, row.model) << row.ecr;
        EXPECT_EQ(info.DecPoint, row.decPoint) << row.ecr;
        EXPECT_EQ(IsKeyBoardLocked(db, row.ecr), row.locked) << row.ecr;
    }
    TSummaryItem item;
    EXPECT_EQ(ReadSummaryItem(db, 77, item), 14);
    EXPECT_EQ(ReadSummaryItem(db, kSummaryPlu, item), 0);
    EXPECT_EQ(item.Name, Ansi("КОНСУМАЦИЯ"));
    EXPECT_EQ(item.Stn, 1);
    EXPECT_EQ(item.Vat, 2);
    db.Close();
    EXPECT_EQ(ReadSummaryItem(db, kSummaryPlu, item), 12);
    TFiscalEcrInfo info;
    EXPECT_EQ(ReadFiscalEcr(db, 9, info), 12);
    EXPECT_FALSE(IsKeyBoardLocked(db, 3));
}

} // namespace

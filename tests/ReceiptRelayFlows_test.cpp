// The relay end to end: the composition, the pump and the marking against
// the real ECR server, with the simulator playing the fiscal ECR and the
// commanding ECRs, on a fresh database per test. Each run checks what the
// documents' lines and headers carry afterwards (Obrab, FiscPrinted), the
// fiscal ECR's staged lines and documents, Kasi and what the register
// printed.
#include "common/AddTrnLinesToDoc.h"
#include "receiptrelay/testing/RelayClient.h"
#include "receiptrelay/testing/RelayWorld.h"
#include "tools/ecrsim/EcrRequests.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using W = TRelayWorld;

// The relay of a test, its start done.
class TStartedRelay : public TRelayClient {
public:
    TStartedRelay(TRelayWorld& world, const TRelayMode& mode) : TRelayClient(world.db, world.engine.TcpPort(), mode) {
        EXPECT_TRUE(Start());
    }
};


// Keyboard locked, on request, detailed: the commanding ECR asks for its
// receipt, the fiscal ECR (asking "5" and "6") prints it, and the printed
// receipt becomes a document of the fiscal ECR.
TEST(RelayFlows, ALockedKeyboardPrintsARequestedReceiptAndMakesItsDocument) {
    TRelayWorld world(3);
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::SellPrint);
    // Two unprinted documents with receipt 12: the older one goes first.
    const int doc = world.AddDocument(W::kCommanding, 12, {{15, "1.20", "2"}, {16, "0.80", "1"}, {15, "1.20", "3"}});
    const int later = world.AddDocument(W::kCommanding, 12, {{17, "13.13", "1"}});
    TStartedRelay rr(world, W::Mode(true, false, false));

    world.sim.QueueRequest(W::kCommanding, OrderRequest("1203"));
    ASSERT_TRUE(WaitFor([&] { return !world.Answers(W::kCommanding).empty(); }));
    EXPECT_EQ(world.Answers(W::kCommanding)[0], W::Printed(Ansi("ПЕЧАТ...; ; ; ; ;")));
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(doc) == 1; }, 20000));
    ASSERT_TRUE(rr.WaitIdle());

    EXPECT_EQ(world.Journal(), W::Join({W::Header(12, 3, "BAR"),
                                     {"L 15;COLA;1.20;5.000;1;2;2;;;", "L 16;TEA;0.80;1.000;2;3;2;;;",
                                      std::string("E ") + kFPSellTotalText}}));
    EXPECT_EQ(world.LineMarks(doc), (std::vector<std::string>{"15 1.2 1", "15 1.2 1", "16 0.8 1"}));
    EXPECT_EQ(world.FiscPrinted(later), 0);
    // Operator -1, receipt 0, zeroing 0: a locked keyboard reports no N.
    EXPECT_EQ(world.FiscalDocument(doc), (std::vector<std::string>{"9 100009 0 -1 0 1 0"}));
    EXPECT_EQ(world.FiscalLines(doc),
              (std::vector<std::string>{"15 1.2 5 6", "16 0.8 1 0.8"}));
    EXPECT_TRUE(world.StagedLines().empty());
    EXPECT_EQ(world.Value("SELECT ObrabNulirane FROM Kasi WHERE LogNo = 9"), "");

    // The next request prints the other one; a third finds nothing.
    world.sim.QueueRequest(W::kCommanding, OrderRequest("1203"));
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(later) == 1; }, 20000));
    ASSERT_TRUE(rr.WaitIdle());
    world.sim.QueueRequest(W::kCommanding, OrderRequest("1203"));
    ASSERT_TRUE(WaitFor([&] { return world.Answers(W::kCommanding).size() == 3; }));
    EXPECT_EQ(world.Answers(W::kCommanding)[2],
              W::Printed("..................;" + Ansi("БЕЛЕЖКАТА;@Н@Е Е НАМЕРЕНА;") + "..................;;"));
    EXPECT_EQ(world.FiscalLines(later), (std::vector<std::string>{"17 13.13 1 13.13"}));
}

// Keyboard active, automatic, detailed: the waiting documents of the
// commanding ECRs print one after the other, each closed with the N record
// whose receipt numbers go into the fiscal ECR's document and into Kasi.
TEST(RelayFlows, AnActiveKeyboardPrintsTheWaitingDocumentsOneAfterTheOther) {
    TRelayWorld world(1);
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::Rec);
    world.sim.SetAskFields(W::kFiscal, {7, 41, 3});
    const int first = world.AddDocument(W::kCommanding, 5, {{15, "1.20", "5"}, {16, "0.80", "5"}}, "2.00");
    const int second = world.AddDocument(W::kOtherCommanding, 6, {{17, "13.13", "1"}});
    const int manual = world.AddDocument(W::kCommanding, 7, {{15, "1.20", "1"}}, "0", 0);
    TStartedRelay rr(world, W::Mode(false, true, false));
    rr.relay.NextReceipt(); // the start posts it
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(second) == 1; }, 30000));
    ASSERT_TRUE(rr.WaitIdle());

    EXPECT_EQ(world.Journal(),
              W::Join({W::Header(5, 3, "BAR"),
                    {"L 15;COLA;1.20;5.000;1;2;2;;;", "L 16;TEA;0.80;5.000;2;3;2;;;", "E 4;;;;;",
                     "C 0;20.00;;;;", "H ;;;;;", "E 0;;;;;"},
                    W::Header(6, 4, "TERRACE"),
                    {"L 17;WINE;13.13;1.000;1;4;2;;;", "E 4;;;;;", "H ;;;;;", "E 0;;;;;"}}));
    EXPECT_EQ(world.FiscPrinted(first), 1);
    EXPECT_EQ(world.FiscPrinted(manual), 0);
    EXPECT_EQ(world.LineMarks(first), (std::vector<std::string>{"15 1.2 1", "16 0.8 1"}));
    // The percentage comes back as the surcharge of the fiscal document.
    EXPECT_EQ(world.FiscalDocument(first), (std::vector<std::string>{"9 100009 3 7 41 1 2"}));
    EXPECT_EQ(world.FiscalLines(first), (std::vector<std::string>{"15 1.2 5 6", "16 0.8 5 4"}));
    EXPECT_EQ(world.FiscalDocument(second), (std::vector<std::string>{"9 100009 3 7 42 1 0"}));
    EXPECT_TRUE(world.StagedLines().empty());
    EXPECT_EQ(world.Value("SELECT ObrabNulirane FROM Kasi WHERE LogNo = 9"), "3");
    EXPECT_EQ(world.Value("SELECT COUNT(*) FROM Kasi WHERE NulDocUniqID IS NOT NULL"), "1");

    // A register that asks "5" and "6" cannot give the N record its numbers
    // (result 5, an empty Buff): the last receipt's numbers stay, Kasi too.
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::SellPrint);
    world.sim.SetAskFields(W::kFiscal, {8, 90, 4});
    const int third = world.AddDocument(W::kCommanding, 8, {{17, "13.13", "2"}});
    rr.relay.NextReceipt();
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(third) == 1; }, 30000));
    ASSERT_TRUE(rr.WaitIdle());
    EXPECT_EQ(world.FiscalDocument(third), (std::vector<std::string>{"9 100009 3 7 42 1 0"}));
    EXPECT_EQ(world.Value("SELECT ObrabNulirane FROM Kasi WHERE LogNo = 9"), "3");
    EXPECT_EQ(rr.relay.Pump().ReceiptBon(), 42);
}

// Lines staged for a receipt whose close never reached the sales posting
// service are posted as a document left to be printed: the automatic print
// prints it like any other, though it has no receipt number.
TEST(RelayFlows, ADocumentOfRecoveredLinesIsPrintedAutomatically) {
    TRelayWorld world(1);
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::Rec);
    for (const char* line : {"15, 1.20, 2, 2.40", "16, 0.80, 1, 0.80"})
        world.Exec(std::string("INSERT INTO TrnLines (DocSrvID, DocLine, Ecr, Plu, Cena, Qty, Total, TrnCode, "
                               "NadbOtst, TrnVAT) VALUES (710, 1, ") +
                   std::to_string(W::kCommanding) + ", " + line + ", 128, 0, 2)");
    const int doc = static_cast<int>(
        AddTrnLinesToDoc(world.db, 710, W::kCommanding, 100000, 1, 0, 0, TTrnDocTrace::Brief, TTrnDocPrint::ToPrint));
    EXPECT_EQ(world.FiscPrinted(doc), 0);
    TStartedRelay rr(world, W::Mode(false, true, false));
    rr.relay.NextReceipt();
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(doc) == 1; }, 30000));
    ASSERT_TRUE(rr.WaitIdle());
    std::vector<std::string> sales;
    for (const std::string& record : world.Journal())
        if (record.rfind("L ", 0) == 0) sales.push_back(record);
    EXPECT_EQ(sales, (std::vector<std::string>{"L 15;COLA;1.20;2.000;1;2;2;;;", "L 16;TEA;0.80;1.000;2;3;2;;;"}));
    EXPECT_EQ(world.LineMarks(doc), (std::vector<std::string>{"15 1.2 1", "16 0.8 1"}));
}

// Keyboard active, on request, summarized: the fiscal ECR asks itself; the
// summary sale goes into its own open receipt, which its operator closes,
// so the confirmed lines stay staged for the sales posting service.
TEST(RelayFlows, AnActiveKeyboardAsksItselfAndGetsASummarySaleInItsOwnReceipt) {
    TRelayWorld world(1);
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::Rec);
    const int doc = world.AddDocument(W::kCommanding, 5, {{15, "1.20", "5"}, {16, "0.80", "5"}}, "2.00");
    TStartedRelay rr(world, W::Mode(false, false, true));

    world.sim.QueueRequest(W::kFiscal, OrderRequest("503"));
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(doc) == 1; }, 20000));
    ASSERT_TRUE(rr.WaitIdle());
    EXPECT_EQ(world.Answers(W::kFiscal)[0], "?;;;;;");
    EXPECT_EQ(world.Journal(),
              W::Join({W::Header(5, 3, "BAR"),
                    {"L 1;" + W::Printed(Ansi("КОНСУМАЦИЯ")) + ";10.00;1.000;1;1;2;;;", "E 4;;;;;",
                     "C 0;20.00;;;;", "E 4;;;;;", "F ;;;;;"}}));
    EXPECT_EQ(world.LineMarks(doc), (std::vector<std::string>{"15 1.2 0", "16 0.8 0"}));
    EXPECT_TRUE(world.FiscalDocument(doc).empty());
    EXPECT_EQ(world.StagedLines(),
              (std::vector<std::string>{"999999999999 10 1 10 4", "0 10 0.2 2 134"}));

    // What cannot be served prints a notice on the asking fiscal ECR.
    const std::size_t printed = world.Journal().size();
    world.sim.QueueRequest(W::kFiscal, OrderRequest("12"));
    ASSERT_TRUE(WaitFor([&] { return world.Journal().size() >= printed + 6; }, 20000));
    world.sim.QueueRequest(W::kFiscal, OrderRequest("503")); // printed already
    ASSERT_TRUE(WaitFor([&] { return world.Journal().size() >= printed + 12; }, 20000));
    ASSERT_TRUE(rr.WaitIdle());
    const auto journal = world.Journal();
    EXPECT_EQ(std::vector<std::string>(journal.begin() + static_cast<long>(printed), journal.end()),
              (std::vector<std::string>{
                  "X ..................;;;;;", "X " + W::Printed(Ansi("НЕВАЛИДНА")) + ";;;;;",
                  "X " + W::Printed(Ansi("БЕЛЕЖКА")) + ";;;;;", "X ..................;;;;;", "E 0;;;;;",
                  "F ;;;;;", "X ..................;;;;;", "X " + W::Printed(Ansi("БЕЛЕЖКАТА")) + ";;;;;",
                  "X " + W::Printed(Ansi("@Н@Е Е НАМЕРЕНА")) + ";;;;;", "X ..................;;;;;",
                  "E 0;;;;;", "F ;;;;;"}));
    const auto answers = world.Answers(W::kFiscal);
    EXPECT_EQ(std::count(answers.begin(), answers.end(), "?;;;;;"), 3);
}

// A fiscal ECR that refuses one price of an item every time: that sale goes
// out four times in its own receipt, which then ends without it; exactly
// those lines wait in doubt, with their document, for the operator; the
// refusal holds no lock and the next document does not wait for the
// refused one. Settled as not printed, a request prints what is left
// without the surcharge, which the first receipt sold whole.
TEST(RelayFlows, ASaleRefusedEveryTimeLeavesExactlyItsLinesInDoubtAndHoldsNobodyUp) {
    TRelayWorld world(3);
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::SellPrint);
    world.sim.AddRefusal(W::kFiscal, "1.50");
    world.Exec("INSERT INTO Nomen (PluCod, Ime, Stn, Grp, VAT) VALUES (18, 'RED;WINE" + std::string(1, '\x07') +
               "', 1, 4, 1)");
    const int refused =
        world.AddDocument(W::kCommanding, 7, {{15, "1.20", "2"}, {15, "1.50", "1"}, {16, "0.80", "1"}}, "1.00");
    const int next = world.AddDocument(W::kOtherCommanding, 8, {{18, "9.00", "1"}});
    TStartedRelay rr(world, W::Mode(true, true, false));
    rr.relay.NextReceipt();
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(next) == 1; }, 30000));
    ASSERT_TRUE(rr.WaitIdle());

    const std::string surcharge = "L 0;" + W::Printed(Ansi("Надбавки"));
    const std::string total = std::string("E ") + kFPSellTotalText;
    EXPECT_EQ(world.Journal(),
              W::Join({W::Header(7, 3, "BAR"),
                    {"L 15;COLA;1.20;2.000;1;2;2;;;", "L 16;TEA;0.80;1.000;2;3;2;;;",
                     surcharge + ";1.00;1.000;1;1;2;;;", total},
                    W::Header(8, 4, "TERRACE"), {"L 18;RED WINE ;9.00;1.000;1;4;2;;;", total}}));
    // Four tries (RecordPump_test counts them); an ACK later than its window
    // on a loaded machine makes a try "in doubt" and ends them sooner.
    EXPECT_GE(world.sim.Stats(W::kFiscal).Refused, 1);
    EXPECT_EQ(world.FiscPrinted(refused), kFiscInDoubt);
    const std::vector<TSaleInDoubt> doubts = rr.relay.Docs().SalesInDoubt();
    ASSERT_EQ(doubts.size(), 1u);
    ASSERT_TRUE(doubts[0].Line);
    EXPECT_EQ(doubts[0].Line->Cena, Currency::Parse("1.50"));
    // Nothing holds the refused line: the sales posting service could mark it.
    world.Exec("UPDATE DocL SET OPrnObrab = 1 WHERE DocUniqID = " + std::to_string(refused) + " AND Cena = 1.50");
    // The fiscal document holds what was printed: 1.00 of surcharge on 3.20.
    EXPECT_EQ(world.FiscalLines(refused), (std::vector<std::string>{"15 1.2 2 2.4", "16 0.8 1 0.8"}));
    EXPECT_EQ(world.FiscalDocument(refused), (std::vector<std::string>{"9 100009 0 -1 0 1 1"}));

    // Not printed by itself; settled as not printed, a request prints the rest.
    rr.relay.NextReceipt();
    ASSERT_TRUE(rr.WaitIdle());
    EXPECT_EQ(world.Journal().size(), 18u);
    world.sim.ClearRefusals(W::kFiscal);
    ASSERT_TRUE(rr.relay.Docs().SettleInDoubt(doubts[0], false));
    world.sim.QueueRequest(W::kCommanding, OrderRequest("703"));
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(refused) == 1; }, 20000));
    ASSERT_TRUE(rr.WaitIdle());
    const auto journal = world.Journal();
    EXPECT_EQ(std::vector<std::string>(journal.begin() + 18, journal.end()),
              W::Join({W::Header(7, 3, "BAR"), {"L 15;COLA;1.50;1.000;1;2;2;;;", total}}));
    EXPECT_EQ(world.FiscalDocument(refused),
              (std::vector<std::string>{"9 100009 0 -1 0 1 1", "9 100009 0 -1 0 1 0"}));
}

// A receipt whose every sale is refused sells no surcharge either; settled
// as not printed, the request that prints the document afterwards sells it
// whole, once.
TEST(RelayFlows, AReceiptWithEverySaleRefusedLeavesTheSurchargeToTheNextPrint) {
    TRelayWorld world(3);
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::SellPrint);
    world.sim.AddRefusal(W::kFiscal, "1.20");
    const int doc = world.AddDocument(W::kCommanding, 7, {{15, "1.20", "2"}}, "0.50");
    TStartedRelay rr(world, W::Mode(true, false, false));

    for (int print = 0; print < 2; ++print) {
        world.sim.QueueRequest(W::kCommanding, OrderRequest("703"));
        ASSERT_TRUE(WaitFor([&] { return world.FiscalDocument(doc).size() == static_cast<std::size_t>(print + 1); },
                            20000));
        ASSERT_TRUE(rr.WaitIdle());
        world.sim.ClearRefusals(W::kFiscal);
        for (const TSaleInDoubt& sale : rr.relay.Docs().SalesInDoubt())
            ASSERT_TRUE(rr.relay.Docs().SettleInDoubt(sale, false));
    }
    const std::string total = std::string("E ") + kFPSellTotalText;
    EXPECT_EQ(world.Journal(),
              W::Join({W::Header(7, 3, "BAR"), {total}, W::Header(7, 3, "BAR"),
                    {"L 15;COLA;1.20;2.000;1;2;2;;;",
                     "L 0;" + W::Printed(Ansi("Надбавки")) + ";0.50;1.000;1;1;2;;;", total}}));
    // Four tries (RecordPump_test counts them); an ACK later than its window
    // on a loaded machine makes a try "in doubt" and ends them sooner.
    EXPECT_GE(world.sim.Stats(W::kFiscal).Refused, 1);
    EXPECT_EQ(world.FiscPrinted(doc), 1);
    EXPECT_EQ(world.FiscalDocument(doc),
              (std::vector<std::string>{"9 100009 0 -1 0 1 0", "9 100009 0 -1 0 1 0.5"}));
    EXPECT_EQ(world.FiscalLines(doc), (std::vector<std::string>{"15 1.2 2 2.4"}));
}

// Summarized: a summary sale refused every time leaves the document in doubt.
TEST(RelayFlows, ARefusedSummarySaleLeavesTheDocumentInDoubt) {
    TRelayWorld world(3);
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::SellPrint);
    world.sim.AddRefusal(W::kFiscal, "6.40");
    const int refused = world.AddDocument(W::kCommanding, 7, {{15, "1.20", "2"}, {16, "0.80", "5"}});
    const int next = world.AddDocument(W::kCommanding, 8, {{16, "0.80", "1"}});
    TStartedRelay rr(world, W::Mode(true, true, true));
    rr.relay.NextReceipt();
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(next) == 1; }, 30000));
    ASSERT_TRUE(rr.WaitIdle());
    EXPECT_EQ(world.FiscPrinted(refused), kFiscInDoubt);
    EXPECT_EQ(world.FiscalLines(next), (std::vector<std::string>{"999999999999 0.8 1 0.8"}));
    EXPECT_TRUE(world.FiscalLines(refused).empty());
    EXPECT_EQ(world.FiscalDocument(refused).size(), 1u); // the receipt's empty document
}

// A register that is not heard keeps the pump waiting with its record at
// the server; meanwhile a second request for the same receipt is answered
// and queues nothing, so the receipt prints once when the register is back.
TEST(RelayFlows, ASilentRegisterKeepsThePumpWaitingAndARepeatedRequestQueuesNothing) {
    TRelayWorld world(3);
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::SellPrint);
    world.sim.SetSilent(W::kFiscal, true);
    const int doc = world.AddDocument(W::kCommanding, 12, {{15, "1.20", "1"}});
    TStartedRelay rr(world, W::Mode(true, false, false));
    world.sim.QueueRequest(W::kCommanding, OrderRequest("1203"));
    ASSERT_TRUE(WaitFor([&] { return world.Answers(W::kCommanding).size() == 1; }));
    const std::size_t queued = rr.relay.Pump().Queued();
    world.sim.QueueRequest(W::kCommanding, OrderRequest("1203"));
    ASSERT_TRUE(WaitFor([&] { return world.Answers(W::kCommanding).size() == 2; }));
    EXPECT_EQ(world.Answers(W::kCommanding)[1], W::Printed(Ansi("ПЕЧАТ...; ; ; ; ;")));
    EXPECT_EQ(rr.relay.Pump().Queued(), queued);
    EXPECT_TRUE(rr.relay.Pump().Busy());
    EXPECT_FALSE(WaitFor([&] { return !rr.relay.Pump().Busy(); }, 500));

    world.sim.SetSilent(W::kFiscal, false);
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(doc) == 1; }, 20000));
    ASSERT_TRUE(rr.WaitIdle());
    EXPECT_EQ(world.Journal(), W::Join({W::Header(12, 3, "BAR"),
                                     {"L 15;COLA;1.20;1.000;1;2;2;;;", std::string("E ") + kFPSellTotalText}}));
    EXPECT_EQ(world.FiscalDocument(doc).size(), 1u);
}

} // namespace

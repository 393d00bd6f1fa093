// A fiscal register that does not print what it is sent, against the relay,
// the real ECR server and the simulated registers: a record it refused goes
// out again inside its own receipt, so that every customer's receipt comes
// out whole; one it refuses every time, and a sale it printed whose ACK was
// lost on the line, are never sent again: their document waits in doubt for
// the operator, and nothing is printed twice.
#include "receiptrelay/testing/RelayClient.h"
#include "receiptrelay/testing/RelayWorld.h"
#include "tests/support/TempDir.h"
#include "tools/ecrsim/EcrRequests.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using W = TRelayWorld;

enum class TFault { RefusedOnce, HeaderLineRefusedOnce, RefusedEveryTime, PrintedButAckLost };

struct TFaultCase {
    const char* Name;
    TFault Fault;
    bool Whole;     // the first receipt holds every sale
    int FiscPrinted; // of the first document afterwards
    const char* Logged; // what the relay's log says of it
};

void PrintTo(const TFaultCase& c, std::ostream* os) {
    *os << c.Name;
}

const TFaultCase kFaults[] = {
    {"RefusedOnce", TFault::RefusedOnce, true, 1, "Not executed by the fiscal ECR, Err 22, sent again: receipt 7 of ECR 3"},
    {"HeaderLineRefusedOnce", TFault::HeaderLineRefusedOnce, true, 1,
     "Not executed by the fiscal ECR, Err 22, sent again: receipt 7 of ECR 3"},
    {"RefusedEveryTime", TFault::RefusedEveryTime, false, kFiscInDoubt,
     "Sale not executed by the fiscal ECR after 4 tries, left in doubt for the operator, Err 22: receipt 7 of ECR 3"},
    {"PrintedButAckLost", TFault::PrintedButAckLost, true, kFiscInDoubt,
     "Sale in doubt, its outcome unknown (no ACK from the fiscal ECR), Err 10: receipt 7 of ECR 3"},
};

class RelayRefusals : public ::testing::TestWithParam<TFaultCase> {};

// Two documents for automatic print, the register refusing or losing the
// ACK of the first one's first sale, at 1.50 (or its table line): the first
// receipt holds that sale once (or, refused every time, not at all, and its
// document waits for the operator), the second receipt only its own sale,
// and no sale is in the journal twice; a request for the first document
// afterwards prints nothing more of it.
TEST_P(RelayRefusals, EachCustomersReceiptComesOutWholeAndNothingTwice) {
    const TFaultCase& c = GetParam();
    TRelayWorld world(3);
    world.sim.SetAskPolicy(W::kFiscal, TAskPolicy::SellPrint);
    std::atomic<int> headerEnds{0}; // the lines of dots that open and close a header
    switch (c.Fault) {
    case TFault::RefusedOnce:
        world.sim.AddRefusal(W::kFiscal, ";1.50;", 1);
        break;
    case TFault::HeaderLineRefusedOnce:
        world.sim.AddRefusal(W::kFiscal, W::Printed(Ansi("МАСА")), 1);
        break;
    case TFault::RefusedEveryTime:
        world.sim.AddRefusal(W::kFiscal, ";1.50;");
        break;
    case TFault::PrintedButAckLost:
        // Armed by the header's last line, so that the sale's ACK is the one lost.
        world.sim.SetOnBlock([&world, &headerEnds](int ecr, const TSimBlock& block) {
            if (ecr == W::kFiscal && block.Text.rfind("....", 0) == 0 && ++headerEnds == 2)
                world.sim.InjectPrintedAckLost(W::kFiscal);
        });
        break;
    }
    const int first =
        world.AddDocument(W::kCommanding, 7, {{15, "1.20", "2"}, {15, "1.50", "1"}, {16, "0.80", "1"}}, "1.00");
    const int next = world.AddDocument(W::kOtherCommanding, 8, {{17, "13.13", "1"}});
    TRelayClient rr(world.db, world.engine.TcpPort(), W::Mode(true, true, false));
    ASSERT_TRUE(rr.Start());
    rr.relay.NextReceipt();
    ASSERT_TRUE(WaitFor([&] { return world.FiscPrinted(next) == 1; }, 30000));
    ASSERT_TRUE(rr.WaitIdle());

    const std::string total = std::string("E ") + kFPSellTotalText;
    std::vector<std::string> sales{"L 15;COLA;1.50;1.000;1;2;2;;;", "L 15;COLA;1.20;2.000;1;2;2;;;",
                                   "L 16;TEA;0.80;1.000;2;3;2;;;"};
    if (!c.Whole) sales.erase(sales.begin());
    const auto expected = W::Join({W::Header(7, 3, "BAR"), sales,
                                {"L 0;" + W::Printed(Ansi("Надбавки")) + ";1.00;1.000;1;1;2;;;", total},
                                W::Header(8, 4, "TERRACE"), {"L 17;WINE;13.13;1.000;1;4;2;;;", total}});
    EXPECT_EQ(world.Journal(), expected);
    EXPECT_EQ(world.FiscPrinted(first), c.FiscPrinted);
    const std::string log = ReadFileBytes(world.dir.File("receiptrelay.log"));
    EXPECT_NE(log.find(c.Logged), std::string::npos) << log;
    EXPECT_NE(log.find("document " + std::to_string(first) + ", line "), std::string::npos) << log;
    if (c.FiscPrinted == kFiscInDoubt) {
        // The sale at 1.50 waits for the operator, named in the status window's list.
        const std::vector<TSaleInDoubt> doubts = rr.relay.Docs().SalesInDoubt();
        ASSERT_EQ(doubts.size(), 1u);
        EXPECT_EQ(doubts[0].DocUniqID, first);
        ASSERT_TRUE(doubts[0].Line);
        EXPECT_EQ(doubts[0].Line->Cena, Currency::Parse("1.50"));
    }
    // The receipt of a document in doubt or printed is not printed again.
    world.sim.ClearRefusals(W::kFiscal);
    world.sim.QueueRequest(W::kCommanding, OrderRequest("703"));
    ASSERT_TRUE(WaitFor([&] { return world.Answers(W::kCommanding).size() == 1; }));
    ASSERT_TRUE(rr.WaitIdle());
    EXPECT_EQ(world.Journal().size(), expected.size());
}

INSTANTIATE_TEST_SUITE_P(Faults, RelayRefusals, ::testing::ValuesIn(kFaults),
                         [](const ::testing::TestParamInfo<TFaultCase>& info) { return info.param.Name; });

} // namespace

// The receiptrelay program itself, headless, as scripts/run starts it: its
// files in a folder of its own, the real server engine in this process on
// the simulated registers, the real database. With automatic print it
// prints what waits after its start delays; a second copy ends at once; a
// termination signal ends it through its close, which gives the sets back.
#include "receiptrelay/testing/ServiceFixture.h"
#include "tests/support/ChildProgram.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

class RelayProgram : public TRelayServiceFixture {
protected:
    RelayProgram() : TRelayServiceFixture(1) {}
};

TEST_F(RelayProgram, RunsHeadlessPrintsWhatWaitsASecondCopyEndsAndASignalClosesIt) {
    sim.SetAskPolicy(kFiscal, TAskPolicy::Rec);
    Config(false, {kCommanding}).Record.AutoPrint = 1;
    ASSERT_TRUE(config->Store.Save());
    config.reset(); // the store is the program's now
    const int doc = AddDocument(kCommanding, 5, {{15, "1.20", "1"}});

    TChildProgram first(RECEIPTRELAY_PROGRAM, dir.Path(), {"TRYCOUNT:2", "DEFTAXG:3"});
    ASSERT_TRUE(WaitFor([&] { return FiscPrinted(doc) == 1; }, 30000));
    EXPECT_NE(Holder(SET_PRINT, kFiscal), 0);
    EXPECT_NE(Holder(SET_ORDER, kFiscal), 0);

    TChildProgram second(RECEIPTRELAY_PROGRAM, dir.Path());
    EXPECT_EQ(second.Wait(), 0);
    // It says why it ended.
    EXPECT_NE(ReadFileBytes(dir.File("receiptrelay.log")).find("Another copy of the program holds " + dir.File("receiptrelay.STG")),
              std::string::npos);
    EXPECT_TRUE(first.Alive());

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_TRUE(WaitFor([&] { return Holder(SET_PRINT, kFiscal) == 0 && Holder(SET_ORDER, kFiscal) == 0; }));
    const std::string log = ReadFileBytes(dir.File("receiptrelay.log"));
    EXPECT_NE(log.find("receiptrelay v3.0.7 running"), std::string::npos);
    // The login it used is in its settings for the next start.
    TRelayConfig after(dir.File("receiptrelay"));
    ASSERT_TRUE(after.Store.Opened());
    EXPECT_EQ(after.Record.Password.Get(), TestServer().Password);
}

} // namespace

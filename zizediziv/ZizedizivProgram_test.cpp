// The Zizediziv program itself, headless, as scripts/run starts it: its
// files in a folder of its own, the real server engine in this process on
// simulated ECRs, the real database. It takes its sets after the start
// delays; a second copy ends at once; a termination signal ends it
// through its close, which gives the sets back.
#include "tests/support/ChildProgram.h"
#include "tools/ecrsim/EcrRequests.h"
#include "zizediziv/testing/CardData.h"
#include "zizediziv/testing/ServiceFixture.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

using ZizedizivProgram = TZizedizivFixture;

Currency C(const char* text) {
    return *Currency::Parse(text);
}

TEST_F(ZizedizivProgram, RunsHeadlessASecondCopyEndsAndASignalClosesIt) {
    Config({1, 2});
    ASSERT_TRUE(config->Store.Save());
    config.reset(); // the store is the program's now

    TChildProgram first(ZIZEDIZIV_PROGRAM, dir.Path());
    ASSERT_TRUE(WaitFor([&] { return Holder(1) != 0 && Holder(2) != 0; }, 30000));

    TChildProgram second(ZIZEDIZIV_PROGRAM, dir.Path());
    EXPECT_EQ(second.Wait(), 0);
    // It says why it ended.
    EXPECT_NE(ReadFileBytes(dir.File("Zizediziv.log")).find("Another copy of the program holds " + dir.File("Zizediziv.STG")),
              std::string::npos);
    EXPECT_TRUE(first.Alive());
    EXPECT_NE(Holder(1), 0);

    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
    EXPECT_TRUE(WaitFor([&] { return Holder(1) == 0 && Holder(2) == 0; }));
    // The login it used is in its settings for the next start.
    TZizedizivConfig after(dir.File("Zizediziv"));
    ASSERT_TRUE(after.Store.Opened());
    EXPECT_EQ(after.Record.DbPassword.Get(), TestServer().Password);
    EXPECT_TRUE(after.Record.Ecrs.Contains(2));
}

// The answer to the first of two registers comes after the server's 6000 ms
// wait (the service was paused past it), the answer to the second in time.
// The late result must not touch the second payment: the register that
// printed its receipt is charged, the other not.
TEST_F(ZizedizivProgram, ALateResultLeavesTheNextRegistersPaymentAlone) {
    TIBDatabase check;
    SharedTestDatabase().Connect(check);
    TTestAccount a, b;
    AddTestAccount(check, a);
    AddTestAccount(check, b);
    Config({1, 2});
    ASSERT_TRUE(config->Store.Save());
    config.reset();
    TChildProgram program(ZIZEDIZIV_PROGRAM, dir.Path());
    ASSERT_TRUE(WaitFor([&] { return Holder(1) != 0 && Holder(2) != 0; }, 30000));

    program.Signal(SIGSTOP);
    sim.QueueRequest(1, CardPaymentRequest(a.CardNum, "10.00", ""));
    sim.QueueRequest(2, CardPaymentRequest(b.CardNum, "7.00", ""));
    // The server forwards one request at a time: once both went out, the
    // first one's wait has ended and the second one's is under way.
    ASSERT_TRUE(WaitFor([&] { return sim.Stats(1).RequestsDelivered == 1 && sim.Stats(2).RequestsDelivered == 1; },
                        30000));
    program.Signal(SIGCONT);

    auto answered = [&](int ecr) {
        for (const TSimBlock& block : sim.Received(ecr))
            if (!block.Command) return true;
        return false;
    };
    ASSERT_TRUE(WaitFor([&] { return answered(1) || answered(2); }, 20000));
    const bool firstServed = answered(1);
    const TTestAccount& served = firstServed ? a : b;
    const TTestAccount& late = firstServed ? b : a;
    const Currency servedBefore = C("100");
    ASSERT_TRUE(WaitFor([&] { return AccountMoney(check, served.AccID, "Saldo") < servedBefore; }, 20000));
    EXPECT_EQ(AccountMoney(check, served.AccID, "Saldo"), firstServed ? C("90.00") : C("93.00"));
    EXPECT_EQ(DocCardRows(check, served.AccID).size(), 1u);
    EXPECT_EQ(AccountMoney(check, late.AccID, "Saldo"), C("100"));
    EXPECT_TRUE(DocCardRows(check, late.AccID).empty());
    EXPECT_FALSE(answered(firstServed ? 2 : 1));
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(), 0);
    const std::string log = ReadFileBytes(dir.File("Zizediziv.log"));
    EXPECT_NE(log.find("COP_ANSWER Answer error: 6"), std::string::npos);
    EXPECT_NE(log.find("Assertion failed trnPayment inactive"), std::string::npos);
}

} // namespace

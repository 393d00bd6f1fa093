#include "tillserver/PasswordGuard.h"

#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using TAdmit = TPasswordGuard::TAdmit;

// What NextDue hands back next, as "refusal r1 to 1" or "request q to 2";
// "none" when nothing is due.
std::string Next(TPasswordGuard& guard) {
    const std::optional<TPasswordGuard::TDue> d = guard.NextDue();
    if (!d) return "none";
    return (d->IsRefusal ? "refusal " : "request ") + d->Msg + " to " + std::to_string(d->Client);
}

// Everything due now.
std::vector<std::string> Due(TPasswordGuard& guard) {
    std::vector<std::string> due;
    for (std::string d = Next(guard); d != "none"; d = Next(guard))
        due.push_back(d);
    return due;
}

using TList = std::vector<std::string>;

TEST(PasswordGuard, TheWaitDoublesWithEveryWrongPasswordUpToAnHour) {
    struct TCase {
        int failures;
        std::int64_t ms;
    } cases[] = {{1, 1000}, {2, 2000}, {3, 4000}, {10, 512000}, {13, 3600000}, {1000, 3600000}};
    TFakeClock clock;
    const TPasswordGuard guard(clock);
    for (const TCase& c : cases)
        EXPECT_EQ(guard.DelayMs(c.failures), c.ms) << c.failures;
}

// The waits of one set and peer follow one another on any connection, and
// the peer's further requests for that set wait behind them; its other sets
// and other peers are not slowed.
TEST(PasswordGuard, ASetsWrongPasswordsWaitOneAfterTheOtherAndItsRequestsBehindThem) {
    TFakeClock clock;
    TPasswordGuard guard(clock);
    EXPECT_EQ(guard.MsToNextDue(), -1);
    EXPECT_EQ(guard.Failed(1, "10.0.0.5", 13, "r1"), 1000);
    EXPECT_EQ(guard.Failed(2, "10.0.0.5", 13, "r2"), 1000 + 2000);
    EXPECT_EQ(guard.Admit(3, "10.0.0.5", 13, "q3"), TAdmit::Later);
    EXPECT_EQ(guard.Admit(3, "10.0.0.5", 1, "q3b"), TAdmit::Now);  // another set
    EXPECT_EQ(guard.Admit(4, "10.0.0.6", 13, "q4"), TAdmit::Now);  // another peer
    EXPECT_EQ(guard.Failed(4, "10.0.0.6", 13, "r4"), 1000);        // counted apart
    EXPECT_EQ(guard.Failed(3, "10.0.0.5", 9, "r5"), 1000);
    EXPECT_TRUE(guard.Waiting(1));
    EXPECT_TRUE(guard.Waiting(3));

    clock.AdvanceMs(999);
    EXPECT_EQ(guard.MsToNextDue(), 1);
    EXPECT_EQ(Due(guard), TList{});
    clock.AdvanceMs(1);
    EXPECT_EQ(Due(guard), (TList{"refusal r1 to 1", "refusal r4 to 4", "refusal r5 to 3"}));
    EXPECT_FALSE(guard.Waiting(1));
    EXPECT_EQ(guard.MsToNextDue(), 2000);
    clock.AdvanceMs(2000);
    // The refusal of the wrong password first, then the request behind it.
    EXPECT_EQ(Due(guard), (TList{"refusal r2 to 2", "request q3 to 3"}));
    EXPECT_EQ(guard.MsToNextDue(), -1);
    EXPECT_FALSE(guard.Waiting(3));
    // The count goes on after the wait: a new connection starts where the peer is.
    EXPECT_EQ(guard.Failed(5, "10.0.0.5", 13, "r6"), 4000);
}

// A request handed back is handled then: when its password is wrong too, the
// requests behind it wait for its wait; they come in the order they came.
TEST(PasswordGuard, RequestsThatWaitComeBackOneAtATimeInTheirOrder) {
    TFakeClock clock;
    TPasswordGuard guard(clock);
    guard.Failed(1, "p", 13, "r1");
    EXPECT_EQ(guard.Admit(1, "p", 13, "q1"), TAdmit::Later);
    EXPECT_EQ(guard.Admit(2, "p", 13, "q2"), TAdmit::Later);
    clock.AdvanceMs(1000);
    EXPECT_EQ(Next(guard), "refusal r1 to 1");
    EXPECT_EQ(Next(guard), "request q1 to 1");
    EXPECT_EQ(guard.Failed(1, "p", 13, "r2"), 2000);
    EXPECT_EQ(Next(guard), "none");
    // A new one waits behind those that wait already, though no wait runs for it yet.
    clock.AdvanceMs(2000);
    EXPECT_EQ(guard.Admit(3, "p", 13, "q3"), TAdmit::Later);
    EXPECT_EQ(Due(guard), (TList{"refusal r2 to 1", "request q2 to 2", "request q3 to 3"}));
    EXPECT_EQ(guard.Admit(3, "p", 13, "q4"), TAdmit::Now);
}

TEST(PasswordGuard, ARightPasswordEndsTheCountOfItsSetOnly) {
    TFakeClock clock;
    TPasswordGuard guard(clock);
    guard.Failed(1, "p", 13, "r");
    guard.Failed(1, "p", 13, "r");
    guard.Failed(1, "p", 9, "r");
    clock.AdvanceMs(10000);
    guard.Succeeded(1, "p", 13);
    EXPECT_EQ(guard.Failed(1, "p", 13, "r"), 1000);
    EXPECT_EQ(guard.Failed(1, "p", 9, "r"), 2000);
    // Another connection of the peer keeps its own count of the set.
    guard.Failed(2, "p", 11, "r");
    clock.AdvanceMs(10000);
    guard.Succeeded(3, "p", 11);
    EXPECT_EQ(guard.Failed(2, "p", 11, "r"), 2000);
}

TEST(PasswordGuard, AConnectionsCountCountsWhenItsPeerWasForgotten) {
    TFakeClock clock;
    TPasswordGuard guard(clock);
    guard.Failed(1, "10.0.0.5", 13, "r");
    guard.Failed(1, "10.0.0.5", 13, "r");
    clock.AdvanceMs(TPasswordGuard::kForgetMs + 10000);
    // The peer's two are forgotten; the connection still has them.
    EXPECT_EQ(guard.Failed(1, "10.0.0.5", 13, "r"), 4000);
    clock.AdvanceMs(TPasswordGuard::kForgetMs + 10000);
    guard.Gone(1);
    EXPECT_EQ(guard.Failed(1, "10.0.0.5", 13, "r"), 1000);
}

// A connection that ends takes what waits for it along; its peer's count
// stays, so reconnecting gains nothing.
TEST(PasswordGuard, AConnectionGoneTakesItsRefusalsAndRequestsAlong) {
    TFakeClock clock;
    TPasswordGuard guard(clock);
    guard.Failed(1, "p", 13, "r1");
    guard.Admit(1, "p", 13, "q1");
    guard.Admit(2, "p", 13, "q2");
    guard.Gone(1);
    EXPECT_FALSE(guard.Waiting(1));
    EXPECT_TRUE(guard.Waiting(2));
    clock.AdvanceMs(1000);
    EXPECT_EQ(Due(guard), TList{"request q2 to 2"});
    EXPECT_EQ(guard.Failed(3, "p", 13, "r3"), 2000);
    guard.AllGone();
    EXPECT_FALSE(guard.Waiting(3));
    EXPECT_EQ(guard.MsToNextDue(), -1);
}

TEST(PasswordGuard, AConnectionMayHaveOnlySoManyRequestsWaiting) {
    TFakeClock clock;
    TPasswordGuard guard(clock);
    guard.Failed(1, "p", 13, "r");
    for (std::size_t i = 0; i < TPasswordGuard::kMaxWaitingRequests; ++i)
        ASSERT_EQ(guard.Admit(1, "p", 13, "q"), TAdmit::Later) << i;
    EXPECT_EQ(guard.Admit(1, "p", 13, "q"), TAdmit::TooMany);
    EXPECT_EQ(guard.Admit(2, "p", 13, "q"), TAdmit::Later); // another connection
}

TEST(PasswordGuard, ManyPeersKeepTheTableBoundedAndTheLatestWaitsStay) {
    TFakeClock clock;
    TPasswordGuard guard(clock);
    for (std::size_t i = 0; i <= TPasswordGuard::kMaxCounts; ++i)
        guard.Failed(static_cast<std::uint16_t>(i % 500 + 1), "peer" + std::to_string(i), 13, "r");
    // The others' counts go on behind their running waits...
    EXPECT_EQ(guard.Failed(502, "peer1", 13, "r"), 1000 + 2000);
    // ...while one of the earliest ends made room: its count starts again.
    EXPECT_EQ(guard.Failed(501, "peer0", 13, "r"), 1000);
}

} // namespace

// The server end to end: the engine with its real polling thread on a
// pseudo-terminal, simulated registers and client services over TCP. Each
// flow of the protocol with an observer beside the holder; the request
// types, close records and printer asks as tables; the faults that the
// dispatcher mends; start and stop.
#include "tillserver/ServerEngine.h"

#include "common/SockCmps.h"
#include "platform/JournalFile.h"
#include "tests/support/FullDisk.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tillserver/SalesKeep.h"
#include "tillserver/SimpleComObject.h"
#include "tillserver/testing/ServerFixture.h"
#include "tools/ecrsim/EcrRequests.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using TClock = std::chrono::steady_clock;
using ServerFlows = TServerFixture;

std::string Prefix(int ecr, int counter) {
    return std::to_string(100000 + ecr) + ";" + std::to_string(counter) + ";";
}

TDocBlock DocBlock(std::int32_t docSrvId, std::int32_t docLine, int ecr, int counter) {
    return {docSrvId, docLine, 100000 + ecr, static_cast<std::uint8_t>(counter)};
}

// --- A: taking sets ----------------------------------------------------------------

TEST_F(ServerFlows, TheFirstOddSetStartsPollingOfAnEcrAndTheLastOneStopsIt) {
    auto a = Connect();
    auto mon = Connect();
    Take(*mon, SET_SALES_MON, 3); // an observer set polls nothing
    EXPECT_FALSE(engine.Status().PollingActive);
    EXPECT_TRUE(engine.Status().Ecrs.empty());

    Take(*a, SET_SALES, 3);
    Take(*a, SET_AUTH, 3);
    ASSERT_TRUE(WaitFor([&] { return sim.Stats(3).Takes >= 2; }));
    ASSERT_TRUE(WaitFor([&] {
        auto s = engine.Status();
        return !s.Ecrs.empty() && s.Ecrs[0].Mode == kModeInLine;
    }));
    TServerStatus status = engine.Status();
    EXPECT_TRUE(status.Running);
    EXPECT_TRUE(status.PollingActive);
    ASSERT_EQ(status.Ecrs.size(), 1u);
    const TEcrStatus& e = status.Ecrs[0];
    EXPECT_EQ(e.Ecr, 3);
    EXPECT_EQ(e.Subscribers, 2);
    EXPECT_EQ(e.SerialNo, 100003);
    EXPECT_EQ(e.ModeTimer, kModeTimerStart);
    std::array<std::uint16_t, kSetCount> holders{};
    holders[0] = holders[8] = 1;
    holders[1] = 2;
    EXPECT_EQ(e.Holders, holders);

    EXPECT_EQ(a->Ask(SET_SALES, COP_DISC, 3)->Err, ERR_NONE);
    EXPECT_TRUE(engine.Status().PollingActive);
    EXPECT_EQ(a->Ask(SET_AUTH, COP_DISC, 3)->Err, ERR_NONE);
    EXPECT_FALSE(engine.Status().PollingActive);
    EXPECT_TRUE(engine.Status().Ecrs.empty());
    // At most the turn under way; then the line stays quiet.
    const int takes = sim.Stats(3).Takes;
    EXPECT_FALSE(WaitFor([&] { return sim.Stats(3).Takes > takes + 1; }, 300));
}

TEST_F(ServerFlows, TheStatusWindowsTickAgesTheModeOfASilentEcr) {
    auto a = Connect();
    Take(*a, SET_SALES, 5);
    ASSERT_TRUE(WaitFor([&] {
        auto s = engine.Status();
        return !s.Ecrs.empty() && s.Ecrs[0].Mode == kModeInLine;
    }));
    sim.SetSilent(5, true);
    const int takes = sim.Stats(5).Takes;
    ASSERT_TRUE(WaitFor([&] { return sim.Stats(5).Takes > takes + 1; }));
    for (int tick = 0; tick < kModeTimerStart; ++tick)
        EXPECT_EQ(engine.Status(true).Ecrs[0].Mode, kModeInLine) << tick;
    EXPECT_EQ(engine.Status(true).Ecrs[0].Mode, kModeOff);
    EXPECT_EQ(engine.Status().Ecrs[0].ModeTimer, 0);
}

// --- B: requests with an answer ----------------------------------------------------

TEST_F(ServerFlows, ACardPaymentAnsweredInTimeGoesToTheEcrAndItsResultToBoth) {
    auto [zz, mon] = HolderAndObserver(SET_AUTH, 4);
    sim.QueueRequest(4, CardPaymentPreRequest("4400123", "12.50", "12.34"));

    auto request = zz->Next();
    ASSERT_TRUE(request);
    EXPECT_EQ(*request, Msg(9, COP_PAY_PRE, 4, 0, "100004;0;4400123;12.50;1234;1;1;"));
    // The observer's copy without the PIN.
    EXPECT_EQ(*mon->Next(), Msg(9, COP_PAY_PRE, 4, 0, "100004;0;4400123;12.50;;1;1;"));
    TServerStatus status = engine.Status();
    EXPECT_EQ(status.PendingEcr, 4);
    EXPECT_EQ(status.PendingSet, SET_AUTH);
    EXPECT_EQ(status.Ecrs[0].Mode, kModeOnLine);

    zz->Send(SET_AUTH, COP_ANSWER, 4, "PAID;12.50;");
    auto result = zz->Next();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Msg(9, COP_ANSWER, 4, ERR_NONE, "PAID;12.50;"));
    EXPECT_EQ(*mon->Next(), *result);
    ASSERT_EQ(sim.Received(4).size(), 1u);
    EXPECT_EQ(sim.Received(4)[0].Text, "PAID;12.50;");
    EXPECT_EQ(engine.Status().PendingEcr, 0);

    // Nothing waits any more.
    EXPECT_EQ(*zz->Ask(SET_AUTH, COP_ANSWER, 4, "AGAIN;"), Msg(9, 4, 4, ERR_ANSWER_LATE));
    EXPECT_EQ(*mon->Next(), Msg(9, 4, 4, ERR_ANSWER_LATE));

    // The drawn DocSrvID reached the settings file at once.
    auto saved = Saves();
    ASSERT_FALSE(saved.empty());
    EXPECT_EQ(std::int32_t{saved.back().NextDocSrvID}, 2);
    EXPECT_EQ(std::int32_t{saved.back().Ecr(4).DocSrvID}, 1);
}

TEST_F(ServerFlows, AnAnswerOneMillisecondAfterTheWaitGetsResult6AndTheEcrNothing) {
    auto [zz, mon] = HolderAndObserver(SET_AUTH, 4);
    sim.QueueRequest(4, CardPaymentPreRequest("4400123", "12.50", ""));
    ASSERT_TRUE(zz->Next());
    // The answer goes once the wait is over by the client's clock and by the
    // server's own, whose wait starts when it has passed the request on.
    const auto late = TClock::now() + std::chrono::milliseconds(kAnswerWaitMs + 1);
    ASSERT_TRUE(mon->Next());
    ASSERT_TRUE(WaitFor([&] { return log.Has("No answer from application for 300 ms)"); }))
        << "the server never gave up waiting for the answer";
    WaitFor([&] { return TClock::now() >= late; }, 2 * kAnswerWaitMs);
    EXPECT_EQ(*zz->Ask(SET_AUTH, COP_ANSWER, 4, "PAID;"), Msg(9, 4, 4, ERR_ANSWER_LATE));
    EXPECT_EQ(*mon->Next(), Msg(9, 4, 4, ERR_ANSWER_LATE));
    const int takes = sim.Stats(4).Takes;
    ASSERT_TRUE(WaitFor([&] { return sim.Stats(4).Takes > takes; }));
    EXPECT_TRUE(sim.Received(4).empty());
    EXPECT_TRUE(zz->Silent());
}

// Answers that cross the end of the wait: each gets exactly one outcome,
// either the result after the block went out or result 6 with nothing sent.
TEST_F(ServerFlows, AnswersAtTheEndOfTheWaitAreEitherSentOrRefusedNeverLost) {
    engine.Stop();
    engine.SetWaitTimes(40, kReplyWaitMs);
    StartEngine();
    auto zz = Connect();
    Take(*zz, SET_AUTH, 4);
    int sent = 0, refused = 0;
    for (int round = 0; round < 16; ++round) {
        sim.QueueRequest(4, CardPaymentPreRequest("4400123", "1.00", ""));
        auto request = zz->Next();
        ASSERT_TRUE(request) << round;
        const auto at = TClock::now() + std::chrono::milliseconds(40 + round % 8 - 4);
        WaitFor([&] { return TClock::now() >= at; }, 200);
        auto outcome = zz->Ask(SET_AUTH, COP_ANSWER, 4, "PAID;");
        ASSERT_TRUE(outcome) << round;
        if (outcome->Err == ERR_NONE) {
            EXPECT_EQ(*outcome, Msg(9, 4, 4, ERR_NONE, "PAID;"));
            ++sent;
        } else {
            EXPECT_EQ(*outcome, Msg(9, 4, 4, ERR_ANSWER_LATE));
            ++refused;
        }
    }
    EXPECT_TRUE(zz->Silent());
    EXPECT_EQ(static_cast<int>(sim.Received(4).size()), sent);
    EXPECT_EQ(sent + refused, 16);
}

TEST_F(ServerFlows, DiscountAnswersRefusalsAndReleases) {
    // An answer wait far beyond the waits below: a release that let the
    // register sit out the wait could not pass.
    engine.Stop();
    engine.SetWaitTimes(60000, kReplyWaitMs);
    StartEngine();
    auto [zz, mon] = HolderAndObserver(SET_AUTH, 4);

    sim.QueueRequest(4, DiscountPreRequest("4400123", "30.00", ""));
    EXPECT_EQ(*zz->Next(), Msg(9, COP_DISCOUNT_PRE, 4, 0, "100004;0;4400123;30.00;;1;1;"));
    zz->Send(SET_AUTH, COP_DISCOUNT, 4, "3.00;");
    EXPECT_EQ(*zz->Next(), Msg(9, COP_DISCOUNT, 4, ERR_NONE, "C;3.00;"));
    ASSERT_EQ(sim.Received(4).size(), 1u);
    EXPECT_EQ(sim.Received(4)[0].Text, "C;3.00;");

    for (int cop : {COP_REFUSE, COP_NOANSWER}) {
        sim.QueueRequest(4, CardPaymentPreRequest("4400123", "", ""));
        auto request = zz->Next();
        ASSERT_TRUE(request);
        EXPECT_EQ(Fields(request->Buff, 3, 5), "4400123;0;;") << cop;
        EXPECT_EQ(*zz->Ask(SET_AUTH, cop, 4), Msg(9, cop, 4, ERR_NONE));
        // The register goes on at once, without a block.
        const int takes = sim.Stats(4).Takes;
        ASSERT_TRUE(WaitFor([&] { return sim.Stats(4).Takes > takes; }))
            << "ECR 4 was not taken again after the release " << cop;
        EXPECT_EQ(*zz->Ask(SET_AUTH, COP_ANSWER, 4, "PAID;"), Msg(9, 4, 4, ERR_ANSWER_LATE));
        EXPECT_EQ(*zz->Ask(SET_AUTH, cop, 4), Msg(9, cop, 4, ERR_ANSWER_LATE));
    }
    EXPECT_EQ(sim.Received(4).size(), 1u);
    // The observer saw all of it, in the same order.
    std::vector<int> cops;
    while (auto m = mon->Next(300))
        cops.push_back(m->Cop);
    EXPECT_EQ(cops, (std::vector<int>{130, 8, 128, 9, 4, 9, 128, 5, 4, 5}));
}

TEST_F(ServerFlows, AnAnswerForAnotherEcrOrSetThanTheWaitingOneGets6) {
    auto a = Connect();
    Take(*a, SET_AUTH, 4);
    Take(*a, SET_AUTH, 5);
    Take(*a, SET_SALES, 4);
    sim.QueueRequest(4, CardPaymentPreRequest("4400123", "1.00", ""));
    ASSERT_TRUE(a->Next());
    EXPECT_EQ(*a->Ask(SET_AUTH, COP_ANSWER, 5, "PAID;"), Msg(9, 4, 5, ERR_ANSWER_LATE));
    EXPECT_EQ(*a->Ask(SET_SALES, COP_ANSWER, 4, "PAID;"), Msg(1, 4, 4, ERR_ANSWER_LATE));
    EXPECT_EQ(*a->Ask(SET_AUTH, COP_ANSWER, 4, "PAID;"), Msg(9, 4, 4, ERR_NONE, "PAID;"));
}

TEST_F(ServerFlows, ARequestWithoutAHolderReleasesTheEcrAtOnce) {
    auto a = Connect();
    auto mon = Connect();
    Take(*a, SET_SALES, 4); // polls ECR 4; set 9 stays free
    Take(*mon, SET_AUTH_MON, 4);
    sim.QueueRequest(4, EcrRequest("9", {"4400123", "1.00", ""}));
    sim.QueueRequest(4, SaleLine("0", "77", "1.20", "1"));
    auto sale = a->Next();
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->Cop, COP_SALE);
    // Nothing was forwarded for the payment and no DocLine used by it.
    EXPECT_EQ(sale->Buff, Prefix(4, 1) + "77;1.20;1;1;1;");
    EXPECT_TRUE(mon->Silent());
    EXPECT_FALSE(log.Has("No answer from application"));
}

TEST_F(ServerFlows, AClientLeavingDuringTheWaitLeavesTheEcrToItsTimeOut) {
    auto [zz, mon] = HolderAndObserver(SET_AUTH, 4);
    sim.QueueRequest(4, CardPaymentPreRequest("4400123", "12.50", ""));
    ASSERT_TRUE(zz->Next());
    ASSERT_TRUE(mon->Next());
    zz->Close();
    ASSERT_TRUE(WaitFor([&] { return engine.Status().Ecrs.empty(); }));
    EXPECT_EQ(engine.Status().PendingEcr, 4);
    ASSERT_TRUE(WaitFor([&] { return log.Has("No answer from application"); }));
    EXPECT_EQ(engine.Status().PendingEcr, 0);
    EXPECT_TRUE(sim.Received(4).empty());
    EXPECT_FALSE(engine.Status().PollingActive);

    // The set is free again; the old request is gone for good.
    auto next = Connect();
    Take(*next, SET_AUTH, 4);
    EXPECT_EQ(*next->Ask(SET_AUTH, COP_ANSWER, 4, "PAID;"), Msg(9, 4, 4, ERR_ANSWER_LATE));
    // The observer keeps its set and got copies of the new holder's replies.
    EXPECT_EQ(*mon->Next(), Msg(9, 1, 4, ERR_NONE, kServerIdent));
    EXPECT_EQ(*mon->Next(), Msg(9, 4, 4, ERR_ANSWER_LATE));
    EXPECT_TRUE(sim.Received(4).empty());
}

// --- B and C: every request type -----------------------------------------------------

TEST_F(ServerFlows, EachRequestTypeIsForwardedOnItsSetWithItsFieldEdits) {
    auto a = Connect();
    auto mon = Connect();
    for (int set : {SET_SALES, SET_AUTH, SET_ORDER})
        Take(*a, set, 1);
    for (int set : {SET_SALES_MON, SET_AUTH_MON, SET_ORDER_MON})
        Take(*mon, set, 1);
    struct {
        std::string body;
        int set, cop;
        std::string fields; // from field 3 up to DocLine; empty: not forwarded
    } rows[] = {
        {SaleLine("0", "77", "1.20", "2"), 1, COP_SALE, "77;1.20;2;"},
        {EcrRequest("10", {"77", "1.20", "2"}), 1, COP_SALE, "77;1.20;2;"},
        {EcrRequest("", {"78", "1.20", "2"}), 1, COP_SALE, "78;1.20;2;"},
        {SaleLine("B", "77", "1.20", "3"), 1, COP_PLU_SALE, "77;1.20;3;"},
        {SaleLine("F", "3800001234567", "0.99", "1"), 1, COP_BAR_SALE, "3800001234567;0.99;1;"},
        {ItemRequest("1", "77", "", "1"), 1, COP_PLU_REQ, "77;;1;"},
        {ItemRequest("7", "3800001234567", "", "1"), 1, COP_BAR_REQ, "3800001234567;;1;"},
        {SurchargeLine("", "10", "250"), 1, COP_NADBOTST, "0;10;2.50;"},
        {SurchargeLine("1", "10", "5"), 1, COP_NADBOTST, "1;10;0.05;"},
        {SurchargeLine("2", "10", "-5"), 1, COP_NADBOTST, "2;10;-0.05;"},
        {EcrRequest("Z", {"1"}), 0, 0, ""},
        {EcrRequest("C", {"", "", "-150"}), 1, COP_C_NEG, "0;0;-1.50;"},
        {EcrRequest("C", {"1", "2", "150"}), 1, COP_C_POS, "1;2;1.50;"},
        {EcrRequest("C", {"1", "2", "0"}), 1, COP_C_POS, "1;2;0.00;"},
        {CardPaymentPreRequest("4400123", "12.50", "12.34"), 9, COP_PAY_PRE, "4400123;12.50;1234;"},
        {EcrRequest("9", {"4400123", "", "1.5"}), 9, COP_RPQ, "4400123;0;15;"},
        {DiscountPreRequest("4400123", "30", ""), 9, COP_DISCOUNT_PRE, "4400123;30;;"},
        {EcrRequest("E", {"4400123", "30", "9"}), 9, COP_RDQ, "4400123;30;9;"},
        {EcrRequest("4", {"7", "12"}), 11, COP_ORDER_REQ, "7;12;"},
    };
    int counter = 0, docLine = 1;
    std::string unknownLine;
    for (const auto& row : rows) {
        sim.QueueRequest(1, row.body);
        if (row.fields.empty()) {
            // Not forwarded: the next row's message comes next.
            unknownLine = "Unknown message from ECR 1  Block:" + Prefix(1, counter) + "Z;1;";
            counter = (counter + 1) % 10;
            continue;
        }
        auto got = a->Next();
        ASSERT_TRUE(got) << row.body;
        auto copy = mon->Next();
        ASSERT_TRUE(copy) << row.body;
        // Copies of card requests come without their PIN.
        TServerMsg expectedCopy = *got;
        if (row.set == SET_AUTH) {
            (void)CutField(expectedCopy.Buff, PayFld::Pin);
            (void)InsertField(expectedCopy.Buff, "", PayFld::Pin);
        }
        EXPECT_EQ(*copy, expectedCopy) << row.body;
        EXPECT_EQ(*got, Msg(row.set, row.cop, 1, 0,
                            Prefix(1, counter) + row.fields + std::to_string(docLine) + ";1;"))
            << row.body;
        const bool waits = row.set != 1 || row.cop == COP_PLU_REQ || row.cop == COP_BAR_REQ ||
                           row.cop == COP_C_NEG || row.cop == COP_C_POS;
        if (waits) {
            EXPECT_EQ(a->Ask(row.set, COP_NOANSWER, 1)->Err, ERR_NONE) << row.body;
            ASSERT_TRUE(mon->Next());
        }
        counter = (counter + 1) % 10;
        ++docLine;
    }
    EXPECT_TRUE(log.Has(unknownLine)) << unknownLine;
    EXPECT_TRUE(a->Silent());
}

// --- C: document-close records -------------------------------------------------------

// Fields 3..count of a type-"3" record (its fields counted without the type,
// with the subtype as field 3): field n is "V<n>" unless given. Capitals
// only: the register's small letters are its national letters.
std::vector<std::string> CloseFields(const std::map<int, std::string>& given, int count) {
    std::vector<std::string> fields;
    for (int n = 3; n <= count; ++n) {
        auto it = given.find(n);
        fields.push_back(it != given.end() ? it->second : "V" + std::to_string(n));
    }
    return fields;
}

TEST_F(ServerFlows, CloseRecordsGoOutByTheirKindAndRenewTheDocumentNumber) {
    auto a = Connect();
    Take(*a, SET_SALES, 1);
    struct {
        std::map<int, std::string> fields;
        int count;
        int cop;  // 0: not forwarded
        bool cut; // fields 6 and 7 removed
        bool renew;
        const char* what;
    } rows[] = {
        {{{3, "1"}, {5, "0"}, {10, "10"}, {19, "0"}}, 19, COP_CLOSE, true, true, "close"},
        {{{3, "1"}, {5, ""}, {10, "10"}, {19, "5"}}, 19, COP_PBN, true, false, "part payment"},
        {{{3, "1"}, {5, "3"}, {6, "4"}, {10, "10"}, {19, "5"}},
         19,
         COP_BILL_PAY,
         false,
         false,
         "bill payment"},
        {{{3, "1"}, {5, "3"}, {6, "4"}, {10, "10"}, {19, "0"}},
         19,
         COP_BILL_CLOSE,
         false,
         true,
         "bill close"},
        {{{3, "1"}, {5, "3"}, {6, "0"}, {10, "10"}, {19, "5"}}, 19, COP_PSO, true, false, "pso"},
        {{{3, "9"}, {5, "3"}, {6, ""}, {10, "5"}, {19, "10"}},
         19,
         COP_CLOSE_PSO,
         true,
         true,
         "close pso, A above B"},
        {{{3, ""}, {10, "1"}, {19, "X"}}, 19, COP_BILL_CLOSE, false, true, "empty subtype"},
        {{{3, "4"}}, 8, COP_ORDER, false, true, "order"},
        {{{3, "5"}}, 8, COP_142, false, true, "142"},
        {{{3, "7"}}, 8, 0, false, false, "7"},
        {{{3, "6"}}, 8, COP_143, false, true, "143"},
        {{{3, "X"}}, 8, 0, false, false, "no digit"},
        {{{3, "2"}, {5, ""}, {11, "10"}, {12, "0"}}, 21, COP_CLOSE, false, true, "long close"},
        {{{3, "2"}, {5, "1"}, {6, "1"}, {11, "10"}, {12, "4"}},
         21,
         COP_BILL_PAY,
         false,
         false,
         "long bill payment"},
        {{{3, "4"}}, 21, COP_ORDER, false, true, "long order"},
    };
    int counter = 0, docLine = 1, docSrvId = 1, nextDocSrvId = 2;
    for (const auto& row : rows) {
        std::vector<std::string> fields = CloseFields(row.fields, row.count);
        std::string body = "3;";
        for (const auto& f : fields)
            body += f + ";";
        sim.QueueRequest(1, body);
        const int line = docLine++; // every close record takes a line
        if (row.cop != 0) {
            auto got = a->Next();
            ASSERT_TRUE(got) << row.what;
            std::vector<std::string> out = fields;
            const bool longRecord = row.count == 21;
            if (out[0].empty()) out[0] = "0";
            if (!longRecord && (row.cop == COP_ORDER || row.cop == COP_142 || row.cop == COP_143))
                out.erase(out.begin());                               // the subtype goes
            if (row.cut) out.erase(out.begin() + 3, out.begin() + 5); // fields 6 and 7
            std::string want = Prefix(1, counter);
            for (const auto& f : out)
                want += f + ";";
            want += std::to_string(line) + ";" + std::to_string(docSrvId) + ";";
            EXPECT_EQ(*got, Msg(1, row.cop, 1, 0, want)) << row.what;
            if (row.renew) {
                docSrvId = nextDocSrvId++;
                docLine = 1;
            }
        }
        counter = (counter + 1) % 10;
    }
    // The next line of the register belongs to the current document.
    sim.QueueRequest(1, SaleLine("0", "77", "1.20", "1"));
    EXPECT_EQ(a->Next()->Buff, Prefix(1, counter) + "77;1.20;1;" + std::to_string(docLine) + ";" +
                                   std::to_string(docSrvId) + ";");
    EXPECT_EQ(std::int32_t{Saves().back().NextDocSrvID}, nextDocSrvId);
}

TEST_F(ServerFlows, ARepeatedBlockIsLoggedAndNotForwardedAgain) {
    auto [a, mon] = HolderAndObserver(SET_SALES, 2);
    sim.InjectLostAck(2, 1); // the register misses our ACK and sends the block again
    sim.QueueRequest(2, SaleLine("0", "77", "1.20", "1"));
    sim.QueueRequest(2, SaleLine("0", "77", "1.20", "1"));
    const std::string first = Prefix(2, 0) + "77;1.20;1;1;1;";
    const std::string second = Prefix(2, 1) + "77;1.20;1;2;1;";
    EXPECT_EQ(a->Next()->Buff, first);
    EXPECT_EQ(a->Next()->Buff, second); // the same sale with the next block counter is new
    EXPECT_EQ(mon->Next()->Buff, first);
    EXPECT_EQ(mon->Next()->Buff, second);
    EXPECT_TRUE(log.Has("Repeated block: " + Prefix(2, 0) + "77;1.20;1;"));
    EXPECT_TRUE(a->Silent());
}

TEST_F(ServerFlows, ARecordAfterOtherBlocksIsNewThoughItsWrappedCounterAndTextMatchAnOlderOne) {
    auto [a, mon] = HolderAndObserver(SET_SALES, 2);
    // A sale, nine item requests, the same sale again: the counter has come
    // round to 0 again, and the text is the first sale's.
    sim.QueueRequest(2, SaleLine("0", "42", "2.15", "1"));
    for (int k = 0; k < 9; ++k)
        sim.QueueRequest(2, ItemRequest("1", "77", "", "1"));
    sim.QueueRequest(2, SaleLine("0", "42", "2.15", "1"));
    EXPECT_EQ(a->Next()->Buff, Prefix(2, 0) + "42;2.15;1;1;1;");
    for (int k = 0; k < 9; ++k) {
        auto request = a->Next();
        ASSERT_TRUE(request) << k;
        EXPECT_EQ(request->Cop, COP_PLU_REQ);
        EXPECT_EQ(a->Ask(SET_SALES, COP_NOANSWER, 2)->Err, ERR_NONE);
    }
    auto again = a->Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, Msg(1, COP_SALE, 2, 0, Prefix(2, 0) + "42;2.15;1;11;1;"));
    EXPECT_FALSE(log.Has("Repeated block"));
}

// --- Records kept for the holder of set 1 ---------------------------------------------

// Once an ECR's sales went to a holder of set 1, every record that waits for
// no answer is kept until that holder says it is staged: the register gets
// its ACK at once and goes on (a card payment behind the records reaches its
// holder while set 1 is free), the next holder of set 1 gets every record
// not yet staged in the register's order, and again after it left without
// saying so. An item request without a holder goes on without an answer.
TEST_F(ServerFlows, RecordsWhileSet1IsFreeAreKeptAndHandedOverInOrderUntilTheirHolderStagedThem) {
    auto zz = Connect();
    Take(*zz, SET_AUTH, 3);
    {
        auto a = Connect();
        Take(*a, SET_SALES, 3);
        sim.QueueRequest(3, SaleLine("0", "77", "1.20", "1"));
        auto first = a->Next();
        ASSERT_TRUE(first);
        a->Send(SET_SALES, COP_STAGED, 3, "1;1;");
        a->Close();
        ASSERT_TRUE(WaitFor([&] {
            for (const TEcrStatus& e : engine.Status().Ecrs)
                if (e.Ecr == 3) return e.Holders[SET_SALES - 1] == 0;
            return false;
        }));
    }
    EXPECT_TRUE(engine.Kept(3).empty()) << "staged and forgotten";

    struct {
        std::string body;
        int cop;
        std::string fields; // from field 3 on, before DocLine
    } rows[] = {
        {SaleLine("0", "77", "1.20", "2"), COP_SALE, "77;1.20;2;"},
        {SaleLine("B", "77", "1.20", "3"), COP_PLU_SALE, "77;1.20;3;"},
        {ItemRequest("1", "77", "", "1"), 0, ""}, // released: the register asks again
        {SaleLine("F", "3800001234567", "0.80", "1"), COP_BAR_SALE, "3800001234567;0.80;1;"},
        {SurchargeLine("", "10", "250"), COP_NADBOTST, "0;10;2.50;"},
        {ReceiptPaymentRecord({.Base = "2.40", .Amounts = {"2.40"}, .Paid = "2.40"}), COP_CLOSE, ""},
    };
    for (const auto& row : rows)
        sim.QueueRequest(3, row.body);
    sim.QueueRequest(3, CardPaymentPreRequest("4400123", "1.00", ""));
    auto payment = zz->Next();
    ASSERT_TRUE(payment) << "the card payment waits behind no record";
    EXPECT_EQ(payment->Cop, COP_PAY_PRE);
    EXPECT_EQ(Fields(payment->Buff, 1, 2), Prefix(3, 7));
    EXPECT_EQ(zz->Ask(SET_AUTH, COP_NOANSWER, 3)->Err, ERR_NONE);
    ASSERT_TRUE(WaitFor([&] { return sim.PendingRequests(3) == 0; }));
    EXPECT_EQ(engine.Kept(3).size(), 5u);
    EXPECT_EQ(log.Count("Records of ECR 3 are kept for the next holder of SET 1"), 1)
        << "once for the ECR, not once a record: " << log.Text();

    // What the next holder gets: every kept record in order (the item
    // request, released, took no line).
    auto handedOver = [&](TTestClient& b) {
        std::vector<TServerMsg> got;
        for (std::size_t k = 0; k < 5; ++k)
            if (auto m = b.Next()) got.push_back(*m);
        return got;
    };
    auto b = Connect();
    Take(*b, SET_SALES, 3);
    const auto firstTime = handedOver(*b);
    ASSERT_EQ(firstTime.size(), 5u);
    int counter = 1, docLine = 2;
    std::size_t n = 0;
    for (const auto& row : rows) {
        const int thisCounter = counter++;
        if (row.cop == 0) continue;
        const int thisLine = docLine++;
        const TServerMsg& got = firstTime[n++];
        EXPECT_EQ(got.Cop, row.cop) << row.body;
        EXPECT_EQ(Fields(got.Buff, 1, 2), Prefix(3, thisCounter)) << row.body;
        if (!row.fields.empty()) {
            EXPECT_EQ(got.Buff, Prefix(3, thisCounter) + row.fields + std::to_string(thisLine) + ";1;");
        }
    }
    EXPECT_TRUE(log.Has("Kept records of ECR 3 handed over to client"));
    EXPECT_TRUE(log.Has("Kept records of ECR 3 all went to client"));
    // Two are staged; the holder leaves before it says so of the others.
    b->Send(SET_SALES, COP_STAGED, 3, "1;2;");
    b->Send(SET_SALES, COP_STAGED, 3, "1;4;");
    ASSERT_TRUE(WaitFor([&] { return engine.Kept(3).size() == 3; }));
    b->Close();

    auto c = Connect();
    Take(*c, SET_SALES, 3);
    std::vector<TServerMsg> again;
    for (int k = 0; k < 3; ++k)
        if (auto m = c->Next()) again.push_back(*m);
    EXPECT_EQ(again, (std::vector<TServerMsg>{firstTime[1], firstTime[3], firstTime[4]}));
    for (const TServerMsg& m : firstTime)
        EXPECT_EQ(m.Name, kHandedOverAgain) << "marked: its holder may have staged it already";
    EXPECT_TRUE(c->Silent());
    // Only the holder may say so.
    EXPECT_EQ(zz->Ask(SET_SALES, COP_STAGED, 3, "1;5;")->Err, ERR_SET_NOT_YOURS);
    EXPECT_EQ(engine.Kept(3).size(), 3u);
}

// A journal of n sales records of the ECR kept while nobody held its set 1;
// record k (1..n) carries k in its third field.
void FillJournal(const std::string& path, int ecr, int n) {
    TSalesKeep keep;
    keep.Open(path);
    for (int k = 1; k <= n; ++k) {
        TSalesKeep::TRecord r;
        r.Ecr = ecr;
        r.DocSrvID = 1000000 + k / 1000;
        r.DocLine = k % 1000 + 1;
        const std::string buff = Prefix(ecr, k % 10) + std::to_string(k) + ";1.20;1;" +
                                 std::to_string(r.DocLine) + ";" + std::to_string(r.DocSrvID) + ";";
        (void)PackMsg(r.Msg, SET_SALES, COP_SALE, static_cast<std::uint8_t>(ecr), 0, {}, buff);
        keep.Keep(r, true);
    }
}

// The holder's word that it staged a record it got.
std::string StagedMsg(const TServerMsg& m) {
    const TRecordNumbers numbers = RecordNumbersOf(m.Buff).value_or(TRecordNumbers{});
    std::string msg;
    (void)PackMsg(msg, SET_SALES, COP_STAGED, m.Ecr, 0, {},
                  std::to_string(numbers.DocSrvID) + ";" + std::to_string(numbers.DocLine) + ";");
    return msg;
}

// A long outage's keep goes to the next holder of set 1 whole and in order
// at the pace the holder stages it, up to the keep's bound, and a sale of
// the register meanwhile follows the kept ones; the holder's connection stays.
TEST_F(ServerFlows, AKeepOfAnySizeUpToTheBoundReachesASlowHolderWholeAndInOrder) {
    for (const int n : {30000, static_cast<int>(TSalesKeep::kDefaultBound)}) {
        SCOPED_TRACE(n);
        TTempDir dir(TTempDir::TWhere::InMemory);
        const std::string path = dir.File("tillserver.jnl");
        FillJournal(path, 3, n);
        engine.Stop();
        engine.SetKeep(path);
        StartEngine();
        const std::size_t logFrom = log.Text().size();

        // A small receive buffer and a few KiB read at a time.
        TTcpPeer holder = TTcpPeer::Connect(engine.TcpPort(), 4096);
        ASSERT_TRUE(holder.Valid());
        std::string take;
        ASSERT_TRUE(PackMsg(take, SET_SALES, COP_REQ, 3, 0, {}, {}));
        ASSERT_TRUE(holder.Send(FrameOf(take)));
        std::vector<TServerMsg> got;
        std::string pending;
        bool sold = false, closed = false;
        const auto deadline = TClock::now() + std::chrono::seconds(120);
        while (got.size() < static_cast<std::size_t>(n) + 2 && !closed && TClock::now() < deadline) {
            WaitFor([] { return false; }, 1);
            char buf[4096];
            const ssize_t r = ::recv(holder.Fd(), buf, sizeof buf, MSG_DONTWAIT);
            if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) closed = true;
            if (r > 0) pending.append(buf, static_cast<std::size_t>(r));
            while (!pending.empty() && pending.size() > static_cast<std::size_t>(static_cast<unsigned char>(pending[0]))) {
                const std::size_t size = static_cast<unsigned char>(pending[0]);
                TServerMsg m;
                ASSERT_TRUE(UnpackMsg(pending.substr(1, size), m));
                if (m.Cop != COP_REQ) {
                    ASSERT_TRUE(holder.Send(FrameOf(StagedMsg(m))));
                }
                got.push_back(m);
                pending.erase(0, size + 1);
            }
            if (!sold && got.size() > static_cast<std::size_t>(n) / 2) {
                sim.QueueRequest(3, SaleLine("0", "77", "9.99", "1"));
                sold = true;
            }
        }
        EXPECT_FALSE(closed) << log.Text().substr(logFrom);
        ASSERT_EQ(got.size(), static_cast<std::size_t>(n) + 2) << "the grant, every kept record and the sale";
        EXPECT_EQ(got[0].Cop, COP_REQ);
        EXPECT_EQ(got[0].Err, ERR_NONE);
        int wrong = 0;
        for (int k = 1; k <= n; ++k) {
            const TServerMsg& m = got[static_cast<std::size_t>(k)];
            if (GetField(m.Buff, 3) != std::to_string(k) || m.Name != kHandedOverAgain) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "each in its place, marked as handed over";
        EXPECT_EQ(Fields(got.back().Buff, 3, 5), "77;9.99;1;") << "the sale of the register after them";
        const std::string said = log.Text().substr(logFrom);
        EXPECT_NE(said.find("Kept records of ECR 3 handed over to client 1: " + std::to_string(n)),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("does not read"), std::string::npos);
        holder.Close();
        ASSERT_TRUE(WaitFor([&] { return engine.Status().Ecrs.empty(); }));
    }
}

// A hand-over goes no further ahead of its holder than what the holder
// stages in a short while: the sockets' buffers never hold a backlog, so the
// answer of another register's take and that register's live records come
// next, behind a few records of a slow holder as of a quick one. It begins
// with a few; a holder that stages at once gets more ahead (never more than
// the most), one that takes its time gets the fewest.
TEST_F(ServerFlows, AHandOverKeepsOnlyAFewRecordsAheadOfWhatItsHolderStaged) {
    TTempDir dir(TTempDir::TWhere::InMemory);
    const std::string path = dir.File("tillserver.jnl");
    constexpr int kKept = 10000;
    FillJournal(path, 3, kKept);
    engine.Stop();
    engine.SetKeep(path);
    StartEngine();
    constexpr std::size_t kLeast = TDispatcher::kHandOverLeast, kFirst = TDispatcher::kHandOverFirst;
    auto holder = Connect();
    Take(*holder, SET_SALES, 3);
    std::vector<TServerMsg> got;
    for (std::size_t k = 0; k < kFirst; ++k)
        got.push_back(*holder->Next());
    EXPECT_TRUE(holder->Silent(500)) << "more records ahead of the holder at the start";

    // Another register of the same holder: its grant and its sale come at once.
    EXPECT_EQ(holder->Ask(SET_SALES, COP_REQ, 4)->Cop, COP_REQ) << "no record of ECR 3 before the grant";
    sim.QueueRequest(4, SaleLine("0", "77", "9.99", "1"));
    const std::optional<TServerMsg> live = holder->Next();
    ASSERT_TRUE(live);
    EXPECT_EQ(live->Ecr, 4);
    EXPECT_EQ(Fields(live->Buff, 3, 5), "77;9.99;1;");

    // Each record staged after `pauseMs`: the most that were ahead of the
    // holder (got and not staged) in the last `counted` of `records`.
    std::size_t staged = 0;
    auto stage = [&](int records, int counted, int pauseMs) {
        std::size_t most = 0;
        for (int k = 0; k < records; ++k) {
            while (got.size() <= staged) {
                const std::optional<TServerMsg> next = holder->Next();
                if (!next) return most;
                got.push_back(*next);
            }
            WaitFor([] { return false; }, pauseMs); // what was sent meanwhile comes in
            while (holder->Queued() > 0)
                got.push_back(*holder->Next());
            if (k >= records - counted) most = std::max(most, got.size() - staged);
            holder->SendRaw(StagedMsg(got[staged++]));
        }
        return most;
    };
    const std::size_t quick = stage(300, 300, 1);
    EXPECT_GT(quick, kFirst) << "a holder that stages at once has more ahead";
    EXPECT_LE(quick, TDispatcher::kHandOverInFlight);
    // 80 ms a record: the pause of the hand-over (200 ms) holds two of them.
    const std::size_t slow = stage(30, 10, 80);
    EXPECT_LE(slow, kLeast) << "a slow holder has the fewest ahead";

    // A sale of the other register now waits behind those only.
    sim.QueueRequest(4, SaleLine("0", "78", "9.99", "1"));
    for (;;) {
        const std::optional<TServerMsg> next = holder->Next();
        ASSERT_TRUE(next);
        if (next->Ecr == 4) break;
        got.push_back(*next);
    }
    EXPECT_LE(got.size() - staged, kLeast) << "records of ECR 3 ahead of the live one";

    int wrong = 0;
    for (std::size_t k = 0; k < got.size(); ++k)
        if (GetField(got[k].Buff, 3) != std::to_string(k + 1)) ++wrong;
    EXPECT_EQ(wrong, 0) << "each in its place";
    EXPECT_EQ(engine.Kept(3).size(), static_cast<std::size_t>(kKept) - staged);
}

// The CPU time this process has used, user and system, in seconds.
double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A hand-over that waits for a holder that does not read, beside an observer
// of set 1 that reads everything, rests until the holder stages: the server
// waits for it, it does not spin asking the observer's empty queue.
TEST_F(ServerFlows, AHandOverWaitingForItsHolderRestsWhileItsObserverReads) {
    TTempDir dir(TTempDir::TWhere::InMemory);
    const std::string path = dir.File("tillserver.jnl");
    // More than the socket buffers of the system take (4 MiB here).
    constexpr int kKept = static_cast<int>(TSalesKeep::kDefaultBound);
    FillJournal(path, 3, kKept);
    engine.Stop();
    engine.SetKeep(path);
    StartEngine();
    auto observer = Connect();
    Take(*observer, SET_SALES_MON, 3);
    // A small receive buffer, never read after the grant.
    TTcpPeer holder = TTcpPeer::Connect(engine.TcpPort(), 4096);
    ASSERT_TRUE(holder.Valid());
    std::string take;
    ASSERT_TRUE(PackMsg(take, SET_SALES, COP_REQ, 3, 0, {}, {}));
    ASSERT_TRUE(holder.Send(FrameOf(take)));
    // The copies stop with what the holder may have in flight.
    std::size_t seen = 0;
    const auto deadline = TClock::now() + std::chrono::seconds(30);
    for (;;) {
        WaitFor([] { return false; }, 500);
        const std::size_t now = observer->Queued();
        if (now > 0 && now == seen) break;
        seen = now;
        ASSERT_LT(TClock::now(), deadline) << "the copies never stopped";
    }
    ASSERT_LT(seen, static_cast<std::size_t>(kKept)) << "the holder's socket took the whole keep";

    const double cpu0 = CpuSeconds();
    WaitFor([] { return false; }, 3000);
    const double used = CpuSeconds() - cpu0;
    EXPECT_LT(used, 1.0) << "CPU seconds used in 3 s of waiting for the holder";

    // Once the holder reads and stages, the rest reaches both.
    std::size_t frames = 0;
    std::string pending;
    const auto readBy = TClock::now() + std::chrono::seconds(120);
    while (frames < static_cast<std::size_t>(kKept) + 1 && TClock::now() < readBy) {
        WaitFor([] { return false; }, 1);
        pending += holder.ReadAvailable();
        std::size_t at = 0;
        for (; at < pending.size() && pending.size() - at > static_cast<unsigned char>(pending[at]); ++frames) {
            const std::size_t size = static_cast<unsigned char>(pending[at]);
            TServerMsg m;
            if (frames > 0 && UnpackMsg(pending.substr(at + 1, size), m)) {
                ASSERT_TRUE(holder.Send(FrameOf(StagedMsg(m))));
            }
            at += size + 1;
        }
        pending.erase(0, at);
    }
    EXPECT_EQ(frames, static_cast<std::size_t>(kKept) + 1) << "the grant and every kept record";
    EXPECT_TRUE(WaitFor([&] { return observer->Queued() == static_cast<std::size_t>(kKept) + 1; }))
        << observer->Queued() << " copies";
    holder.Close();
    ASSERT_TRUE(WaitFor([&] { return engine.Status().Ecrs.empty(); }));
}

// A register whose sales nobody ever took (a till that only takes cards) is
// never held: its records are dropped as before, nothing is kept for a
// later holder of set 1, and its card payments go out at once.
TEST_F(ServerFlows, ARegisterWhoseSalesNobodyPostsIsNeverHeldAndItsRecordsAreNotKept) {
    auto zz = Connect();
    Take(*zz, SET_AUTH, 4);
    sim.QueueRequest(4, SaleLine("0", "77", "1.20", "2"));
    sim.QueueRequest(4, ReceiptPaymentRecord({.Base = "2.40", .Amounts = {"2.40"}, .Paid = "2.40"}));
    sim.QueueRequest(4, CardPaymentPreRequest("4400123", "1.00", ""));
    auto payment = zz->Next();
    ASSERT_TRUE(payment);
    EXPECT_EQ(payment->Cop, COP_PAY_PRE);
    EXPECT_EQ(zz->Ask(SET_AUTH, COP_NOANSWER, 4)->Err, ERR_NONE);
    EXPECT_TRUE(engine.Kept(4).empty());
    auto a = Connect();
    Take(*a, SET_SALES, 4);
    EXPECT_TRUE(a->Silent(300));
    EXPECT_FALSE(log.Has("Records of ECR 4 are kept"));
}

// The server stopped (or killed) and started again on its journal: the
// records not yet staged are still there for the next holder, a register
// that missed the ACK of its last record and sends it again sends a
// repeat, and the document counters go on from the journal even when the
// settings record was never saved, so no record gets the numbers of another.
TEST_F(ServerFlows, KeptRecordsAndTheDocumentCountersSurviveARestartWithAnUnsavedRecord) {
    TTempDir dir;
    engine.Stop();
    engine.SetKeep(dir.File("tillserver.jnl"));
    StartEngine();
    TServerMsg kept;
    {
        auto a = Connect();
        Take(*a, SET_SALES, 2);
        sim.QueueRequest(2, SaleLine("0", "77", "1.20", "1"));
        ASSERT_TRUE(a->Next());
        ASSERT_TRUE(WaitFor([&] { return sim.PendingRequests(2) == 0; })); // its ACK is in
        // The register misses the ACK of the second, and the server stops
        // before it sends it again.
        sim.InjectLostAck(2, 1);
        sim.QueueRequest(2, SaleLine("0", "78", "1.30", "1"));
        auto second = a->Next();
        ASSERT_TRUE(second);
        sim.SetSilent(2, true);
        kept = *second;
        a->Send(SET_SALES, COP_STAGED, 2, "1;1;");
        ASSERT_TRUE(WaitFor([&] { return engine.Kept(2).size() == 1; }));
    }
    engine.Stop();
    record = DefaultSrvSettings(); // as if no save had reached the file
    StartEngine();
    auto b = Connect();
    Take(*b, SET_SALES, 2);
    auto again = b->Next();
    ASSERT_TRUE(again);
    EXPECT_EQ(kept.Name, "") << "forwarded as it came the first time";
    kept.Name = kHandedOverAgain;
    kept.NameLen = 1;
    EXPECT_EQ(*again, kept);
    sim.SetSilent(2, false);
    ASSERT_TRUE(WaitFor([&] { return sim.PendingRequests(2) == 0; }));
    EXPECT_TRUE(b->Silent()) << "the block sent again is the kept record, not one of its own";
    EXPECT_TRUE(log.Has("Repeated block: " + Prefix(2, 1) + "78;1.30;1;")) << log.Text();
    sim.QueueRequest(2, SaleLine("0", "79", "1.40", "1"));
    auto next = b->Next();
    ASSERT_TRUE(next);
    const std::string numbers = Fields(next->Buff, 6, 7);
    EXPECT_NE(numbers, "1;1;");
    EXPECT_NE(numbers, "2;1;");
    EXPECT_EQ(Fields(next->Buff, 7, 7), "1;") << "the same document";
}

// A receipt's close whose journal write fails (the disk full at once, or
// its line cut short) is not kept and not forwarded: the register keeps it
// and sends it again, and once the journal takes it, it closes its own
// document, with or without a restart of the server in between, and the
// next sale opens a new one.
TEST_F(ServerFlows, ACloseWhoseJournalWriteFailedClosesItsOwnDocumentWhenItIsSentAgain) {
    const struct {
        const char* name;
        std::size_t budget; // bytes that reach the journal before its writes fail
        bool restart;
    } rows[] = {
        {"the disk full at once", 0, false},
        {"its line cut short", 30, false},
        {"the disk full at once, then a restart", 0, true},
        {"its line cut short, then a restart", 30, true},
    };
    // The record's number and its document's, at the end of its text.
    auto numbers = [](const std::string& buff) {
        const int count = static_cast<int>(std::count(buff.begin(), buff.end(), ';'));
        return Fields(buff, count - 1);
    };
    TFailingJournalWrites writes;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TTempDir dir;
        engine.Stop();
        engine.SetKeep(dir.File("tillserver.jnl"));
        record = DefaultSrvSettings();
        StartEngine();
        auto a = Connect();
        Take(*a, SET_SALES, 2);
        sim.QueueRequest(2, SaleLine("0", "77", "1.20", "1"));
        auto sale = a->Next();
        ASSERT_TRUE(sale);
        const std::string doc = Fields(numbers(sale->Buff), 2);
        ASSERT_EQ(numbers(sale->Buff), "1;" + doc);
        a->Send(SET_SALES, COP_STAGED, 2, doc + "1;");
        ASSERT_TRUE(WaitFor([&] { return engine.Kept(2).empty(); }));

        writes.FailAfter(row.budget);
        const int refused = writes.Refused();
        sim.QueueRequest(2, ReceiptPaymentRecord({}));
        ASSERT_TRUE(WaitFor([&] { return writes.Refused() >= refused + 2; })) << "sent again, refused again";
        EXPECT_TRUE(a->Silent()) << "a record not kept does not go out";
        if (row.restart) {
            a.reset();
            engine.Stop();
            ASSERT_EQ(sim.PendingRequests(2), 1) << "the register still holds it";
            record = DefaultSrvSettings(); // as if no save had reached the file
            writes.Heal();
            StartEngine();
            a = Connect();
            Take(*a, SET_SALES, 2);
        } else {
            writes.Heal();
        }
        auto close = a->Next();
        ASSERT_TRUE(close) << log.Text();
        EXPECT_EQ(close->Cop, COP_CLOSE);
        EXPECT_EQ(Fields(numbers(close->Buff), 2), doc) << "its own document";
        // A restart goes on past the lines reserved before it.
        if (!row.restart) {
            EXPECT_EQ(Fields(numbers(close->Buff), 1, 1), "2;");
        }
        EXPECT_TRUE(a->Silent()) << "forwarded once";
        EXPECT_EQ(engine.Kept(2).size(), 1u);
        sim.QueueRequest(2, SaleLine("0", "78", "1.30", "1"));
        auto next = a->Next();
        ASSERT_TRUE(next);
        EXPECT_EQ(Fields(numbers(next->Buff), 1, 1), "1;");
        EXPECT_NE(Fields(numbers(next->Buff), 2), doc);
    }
}

// --- D: InLine commands ----------------------------------------------------------------

TEST_F(ServerFlows, InLineCommandsGoOutAsTheirLetterAndTheReplyComesBack) {
    sim.SetSilent(6, true); // keeps the command queued until we look
    auto [cmd, mon] = HolderAndObserver(SET_INLINE, 6);
    sim.SetInLineReply(6, "R;0;1;");
    sim.SetInLineReplyDelay(6, 300);
    cmd->Send(SET_INLINE, COP_INL_R, 6, "1;");
    EXPECT_EQ(*cmd->Ask(SET_INLINE, COP_STATUS, 6), Msg(5, 7, 6, ST_QUEUED));
    sim.SetSilent(6, false);
    ASSERT_TRUE(WaitFor([&] { return !sim.Received(6).empty(); }));
    EXPECT_EQ(sim.Received(6)[0].Text, "R1;");
    EXPECT_TRUE(sim.Received(6)[0].Command);
    // Handed over once the register's ACK is in; the reply is still to come.
    int asked = 1;
    for (int status = ST_QUEUED; status != ST_SENT && asked < 50; ++asked) {
        auto reply = cmd->Ask(SET_INLINE, COP_STATUS, 6);
        ASSERT_TRUE(reply);
        status = reply->Err;
    }
    EXPECT_EQ(*cmd->Next(), Msg(5, COP_INL_R, 6, ERR_NONE, "R;0;1;"));
    EXPECT_EQ(cmd->Ask(SET_INLINE, COP_STATUS, 6)->Err, ST_NONE);
    for (int n = 0; n < asked; ++n)
        EXPECT_EQ(mon->Next()->Cop, COP_STATUS);
    EXPECT_EQ(*mon->Next(), Msg(5, COP_INL_R, 6, ERR_NONE, "R;0;1;"));
    EXPECT_EQ(*mon->Next(), Msg(5, 7, 6, ST_NONE));

    struct {
        int cop;
        const char* data;
        const char* sent; // what the register gets
        const char* reply;
        int delay; // of the register's reply; below 0: none
        int naks;  // of our block
        int err;
        const char* buff;
    } rows[] = {
        {COP_INL_T, "X;", "TX;", "E;12;", 0, 0, ERR_ECR_ERROR, "E;12;"},
        {COP_INL_P, "A;B;", "PA;B;", "OK;", 0, 0, ERR_NONE, "OK;"},
        {COP_INL_C, "2;", "C2;", "OK;", -1, 0, ERR_TIMEOUT, ""},
        {COP_INL_Y, "3;", "", "OK;", 0, 9, ERR_BAD_LINE, "3;"},
        {COP_INL_W, "4;", "W4;", "OK;", 0, 0, ERR_NONE, "OK;"},
        {COP_INL_I, "5;", "I5;", "OK;", 0, 0, ERR_NONE, "OK;"},
    };
    for (const auto& row : rows) {
        sim.SetInLineReply(6, row.reply);
        sim.SetInLineReplyDelay(6, row.delay);
        if (row.naks) sim.InjectNaks(6, row.naks);
        const std::size_t before = sim.Received(6).size();
        cmd->Send(SET_INLINE, row.cop, 6, row.data);
        EXPECT_EQ(*cmd->Next(), Msg(5, row.cop, 6, row.err, row.buff)) << row.data;
        EXPECT_EQ(*mon->Next(), Msg(5, row.cop, 6, row.err, row.buff)) << row.data;
        if (*row.sent) {
            ASSERT_GT(sim.Received(6).size(), before);
            EXPECT_EQ(sim.Received(6).back().Text, row.sent);
        }
        EXPECT_EQ(cmd->Ask(SET_INLINE, COP_STATUS, 6)->Err, ST_NONE);
        ASSERT_TRUE(mon->Next());
    }
}

TEST_F(ServerFlows, AResultNeverGoesToAClientThatTookTheSetAfterwards) {
    auto first = Connect();
    Take(*first, SET_INLINE, 6);
    sim.SetInLineReplyDelay(6, 1000); // long enough for the set to change hands
    first->Send(SET_INLINE, COP_INL_R, 6, "1;");
    ASSERT_TRUE(WaitFor([&] { return !sim.Received(6).empty(); }));
    first->Close();
    ASSERT_TRUE(WaitFor([&] { return engine.Status().Ecrs.empty(); }));
    auto second = Connect();
    Take(*second, SET_INLINE, 6);
    EXPECT_TRUE(
        WaitFor([&] { return log.Has("Result for a released set dropped: SET 5 COP 4 ECR 6"); }));
    EXPECT_TRUE(second->Silent());
    EXPECT_EQ(second->Ask(SET_INLINE, COP_STATUS, 6)->Err, ST_NONE);
}

// --- E: printer ECRs -------------------------------------------------------------------

TEST_F(ServerFlows, APrinterRoundStoresItsResultUntilTheNextRequestShowsIfItWasDone) {
    auto [fp, mon] = HolderAndObserver(SET_PRINT, 2);
    const std::string record = "1;2.00;1;";

    for (bool repeat : {false, true}) {
        const int counter = repeat ? 2 : 0;
        const int docLine = repeat ? 2 : 1;
        fp->Send(SET_PRINT, COP_FP_SALE, 2, record);
        EXPECT_EQ(fp->Ask(SET_PRINT, COP_STATUS, 2)->Err, ST_QUEUED);
        if (repeat) sim.InjectRepeatedCounter(2); // the register keeps its counter
        sim.QueueRequest(2, PrinterAsk("5"));
        const std::string block = PackDocBlock(DocBlock(1, docLine, 2, counter));
        auto notify = fp->Next();
        ASSERT_TRUE(notify);
        EXPECT_EQ(*notify, Msg(13, COP_NOTIFY, 2, ERR_NONE, record, block));
        EXPECT_EQ(sim.Received(2).back().Text, record);
        EXPECT_EQ(fp->Ask(SET_PRINT, COP_STATUS, 2)->Err, ST_NONE);

        // The register's next request, of any kind, first delivers the result.
        sim.QueueRequest(2, PrinterAsk("6"));
        auto stored = fp->Next();
        ASSERT_TRUE(stored);
        EXPECT_EQ(*stored,
                  Msg(13, COP_FP_SALE, 2, repeat ? ERR_NOT_EXECUTED : ERR_NONE, record, block));
        // The observer: the status replies, the notification, the result.
        std::vector<TServerMsg> copies;
        while (copies.size() < 4) {
            auto m = mon->Next();
            ASSERT_TRUE(m);
            copies.push_back(*m);
        }
        EXPECT_EQ(copies[1], *notify);
        EXPECT_EQ(copies[3], *stored);
        EXPECT_TRUE(fp->Silent(100));
    }
}

TEST_F(ServerFlows, APrinterClientThatLeavesTakesItsQueuedRecordAndStoredResultAlong) {
    auto fp = Connect();
    Take(*fp, SET_PRINT, 2);
    fp->Send(SET_PRINT, COP_FP_TEXT, 2, "FIRST;");
    sim.QueueRequest(2, PrinterAsk("6"));
    EXPECT_EQ(fp->Next()->Cop, COP_NOTIFY); // printed; its result is stored
    fp->Send(SET_PRINT, COP_FP_TEXT, 2, "SECOND;");
    EXPECT_EQ(fp->Ask(SET_PRINT, COP_STATUS, 2)->Err, ST_QUEUED);
    fp->Close();
    ASSERT_TRUE(WaitFor([&] { return !engine.Status().PollingActive; }));

    auto next = Connect();
    Take(*next, SET_PRINT, 2);
    EXPECT_EQ(next->Ask(SET_PRINT, COP_STATUS, 2)->Err, ST_NONE);
    const std::size_t printed = sim.Received(2).size();
    sim.QueueRequest(2, PrinterAsk("6"));
    ASSERT_TRUE(WaitFor([&] { return sim.PendingRequests(2) == 0; }));
    EXPECT_TRUE(next->Silent()); // neither the old result nor the old record
    EXPECT_EQ(sim.Received(2).size(), printed);
}

// A stop asked for: the result of what a printer got goes to its holder
// first, once the printer asks again; what a printer never got comes back
// to its holder as result 4, untouched, so nothing is left in doubt.
TEST_F(ServerFlows, AStopAskedForAnswersWhatThePrintersGotAndGivesBackTheRest) {
    auto fp = Connect();
    Take(*fp, SET_PRINT, 2);
    Take(*fp, SET_PRINT, 3);
    fp->Send(SET_PRINT, COP_FP_TEXT, 2, "FIRST;");
    sim.QueueRequest(2, PrinterAsk("6"));
    EXPECT_EQ(fp->Next()->Cop, COP_NOTIFY); // printed; its result waits for the printer's next ask
    fp->Send(SET_PRINT, COP_FP_SALE, 3, "15;COLA;1.20;1.000;1;2;2;;;");
    ASSERT_EQ(fp->Ask(SET_PRINT, COP_STATUS, 3)->Err, ST_QUEUED);
    sim.SetAskPolicy(2, TAskPolicy::SellPrint); // it asks again by itself
    engine.FinishPrinting(5000);
    std::vector<std::string> results;
    for (int i = 0; i < 2; ++i) {
        auto m = fp->Next();
        ASSERT_TRUE(m);
        results.push_back(std::to_string(m->Ecr) + " " + std::to_string(m->Cop) + " " + std::to_string(m->Err) +
                          " " + m->Buff);
    }
    std::sort(results.begin(), results.end());
    EXPECT_EQ(results, (std::vector<std::string>{"2 5 0 FIRST;", "3 4 4 15;COLA;1.20;1.000;1;2;2;;;"}));
    EXPECT_TRUE(sim.Received(3).empty());
    EXPECT_TRUE(log.Has("Printer record given back at the stop, not handed over: SET 13 COP 4 ECR 3"));
}

// Printers that ask by themselves, as the fiscal register and the department
// printers do: what they did not print comes back as not executed; a record
// whose ACK never came, printed or not, as in doubt (10).
TEST_F(ServerFlows, APrinterThatAsksByItselfTellsWhatItDidNotPrint) {
    auto fp = Connect();
    Take(*fp, SET_PRINT, 2);
    Take(*fp, SET_PRINT, 3);
    sim.SetAskPolicy(2, TAskPolicy::Rec);
    sim.SetAskFields(2, {7, 41, 3});
    sim.AddRefusal(2, "WINE");
    sim.SetAskPolicy(3, TAskPolicy::SellPrint);
    struct {
        int ecr, cop;
        const char* data;
        int naks;       // of the record's block
        char ack;       // ' ': the printer ACKs it; 'l': it prints it, the ACK is lost; 'q': it neither ACKs nor prints it
        int notify;     // the COP_NOTIFY's result; -1: none comes
        int result;     // of the record, at the printer's next ask
        const char* buff; // of the result, when not the record
    } rows[] = {
        {2, COP_FP_TEXT, "HEADER;;;;;", 0, ' ', ERR_NONE, ERR_NONE, nullptr},
        {2, COP_FP_SALE, "15;COLA;1.20;1.000;1;2;2;;;", 0, ' ', ERR_NONE, ERR_NONE, nullptr},
        {2, COP_FP_SALE, "16;WINE;13.13;1.000;1;2;2;;;", 0, ' ', ERR_NONE, ERR_NOT_EXECUTED, nullptr},
        {2, COP_FP_SALE, "17;TEA;0.80;1.000;1;2;2;;;", 9, ' ', ERR_BAD_LINE, ERR_NOT_EXECUTED, nullptr},
        {2, COP_FP_SALE, "18;BEER;2.00;1.000;1;2;2;;;", 0, 'l', ERR_TIMEOUT, ERR_TIMEOUT, nullptr},
        {2, COP_FP_SALE, "19;WATER;0.50;1.000;1;2;2;;;", 0, 'q', ERR_TIMEOUT, ERR_TIMEOUT, nullptr},
        {2, COP_FP_TOTAL, "4;;;;;", 0, ' ', ERR_NONE, ERR_NONE, nullptr},
        {2, COP_FP_N, "", 0, ' ', -1, ERR_NONE, "1;7;41;0;0;3;"},
        {2, COP_FP_TOTAL, "0;;;;;", 0, ' ', ERR_NONE, ERR_NONE, nullptr},
        {2, COP_FP_N, "", 0, ' ', -1, ERR_NONE, "0;7;42;0;0;3;"},
        {3, COP_FP_TEXT, "LINE 1;LINE 2;;;;", 0, ' ', ERR_NONE, ERR_NONE, nullptr},
        {3, COP_FP_TOTAL, "", 0, ' ', ERR_NONE, ERR_NONE, nullptr},
    };
    for (const auto& row : rows) {
        const std::string what = std::to_string(row.ecr) + "/" + std::to_string(row.cop) + " " + row.data;
        if (row.naks) sim.InjectNaks(row.ecr, row.naks);
        if (row.ack == 'l') sim.InjectPrintedAckLost(row.ecr);
        if (row.ack == 'q') sim.InjectNoAck(row.ecr);
        fp->Send(SET_PRINT, row.cop, row.ecr, row.data);
        if (row.notify >= 0) {
            auto notify = fp->Next();
            ASSERT_TRUE(notify) << what;
            EXPECT_EQ(notify->Cop, COP_NOTIFY) << what;
            EXPECT_EQ(notify->Err, row.notify) << what;
        }
        auto result = fp->Next();
        ASSERT_TRUE(result) << what;
        EXPECT_EQ(result->Cop, row.cop) << what;
        EXPECT_EQ(result->Err, row.result) << what;
        if (row.buff)
            EXPECT_EQ(Fields(result->Buff, 3), row.buff) << what;
        else if (row.cop == COP_FP_TOTAL && row.ecr == 3)
            EXPECT_EQ(result->Buff, kFPSellTotalText) << what;
        else
            EXPECT_EQ(result->Buff, row.data) << what;
    }
    const std::vector<TSimPrinted> printed{
        {'X', "HEADER;;;;;", 41},
        {'L', "15;COLA;1.20;1.000;1;2;2;;;", 41},
        {'L', "18;BEER;2.00;1.000;1;2;2;;;", 41},
        {'E', "4;;;;;", 41},
        {'H', ";;;;;", 41}, // the N record: the receipt is open
        {'E', "0;;;;;", 41},
        {'F', ";;;;;", 42}, // and closed
    };
    EXPECT_EQ(sim.Printed(2), printed);
    EXPECT_EQ(sim.PrintedLines(3), (std::vector<std::string>{"LINE 1", "LINE 2"}));
    EXPECT_EQ(sim.Printed(3).back(), (TSimPrinted{'E', kFPSellTotalText, 1}));
}

TEST_F(ServerFlows, PrinterAsksAnswerFromTheQueuedRecordByItsKind) {
    auto fp = Connect();
    Take(*fp, SET_PRINT, 2);
    enum TOutcome { Sent, Released, Error };
    struct {
        int cop; // 0: nothing queued
        std::string data;
        const char* ask;
        const char* field3;
        TOutcome outcome;
        std::string sent; // the text the printer gets; Error: the result code
        char line;        // DocLine: 'n' advances, 'c' stays, 'r' renews the document
    } rows[] = {
        {COP_FP_SALE, "1;2.00;1;", "5", "", Sent, "1;2.00;1;", 'n'},
        {COP_FP_SALE, "1;2.00;1;", "6", "", Released, "", 'c'},
        {COP_FP_SALE, "1;2.00;1;", "A", "", Sent, "L;1;2.00;1;", 'n'},
        {COP_FP_TEXT, "HELLO;", "5", "", Released, "", 'c'},
        {COP_FP_TEXT, "HELLO;", "6", "", Sent, "HELLO;", 'n'},
        {COP_FP_TEXT, "HELLO;", "A", "", Sent, "X;HELLO;", 'n'},
        {COP_FP_TOTAL, "10.00;", "5", "", Sent, "0;;;;;;2;0;0;", 'r'},
        {COP_FP_TOTAL, "", "6", "", Released, "", 'c'},
        {COP_FP_TOTAL, "10.00;", "A", "", Sent, "E;10.00;", 'n'},
        {COP_FP_TOTAL, "", "A", "", Sent, "E;0;;;;;", 'r'},
        {COP_FP_PERCENT, "10;", "5", "", Error, "5", 'c'},
        {COP_FP_PERCENT, "10;", "6", "", Error, "5", 'c'},
        {COP_FP_PERCENT, "10;", "A", "", Sent, "C;10;", 'n'},
        {COP_FP_I, "X;", "6", "", Error, "5", 'c'},
        {COP_FP_I, "X;", "A", "", Sent, "I;X;", 'n'},
        {COP_FP_H, "IGNORED;", "5", "", Error, "5", 'c'},
        {COP_FP_H, "IGNORED;", "A", "", Sent, "H;;;;;;", 'c'},
        {COP_FP_FINISH, "", "A", "", Sent, "F;;;;;;", 'c'},
        {COP_FP_FINISH, "", "6", "", Error, "5", 'c'},
        {COP_FP_N, "", "A", "3", Sent, "H;;;;;;", 'c'},
        {COP_FP_N, "", "A", "X", Sent, "F;;;;;;", 'c'},
        {COP_FP_N, "", "5", "", Error, "5", 'c'},
        {0, "", "5", "", Released, "", 'c'},
        {0, "", "A", "", Released, "", 'c'},
    };
    int counter = 0, docLine = 1, docSrvId = 1, nextDocSrvId = 2;
    for (const auto& row : rows) {
        const std::string what = std::to_string(row.cop) + " ask " + row.ask;
        if (row.cop) fp->Send(SET_PRINT, row.cop, 2, row.data);
        const std::size_t before = sim.Received(2).size();
        sim.QueueRequest(2, PrinterAsk(row.ask, row.field3));
        const std::string block = PackDocBlock(DocBlock(docSrvId, docLine, 2, counter));
        if (row.outcome == Released) {
            ASSERT_TRUE(WaitFor([&] { return sim.PendingRequests(2) == 0; }));
            const int takes = sim.Stats(2).Takes;
            ASSERT_TRUE(WaitFor([&] { return sim.Stats(2).Takes > takes; }));
            EXPECT_EQ(sim.Received(2).size(), before) << what;
            EXPECT_EQ(fp->Ask(SET_PRINT, COP_STATUS, 2)->Err, row.cop ? ST_QUEUED : ST_NONE)
                << what;
        } else if (row.outcome == Error) {
            EXPECT_EQ(*fp->Next(), Msg(13, row.cop, 2, std::stoi(row.sent), row.data, block))
                << what;
            EXPECT_EQ(fp->Ask(SET_PRINT, COP_STATUS, 2)->Err, ST_NONE) << what;
        } else {
            auto result = fp->Next();
            ASSERT_TRUE(result) << what;
            if (row.cop == COP_FP_N) {
                const std::string n = std::string(row.field3) == "3" ? "3" : "0";
                EXPECT_EQ(*result, Msg(13, COP_FP_N, 2, 0, Prefix(2, counter) + n + ";", block));
            } else {
                const std::string data = row.sent == "0;;;;;;2;0;0;" ? row.sent : row.data;
                EXPECT_EQ(*result, Msg(13, COP_NOTIFY, 2, 0, data, block)) << what;
            }
            ASSERT_GT(sim.Received(2).size(), before) << what;
            EXPECT_EQ(sim.Received(2).back().Text, row.sent) << what;
            if (row.line == 'n') ++docLine;
            if (row.line == 'r') {
                docSrvId = nextDocSrvId++;
                docLine = 1;
            }
        }
        counter = (counter + 1) % 10;
        // Drops the command and a stored result, so each row starts afresh.
        EXPECT_EQ(*fp->Ask(SET_PRINT, COP_RESET, 2), Msg(13, 3, 2, 0)) << what;
    }
    EXPECT_TRUE(fp->Silent());
}

// --- Mended faults ----------------------------------------------------------------------

// A record that would pass 255 bytes is given up, named whole in the log,
// and reaches nobody (an empty result would be posted as a document without
// its line); a request that waits for an answer goes out as result 18.
TEST_F(ServerFlows, ARecordThatWouldPass255BytesIsGivenUpAndARequestGoesOutAsResult18) {
    auto [a, mon] = HolderAndObserver(SET_SALES, 3);
    const std::string plu(232, '7'); // the register's block fits; with our fields it would not
    sim.QueueRequest(3, SaleLine("0", plu, "1.00", "1"));
    ASSERT_TRUE(WaitFor([&] { return log.Has("Record too long for a message, given up: SET 1 COP 128 ECR 3"); }));
    EXPECT_TRUE(log.Has(plu + ";1.00;1;"));
    EXPECT_TRUE(a->Silent());
    EXPECT_TRUE(mon->Silent());

    // One that waits for an answer releases the register at once.
    sim.QueueRequest(3, ItemRequest("1", std::string(238, '7'), "", "1"));
    EXPECT_EQ(*a->Next(), Msg(1, COP_PLU_REQ, 3, ERR_BUFFER_OVERFLOW));
    EXPECT_EQ(engine.Status().PendingEcr, 0);
    EXPECT_EQ(*a->Ask(SET_SALES, COP_ANSWER, 3, "77;"), Msg(1, 4, 3, ERR_ANSWER_LATE));
    // A shorter one fits.
    sim.QueueRequest(3, SaleLine("0", std::string(229, '7'), "1.00", "1"));
    auto fits = a->Next();
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->Err, ERR_NONE);
    EXPECT_EQ(fits->Buff.size(), 250u);
    EXPECT_FALSE(log.Has("No answer from application"));
}

TEST_F(ServerFlows, ACardPaymentTooLongToForwardLeavesItsCardNumberAndPinOutOfTheLog) {
    auto [zz, mon] = HolderAndObserver(SET_AUTH, 4);
    // A register that sends 300 bytes: card number and PIN, then more than
    // the line's 255 characters. The PIN lies within what the server reads.
    const std::string card = "4400" + std::string(40, '8');
    const std::string pin = "97531";
    std::string request = CardPaymentRequest(card, "12.50", pin);
    request += std::string(300 - Prefix(4, 0).size() - request.size() - 1, 'X') + ";";
    ASSERT_EQ(Prefix(4, 0).size() + request.size(), 300u);
    sim.QueueRequest(4, request);

    EXPECT_EQ(*zz->Next(), Msg(9, COP_RPQ, 4, ERR_BUFFER_OVERFLOW));
    EXPECT_EQ(*mon->Next(), Msg(9, COP_RPQ, 4, ERR_BUFFER_OVERFLOW));
    EXPECT_EQ(engine.Status().PendingEcr, 0);
    // The 255 characters read, without the type, with DocLine and DocSrvID.
    const std::size_t length = kMsgHeaderSize + 255 - 2 + std::string("1;1;").size();
    EXPECT_TRUE(log.Has("Message too long for the client, sent as result 18: SET 9 COP 129 ECR 4 "
                        "Err 0 Length " +
                        std::to_string(length)))
        << log.Text();
    EXPECT_FALSE(log.Has(pin)) << log.Text();
    EXPECT_FALSE(log.Has(card)) << log.Text();
    EXPECT_FALSE(log.Has("Buff:")) << log.Text();
}

TEST_F(ServerFlows, AnAnswerWithControlCharactersIsRefusedAndTheEcrReleased) {
    auto [zz, mon] = HolderAndObserver(SET_AUTH, 4);
    struct {
        int cop;
        std::string buff;
        int err;
    } rows[] = {
        {COP_ANSWER, "PAID\n;", ERR_SYNTAX},
        {COP_ANSWER, "\x13\x13\x13;", ERR_SYNTAX},
        {COP_DISCOUNT, "\r", ERR_SYNTAX},
        {COP_DISCOUNT, std::string(249, 'X'), ERR_BUFFER_OVERFLOW}, // "C;" + 249 passes 255
    };
    for (const auto& row : rows) {
        sim.QueueRequest(4, CardPaymentPreRequest("4400123", "1.00", ""));
        ASSERT_TRUE(zz->Next());
        ASSERT_TRUE(mon->Next());
        zz->Send(SET_AUTH, row.cop, 4, row.buff);
        EXPECT_EQ(*zz->Next(), Msg(9, row.cop, 4, row.err)) << row.buff.size();
        EXPECT_EQ(*mon->Next(), Msg(9, row.cop, 4, row.err));
        EXPECT_EQ(engine.Status().PendingEcr, 0);
    }
    const int takes = sim.Stats(4).Takes;
    ASSERT_TRUE(WaitFor([&] { return sim.Stats(4).Takes > takes; }));
    EXPECT_TRUE(sim.Received(4).empty());
    EXPECT_TRUE(log.Has("Command refused, control character for the line: client 1 SET 9 COP 4 "
                        "ECR 4 Buff:PAID#0A;"));
    EXPECT_FALSE(log.Has("No answer from application"));
    // A discount of 248 characters still fits its result.
    sim.QueueRequest(4, CardPaymentPreRequest("4400123", "1.00", ""));
    ASSERT_TRUE(zz->Next());
    zz->Send(SET_AUTH, COP_DISCOUNT, 4, std::string(248, 'X'));
    auto result = zz->Next();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Err, ERR_NONE);
    EXPECT_EQ(result->Buff, "C;" + std::string(248, 'X'));
}

TEST_F(ServerFlows, ADrawnDocSrvIdIsNeverHandedOutTwiceAfterACrash) {
    auto a = Connect();
    Take(*a, SET_SALES, 1);
    sim.QueueRequest(1, SaleLine("0", "77", "1.20", "1"));
    EXPECT_EQ(GetField(a->Next()->Buff, SaleFld::DocSrvID), "1");
    // What the file holds right now is all a crashed server would find.
    auto saved = Saves();
    ASSERT_FALSE(saved.empty());
    TSrvSettingsRecord afterCrash = saved.back();
    engine.SaveSettings();
    engine.Stop();
    EXPECT_EQ(Saves().size(), saved.size() + 2); // Stop saves too
    EXPECT_EQ(std::uint16_t{Saves().back().Ecr(1).DocLine}, 2);

    TServerEngine restarted;
    restarted.SetVersionText("v1.0.8.1");
    restarted.Start(sim.PortName(), 38400, 0, 1, afterCrash);
    TTestClient b(restarted.TcpPort());
    ASSERT_TRUE(b.WaitConnected());
    Take(b, SET_SALES, 2);
    sim.QueueRequest(2, SaleLine("0", "77", "1.20", "1"));
    auto sale = b.Next();
    ASSERT_TRUE(sale);
    EXPECT_EQ(GetField(sale->Buff, SaleFld::DocSrvID), "2");
    // ECR 1 goes on with its open document.
    Take(b, SET_SALES, 1);
    sim.QueueRequest(1, SaleLine("0", "78", "1.20", "1"));
    auto more = b.Next();
    ASSERT_TRUE(more);
    EXPECT_EQ(Fields(more->Buff, SaleFld::DocLine), "2;1;");
}

// Serials as the dispatcher learns them, with a client that holds set 1 of
// ECRs 3 and 4 once both registers' serials are learned and saved.
class SerialFlows : public TServerFixture {
protected:
    void TakeSalesOfEcrs3And4(TTestClient& client) {
        Take(client, SET_SALES, 3);
        Take(client, SET_SALES, 4);
        ASSERT_TRUE(WaitFor([&] {
            const auto saved = Saves();
            return !saved.empty() && saved.back().Ecr(3).SerialNo == 100003 &&
                   saved.back().Ecr(4).SerialNo == 100004;
        })) << "saved when learned";
    }
};

// The dispatcher learns each register's serial from its replies on a quiet
// line and saves it at once. ECR 3, answering past its take window, sends
// its sale in ECR 4's turn, where the serial marks it as another's: it is
// neither forwarded under ECR 4 nor acknowledged, while ECR 4's own sales
// behind it are. Once ECR 3 answers in time its sale comes under ECR 3.
TEST_F(SerialFlows, ASaleUnderAnotherRegistersSerialIsNeverTakenInTheWrongTurn) {
    auto a = Connect();
    ASSERT_NO_FATAL_FAILURE(TakeSalesOfEcrs3And4(*a));
    sim.SetReplyDelay(3, 7 * TSimpleComObject::kTakeReplyMs * kPtyLineStretch / 5);
    sim.QueueRequest(3, SaleLine("0", "7", "2.50", "1"));
    sim.QueueRequest(4, SaleLine("0", "20", "4.95", "1"));
    sim.QueueRequest(4, SaleLine("0", "21", "9.00", "1"));
    for (const char* sale : {"100004;0;20;4.95;1;", "100004;1;21;9.00;1;"}) {
        auto m = a->Next(30000);
        ASSERT_TRUE(m);
        EXPECT_EQ(int{m->Ecr}, 4);
        EXPECT_EQ(m->Buff.rfind(sale, 0), 0u) << m->Buff;
    }
    EXPECT_EQ(sim.PendingRequests(3), 1u) << "kept at the register";
    EXPECT_EQ(log.Count("Not taken in the turn of ECR 4, the serial is another ECR's: 100003;0;0;"), 1);

    sim.SetReplyDelay(3, 0);
    auto m = a->Next(30000);
    ASSERT_TRUE(m);
    EXPECT_EQ(int{m->Ecr}, 3);
    EXPECT_EQ(m->Buff.rfind("100003;0;7;2.50;1;", 0), 0u) << m->Buff;
    EXPECT_EQ(std::int32_t{Saves().back().Ecr(3).SerialNo}, 100003);
}

// A register that starts answering under the serial of another one that is
// still there (a late block of it on a quiet line looks the same) takes
// nothing of it: the other keeps its serial and its sales, and the blocks
// under the borrowed serial are not taken at all.
TEST_F(SerialFlows, ASerialStaysWithTheRegisterThatStillAnswersWithIt) {
    auto a = Connect();
    ASSERT_NO_FATAL_FAILURE(TakeSalesOfEcrs3And4(*a));
    sim.RemoveEcr(4);
    sim.AddEcr(4, "100003");
    sim.QueueRequest(4, SaleLine("0", "20", "4.95", "1"));
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Stats(4).Takes >= 5; }, 10000));
    sim.QueueRequest(3, SaleLine("0", "7", "2.50", "1"));
    auto m = a->Next(10000);
    ASSERT_TRUE(m);
    EXPECT_EQ(int{m->Ecr}, 3);
    EXPECT_EQ(m->Buff.rfind("100003;0;7;2.50;1;", 0), 0u) << m->Buff;
    EXPECT_EQ(sim.PendingRequests(4), 1u);
    EXPECT_FALSE(a->Next(500)) << "nothing under the borrowed serial";
    EXPECT_TRUE(log.Has("Not taken in the turn of ECR 4, the serial is another ECR's: 100003;0;0;"));
    const auto saved = Saves().back();
    EXPECT_EQ(std::int32_t{saved.Ecr(3).SerialNo}, 100003);
    EXPECT_EQ(std::int32_t{saved.Ecr(4).SerialNo}, 100004);
}

// --- Start and stop -----------------------------------------------------------------------

TEST_F(ServerFlows, AClientThatDoesNotReadIsDroppedWithItsSetsAndTheOthersAreServed) {
    // It holds a set and its observer set on ECR 3 and asks for the version
    // without end, never reading an answer.
    TTcpPeer silent = TTcpPeer::Connect(engine.TcpPort(), 4096);
    ASSERT_TRUE(silent.Valid());
    auto frame = [](int set, int cop, int ecr) {
        std::string msg;
        EXPECT_TRUE(PackMsg(msg, static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(cop),
                            static_cast<std::uint8_t>(ecr), 0, {}, {}));
        return FrameOf(msg);
    };
    ASSERT_TRUE(silent.Send(frame(SET_SALES, COP_REQ, 3) + frame(SET_SALES_MON, COP_REQ, 3)));
    ASSERT_TRUE(WaitFor([&] {
        auto s = engine.Status();
        return !s.Ecrs.empty() && s.Ecrs[0].Holders[SET_SALES - 1] != 0 &&
               s.Ecrs[0].Holders[SET_SALES_MON - 1] != 0;
    }));
    auto working = Connect();

    std::string flood;
    for (int i = 0; i < 1000; ++i) flood += frame(SET_SERVER, COP_VERSION, 0);
    int answered = 0;
    bool dropped = WaitFor(
        [&] {
            ::send(silent.Fd(), flood.data(), flood.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (auto reply = working->Ask(SET_SERVER, COP_VERSION, 0); reply && reply->Err == ERR_NONE)
                ++answered;
            return engine.Status().Ecrs.empty(); // its sets went with it
        },
        30000);
    ASSERT_TRUE(dropped);
    EXPECT_GT(answered, 0);
    EXPECT_TRUE(log.Has("does not read")) << log.Text();
    EXPECT_TRUE(silent.WaitClosed(10000));

    // The sets are free for the next client, and the working one goes on.
    Take(*working, SET_SALES, 3);
    Take(*working, SET_SALES_MON, 3);
    EXPECT_EQ(working->Ask(SET_SERVER, COP_VERSION, 0)->Err, ERR_NONE);
}

TEST_F(ServerFlows, StopClosesEveryConnectionAndFreesEverySet) {
    auto a = Connect();
    Take(*a, SET_SALES, 1);
    Take(*a, SET_INLINE, 1);
    engine.Stop();
    EXPECT_FALSE(engine.Running());
    EXPECT_FALSE(engine.Status().Running);
    EXPECT_EQ(engine.TcpPort(), 0);
    EXPECT_TRUE(WaitFor([&] { return !a->Connected(); }));
    engine.Stop(); // twice is nothing

    StartEngine();
    EXPECT_TRUE(engine.Running());
    EXPECT_TRUE(engine.Status().Ecrs.empty());
    EXPECT_TRUE(engine.Status().Running);
    auto b = Connect();
    Take(*b, SET_SALES, 1);
}

// A serial port that is not there yet (an adapter that enumerates after the
// PC booted) is no failed start: the clients are served as on a silent line
// and the port is taken up by its name once it appears.
TEST_F(ServerFlows, AStartBeforeItsSerialPortAppearsServesAndTakesThePortUpLater) {
    engine.Stop();
    TTempDir dir;
    const std::string link = dir.File("ttyUSB0");
    engine.Start(link, 38400, 0, 1, record);
    ASSERT_TRUE(engine.Running());
    EXPECT_EQ(engine.Status().LineTrouble, "the port " + link + " is gone: Unable to open port " + link +
                                               "! (No such file or directory)");
    auto a = Connect();
    Take(*a, SET_SALES, 1);
    sim.QueueRequest(1, SaleLine("0", "77", "1.20", "1"));
    ASSERT_EQ(::symlink(sim.PortName().c_str(), link.c_str()), 0);
    // The port is tried every second of the line's clock, ten real seconds
    // here (the fixture's stretch).
    auto sale = a->Next(40000);
    ASSERT_TRUE(sale);
    EXPECT_EQ(sale->Cop, COP_SALE);
    EXPECT_EQ(engine.Status().LineTrouble, "");
}

TEST_F(ServerFlows, AFailedStartRaisesAndLeavesNothingOpen) {
    engine.Stop();
    TRefusingPort taken;
    EXPECT_THROW(engine.Start(sim.PortName(), 38400, taken.Port(), 1, record), ESockException);
    EXPECT_FALSE(engine.Running());

    // A sales journal with a line it cannot read: nothing in it is dropped.
    TTempDir dir;
    const std::string journal = JournalLine("P 1") + "K 1 7 1 6d -\nK 1 7 2 6d - 99\n";
    WriteFileBytes(dir.File("tillserver.jnl"), journal);
    engine.SetKeep(dir.File("tillserver.jnl"));
    const std::uint16_t freePort = FreeTcpPort();
    EXPECT_THROW(engine.Start(sim.PortName(), 38400, freePort, 1, record), std::runtime_error);
    EXPECT_FALSE(engine.Running());
    EXPECT_FALSE(TTcpPeer::Connect(freePort, 0, 300).Valid());
    EXPECT_EQ(ReadFileBytes(dir.File("tillserver.jnl")), journal);
    engine.SetKeep("");

    StartEngine(); // the serial port was closed again: it opens
    auto a = Connect();
    Take(*a, SET_SALES, 1);
    sim.QueueRequest(1, SaleLine("0", "77", "1.20", "1"));
    EXPECT_EQ(a->Next()->Cop, COP_SALE);
}

} // namespace

// The dispatcher's client half through a running server: validation, sets and
// their conflicts, passwords, observers, queued commands and the refusal of
// texts that must not reach the line; and the field routines of the request
// edits.
#include "tillserver/NewSrvProcs.h"

#include "tillserver/LangTbl.h"
#include "tillserver/testing/ServerFixture.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// --- Field routines --------------------------------------------------------------

TEST(FieldRoutines, EnsurePointPadsSoThatTheDecimalsFollowThePoint) {
    struct {
        const char* in;
        const char* out;
    } rows[] = {
        {"12345", "123.45"}, {"250", "2.50"},   {"100", "1.00"}, {"5", "0.05"},
        {"-5", "-0.05"},     {"-150", "-1.50"}, {"45", "0.45"},  {"", "0.00"},
        {"12.3", "12.3"},    {".5", ".5"},      {"+7", "+0.07"}, {"0", "0.00"},
    };
    for (const auto& row : rows)
        EXPECT_EQ(EnsurePoint(row.in, 2), row.out) << row.in;
    EXPECT_EQ(EnsurePoint("5", 0), "5.");
}

TEST(FieldRoutines, PointsAmountsAndLineResults) {
    EXPECT_EQ(RemovePoint("12.34"), "1234");
    EXPECT_EQ(RemovePoint("1.2.3"), "12.3");
    EXPECT_EQ(RemovePoint("1234"), "1234");

    EXPECT_EQ(StrToCurrMon("12.50"), Currency::FromRaw(125000));
    EXPECT_EQ(StrToCurrMon("-3"), Currency::FromUnits(-3));
    EXPECT_EQ(StrToCurrMon("abc"), Currency());
    EXPECT_EQ(StrToCurrMon(""), Currency());

    EXPECT_EQ(LineErrToErr(0), ERR_NONE);
    EXPECT_EQ(LineErrToErr(1), ERR_BAD_LINE);
    EXPECT_EQ(LineErrToErr(3), ERR_TIMEOUT);
    EXPECT_EQ(LineErrToErr(4), ERR_TIMEOUT);
}

TEST(FieldRoutines, OnlyControlCharactersMakeATextUnsafeForTheLine) {
    EXPECT_TRUE(IsLineSafeText(""));
    EXPECT_TRUE(IsLineSafeText("PAID;12.50;\xC0\xFF~"));
    for (char c : {'\n', '\r', '\x11', '\x13', '\x06', '\x15', '\0', '\x1F'})
        EXPECT_FALSE(IsLineSafeText(std::string("A;") + c + ";")) << int(c);
    // The check may look at the PC text: no code table turns a printable
    // character into a control character on the way to the register.
    for (int table = 1; table <= kCodeTableCount; ++table)
        for (int c = 0x20; c < 0x100; ++c)
            EXPECT_GE(CodeTableOf(table)[static_cast<std::size_t>(128 + c)], 0x20)
                << "table " << table << " char " << c;
}

// --- Client commands -------------------------------------------------------------------

using ClientCommands = TServerFixture;

TEST_F(ClientCommands, ValidationComesInItsOrderAndRepliesEchoTheRequest) {
    auto a = Connect();
    auto observer = Connect();
    Take(*observer, SET_LOCK_INLINE_MON, 1);
    struct {
        int set, cop, ecr, err;
    } rows[] = {
        {0, 1, 1, ERR_UNKNOWN_SET},        {15, 1, 1, ERR_UNKNOWN_SET},
        {254, 13, 100, ERR_UNKNOWN_SET},   {1, 0, 1, ERR_UNKNOWN_COMMAND},
        {1, 13, 100, ERR_UNKNOWN_COMMAND}, {1, 200, 1, ERR_UNKNOWN_COMMAND},
        {1, 1, 0, ERR_WRONG_ECR},          {1, 1, 100, ERR_WRONG_ECR},
        {9, 4, 255, ERR_WRONG_ECR},        {3, 4, 1, ERR_UNKNOWN_COMMAND},
        {7, 3, 1, ERR_UNKNOWN_COMMAND},    {2, 3, 1, ERR_UNKNOWN_COMMAND},
        {5, 12, 1, ERR_UNKNOWN_COMMAND},   {11, 8, 1, ERR_UNKNOWN_COMMAND},
        {13, 7, 1, ERR_SET_NOT_YOURS},     {1, 9, 1, ERR_UNKNOWN_COMMAND},
    };
    for (const auto& row : rows) {
        auto reply = a->Ask(row.set, row.cop, row.ecr, "x;");
        ASSERT_TRUE(reply) << row.set << "/" << row.cop;
        EXPECT_EQ(*reply, Msg(row.set, row.cop, row.ecr, row.err)) << row.set << "/" << row.cop;
    }
    // Only the pair without a handler on set 3 went to its observer as well.
    auto copy = observer->Next();
    ASSERT_TRUE(copy);
    EXPECT_EQ(*copy, Msg(3, 4, 1, ERR_UNKNOWN_COMMAND));
    EXPECT_TRUE(observer->Silent());
}

TEST_F(ClientCommands, ServerIdentificationAndMalformedMessages) {
    auto a = Connect();
    auto reply = a->Ask(SET_SERVER, COP_VERSION, 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, Msg(255, 1, 0, 0, "TILLSERVER;v1.0.8.1;"));
    reply = a->Ask(SET_SERVER, COP_VERSION, 42, "ignored;");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Ecr, 42);

    a->Send(SET_SERVER, 2, 0);
    a->SendRaw(std::string("\x01\x01", 2));             // shorter than the header: dropped
    a->SendRaw(std::string("\x01\x01\x05\x01\x00", 5)); // its Name runs past the end
    EXPECT_TRUE(a->Silent());
    reply = a->Ask(SET_SERVER, COP_VERSION, 0);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->Cop, COP_VERSION);
}

// The matrix as the protocol defines it: the sets whose holder refuses each set.
bool Refused(int taken, int held) {
    static const std::vector<int> blockers[15] = {
        {}, {1, 3, 7}, {}, {1, 3, 7, 9, 11, 13}, {}, {5, 7},  {}, {1, 3, 5, 7, 9, 11},
        {}, {3, 7, 9}, {}, {3, 7, 11},           {}, {3, 13}, {},
    };
    if (taken % 2 == 0) return taken == held;
    const auto& b = blockers[taken];
    return std::find(b.begin(), b.end(), held) != b.end();
}

TEST_F(ClientCommands, EverySetIsRefusedWhileAConflictingSetIsHeld) {
    auto a = Connect();
    auto b = Connect();
    const int ecr = 3;
    for (int held = 1; held <= kSetCount; ++held) {
        Take(*a, held, ecr);
        for (int taken = 1; taken <= kSetCount; ++taken) {
            const int err = Refused(taken, held) ? ERR_SET_TAKEN : ERR_NONE;
            // A refused odd set names the set held and its holder's address.
            std::string ident = taken % 2 ? kServerIdent : "";
            if (taken % 2 && err != ERR_NONE) ident += ";" + std::to_string(held) + ";127.0.0.1;";
            auto reply = b->Ask(taken, COP_REQ, ecr);
            ASSERT_TRUE(reply);
            EXPECT_EQ(*reply, Msg(taken, COP_REQ, ecr, err, ident))
                << "set " << taken << " while " << held << " is held";
            if (err == ERR_NONE) {
                reply = b->Ask(taken, COP_DISC, ecr);
                ASSERT_TRUE(reply);
                EXPECT_EQ(reply->Err, ERR_NONE);
            }
        }
        // The holder itself is refused its own set again.
        a->Send(held, COP_REQ, ecr);
        a->Send(held, COP_DISC, ecr);
        std::vector<TServerMsg> own;
        while (own.empty() || own.back().Cop != COP_DISC || own.back().Set != held) {
            auto m = a->Next();
            ASSERT_TRUE(m) << "no release of " << held;
            if (m->Set == held) own.push_back(*m);
        }
        EXPECT_EQ(own.front().Err, ERR_SET_TAKEN) << held;
        EXPECT_EQ(own.back().Err, ERR_NONE) << held;
    }
    EXPECT_TRUE(engine.Status().Ecrs.empty());
}

TEST_F(ClientCommands, SetPasswordsMustMatchExactly) {
    engine.SetFirstPasswordDelayMs(0); // the rule, not the brake on guessing
    record.SetPassword(SET_AUTH).Set("abc");
    record.SetPassword(SET_AUTH_MON).Set("mon");
    auto a = Connect();
    struct {
        int set;
        const char* buff;
        int err;
    } rows[] = {
        {9, "abc", 0},  {9, "abc;", 0}, {9, "abc;rest;", 0}, {9, "ab", 8},
        {9, "abcd", 8}, {9, "", 8},     {9, "ABC", 8},       {10, "mon", 0},
        {10, "", 8},    {1, "", 0},     {1, ";", 0},         {1, "x", 8},
    };
    for (const auto& row : rows) {
        auto reply = a->Ask(row.set, COP_REQ, 2, row.buff);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, Msg(row.set, COP_REQ, 2, row.err, row.set % 2 ? kServerIdent : ""))
            << row.set << " '" << row.buff << "'";
        if (row.err == 0) {
            ASSERT_EQ(a->Ask(row.set, COP_DISC, 2)->Err, 0);
        }
    }
    // The conflict is checked before the password.
    Take(*a, SET_AUTH, 2, "abc");
    EXPECT_EQ(a->Ask(SET_LOCK_INLINE, COP_REQ, 2, "wrong")->Err, ERR_SET_TAKEN);
    EXPECT_EQ(a->Ask(SET_AUTH, COP_REQ, 2, "wrong")->Err, ERR_SET_TAKEN);
    EXPECT_TRUE(log.Has("Wrong SET password: ECR 2 SET 10 client "));
    EXPECT_TRUE(log.Has(" peer 127.0.0.1; the answer goes out in 0 ms"));
    EXPECT_FALSE(log.Has("abc")); // passwords stay out of the log
}

TEST_F(ClientCommands, AnObserverGetsCopiesOfWhatTheHolderGets) {
    auto holder = Connect();
    auto observer = Connect();
    auto other = Connect();
    auto reply = observer->Ask(SET_SALES_MON, COP_REQ, 4);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, Msg(2, 1, 4, 0)); // no identification, no copy
    EXPECT_EQ(other->Ask(SET_SALES_MON, COP_REQ, 4)->Err, ERR_SET_TAKEN);
    EXPECT_EQ(other->Ask(SET_SALES_MON, COP_DISC, 4)->Err, ERR_SET_NOT_YOURS);
    EXPECT_EQ(observer->Ask(SET_SALES_MON, COP_ANSWER, 4)->Err, ERR_UNKNOWN_COMMAND);

    const std::vector<TServerMsg> expected = {
        Msg(1, 1, 4, 0, kServerIdent),   Msg(1, 7, 4, ST_NONE),
        Msg(1, 4, 4, ERR_ANSWER_LATE),   Msg(1, 2, 4, 0),
        Msg(1, 2, 4, ERR_SET_NOT_YOURS),
    };
    holder->Send(1, COP_REQ, 4);
    holder->Send(1, COP_STATUS, 4);
    holder->Send(1, COP_ANSWER, 4, "late;");
    holder->Send(1, COP_DISC, 4);
    holder->Send(1, COP_DISC, 4);
    for (const auto& want : expected) {
        auto got = holder->Next();
        auto copy = observer->Next();
        ASSERT_TRUE(got && copy);
        EXPECT_EQ(*got, want);
        EXPECT_EQ(*copy, want);
    }
    // A refusal on the odd set is copied too; the observer's own replies are not.
    other->Send(1, COP_STATUS, 4);
    EXPECT_EQ(*other->Next(), Msg(1, 7, 4, ERR_SET_NOT_YOURS));
    EXPECT_EQ(*observer->Next(), Msg(1, 7, 4, ERR_SET_NOT_YOURS));
    EXPECT_EQ(observer->Ask(SET_SALES_MON, COP_DISC, 4)->Err, ERR_NONE);
    EXPECT_TRUE(holder->Silent());
}

TEST_F(ClientCommands, ReleasingASetThatIsNotYoursChangesNothing) {
    auto a = Connect();
    auto b = Connect();
    Take(*a, SET_SALES, 4);
    EXPECT_EQ(*b->Ask(SET_SALES, COP_DISC, 4), Msg(1, 2, 4, ERR_SET_NOT_YOURS));
    EXPECT_EQ(b->Ask(SET_SALES, COP_RESET, 4)->Err, ERR_SET_NOT_YOURS);
    EXPECT_EQ(b->Ask(SET_SALES, COP_STATUS, 4)->Err, ERR_SET_NOT_YOURS);
    auto status = engine.Status();
    ASSERT_EQ(status.Ecrs.size(), 1u);
    EXPECT_EQ(status.Ecrs[0].Ecr, 4);
    EXPECT_EQ(status.Ecrs[0].Holders[0], 1); // a's connection id
    // The set is still a's: b may take a set that set 1 does not block.
    Take(*b, SET_INLINE, 4);
    EXPECT_EQ(b->Ask(SET_LOCK_INLINE, COP_REQ, 4)->Err, ERR_SET_TAKEN);
}

TEST_F(ClientCommands, QueuedCommandsAndTheirStatus) {
    sim.SetSilent(5, true); // the register does not answer: the command stays queued
    sim.SetSilent(6, true);
    auto a = Connect();
    auto b = Connect();
    Take(*a, SET_INLINE, 5);
    Take(*a, SET_PRINT, 6);
    for (auto [set, ecr, cop] :
         {std::tuple{5, 5, int{COP_INL_R}}, std::tuple{13, 6, int{COP_FP_TEXT}}}) {
        EXPECT_EQ(b->Ask(set, cop, ecr, "1;")->Err, ERR_SET_NOT_YOURS);
        a->Send(set, cop, ecr, "1;");
        EXPECT_EQ(*a->Ask(set, COP_STATUS, ecr), Msg(set, 7, ecr, ST_QUEUED));
        EXPECT_EQ(*a->Ask(set, cop, ecr, "2;"), Msg(set, cop, ecr, ERR_ECR_BUSY));
        EXPECT_EQ(a->Ask(set, COP_INL_P, ecr, "2;")->Err, ERR_ECR_BUSY);
        EXPECT_EQ(*a->Ask(set, COP_RESET, ecr), Msg(set, 3, ecr, ERR_NONE));
        EXPECT_EQ(a->Ask(set, COP_STATUS, ecr)->Err, ST_NONE);
        a->Send(set, cop, ecr, "3;");
        EXPECT_EQ(a->Ask(set, COP_STATUS, ecr)->Err, ST_QUEUED);
        // Releasing the set drops the command.
        EXPECT_EQ(a->Ask(set, COP_DISC, ecr)->Err, ERR_NONE);
        Take(*a, set, ecr);
        EXPECT_EQ(a->Ask(set, COP_STATUS, ecr)->Err, ST_NONE);
    }
}

TEST_F(ClientCommands, TextsThatWouldHarmTheLineOrOverrunTheirResultAreRefused) {
    sim.SetSilent(5, true);
    sim.SetSilent(6, true);
    auto a = Connect();
    auto observer = Connect();
    Take(*a, SET_INLINE, 5);
    Take(*a, SET_PRINT, 6);
    Take(*observer, SET_PRINT_MON, 6);
    struct {
        int set, ecr, cop;
        std::string buff;
        int err;
    } rows[] = {
        {5, 5, COP_INL_R, "1\n;", ERR_SYNTAX},
        {5, 5, COP_INL_W, "\r", ERR_SYNTAX},
        {5, 5, COP_INL_Y,
         "\x11\x11"
         "07",
         ERR_SYNTAX},
        {13, 6, COP_FP_TEXT, "A\x13\x13\x13;", ERR_SYNTAX},
        {13, 6, COP_FP_SALE, std::string(238, 'x'), ERR_BUFFER_OVERFLOW},
    };
    for (const auto& row : rows) {
        auto reply = a->Ask(row.set, row.cop, row.ecr, row.buff);
        ASSERT_TRUE(reply);
        EXPECT_EQ(*reply, Msg(row.set, row.cop, row.ecr, row.err)) << row.buff.size();
        EXPECT_EQ(a->Ask(row.set, COP_STATUS, row.ecr)->Err, ST_NONE);
    }
    EXPECT_EQ(observer->Next()->Err, ERR_SYNTAX);
    EXPECT_EQ(observer->Next()->Err, ST_NONE);
    EXPECT_EQ(observer->Next()->Err, ERR_BUFFER_OVERFLOW);
    EXPECT_TRUE(log.Has("Command refused, control character for the line: client 1 SET 5 COP 4 "
                        "ECR 5 Buff:1#0A;"));
    EXPECT_TRUE(log.Has("Command refused, too long for its result: client 1 SET 13 COP 4"));
    // The longest record whose result still fits is taken; so is an InLine
    // command of any length a frame can carry.
    a->Send(13, COP_FP_SALE, 6, std::string(237, 'x'));
    EXPECT_EQ(a->Ask(13, COP_STATUS, 6)->Err, ST_QUEUED);
    a->Send(5, COP_INL_W, 5, std::string(250, 'y'));
    EXPECT_EQ(a->Ask(5, COP_STATUS, 5)->Err, ST_QUEUED);
}

} // namespace

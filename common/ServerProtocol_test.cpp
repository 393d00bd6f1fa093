#include "common/ServerProtocol.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

TEST(ServerProtocol, ResultTextsAsTheClientsShowThem) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {ERR_NONE, "No error"},
        {ERR_ANSWER_LATE, "Answer from application come too late"},
        {ERR_NO_REQUEST, "No requset"},
        {ERR_TIMEOUT, "TimeOut - communication erorr"},
        {ERR_ECR_IN_SESSION, "ECR in seans"},
        {ERR_ECR_ERROR, "ECR reports \"Error\" in command"},
        {ERR_WRONG_ECR, "Wrong ECR number"},
        {ERR_NOT_EXECUTED, "Command to ECR is not executed"},
        {23, "Unknown error\r\ncode:23"},
        {ERR_OTHER, "Unknown error\r\ncode:255"},
        {ST_QUEUED, "Unknown error\r\ncode:101"},
        {-1, "Unknown error\r\ncode:-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SrvErrorText(c.code), c.text) << c.code;
}

// The conflict matrix as the protocol states it: a set is refused while one
// of these is held on the same ECR.
TEST(ServerProtocol, SetConflictMatrix) {
    const std::map<int, std::set<int>> refusedWhileHeld = {
        {1, {1, 3, 7}}, {3, {1, 3, 7, 9, 11, 13}}, {5, {5, 7}},   {7, {1, 3, 5, 7, 9, 11}},
        {9, {3, 7, 9}}, {11, {3, 7, 11}},          {13, {3, 13}},
    };
    for (int taken = 1; taken <= kSetCount; ++taken) {
        for (int held = 1; held <= kSetCount; ++held) {
            bool expected =
                taken % 2 == 0 ? taken == held : refusedWhileHeld.at(taken).count(held) > 0;
            EXPECT_EQ(SetConflicts(taken, held), expected)
                << "take " << taken << " while " << held << " held";
            // Who blocks whom is mutual: no order of taking gets both.
            EXPECT_EQ(SetConflicts(taken, held), SetConflicts(held, taken)) << taken << " " << held;
        }
    }
    EXPECT_FALSE(SetConflicts(0, 1));
    EXPECT_FALSE(SetConflicts(SET_SERVER, SET_SERVER));
    EXPECT_TRUE(IsObserverSet(SET_PRINT_MON));
    EXPECT_FALSE(IsObserverSet(SET_PRINT));
    EXPECT_FALSE(IsObserverSet(SET_SERVER));
}

TEST(ServerProtocol, InLineLetters) {
    std::string letters;
    for (int cop = 0; cop <= kMaxClientCop + 1; ++cop)
        letters += InLineLetter(cop) ? InLineLetter(cop) : '-';
    // Cops 4, 5, 6, 8, 9, 10, 11 are the InLine commands; 7 is COP_STATUS.
    EXPECT_EQ(letters, "----RPW-TICY--");
}

TEST(ServerProtocol, DocBlockIsThirteenLittleEndianBytes) {
    TDocBlock block{0x01020304, 7, -2, 9};
    std::string name = PackDocBlock(block);
    EXPECT_EQ(name, std::string("\x04\x03\x02\x01"
                                "\x07\x00\x00\x00"
                                "\xFE\xFF\xFF\xFF"
                                "\x09",
                                kDocBlockSize));
    TServerMsg msg;
    msg.Name = name;
    EXPECT_EQ(DocBlockOf(msg), block);
    for (std::size_t size : {0u, 12u, 14u}) {
        msg.Name = std::string(size, '\x01');
        EXPECT_EQ(DocBlockOf(msg), std::nullopt) << size;
    }
}

} // namespace

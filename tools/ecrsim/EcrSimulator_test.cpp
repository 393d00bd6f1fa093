#include "tools/ecrsim/EcrSimulator.h"

#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "platform/SerialPort.h"
#include "tests/support/StretchedClock.h"
#include "tests/support/TempDir.h"
#include "tillserver/ProtConst.h"
#include "tillserver/SimpleComObject.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <sys/wait.h>

namespace {

TEST(EcrRequests, LayoutsOfTheRequestTypes) {
    EXPECT_EQ(CardPaymentPreRequest("4400123", "12.50", "12.34"), "8;4400123;12.50;12.34;");
    EXPECT_EQ(DiscountPreRequest("4400123", "", ""), "D;4400123;;;");
    EXPECT_EQ(CardPaymentRequest("4400123", "12.50", "12.34"), "9;4400123;12.50;12.34;");
    EXPECT_EQ(CardDiscountRequest("4400123", "30.00", ""), "E;4400123;30.00;;");
    EXPECT_EQ(SaleLine("0", "15", "2.40", "1.000"), "0;15;2.40;1.000;");
    EXPECT_EQ(ItemRequest("7", "3800123456789", "", "1"), "7;3800123456789;;1;");
    EXPECT_EQ(SurchargeLine("1", "10", "250"), "2;1;10;250;");
    EXPECT_EQ(ReceiptClose("1", {"0", "", "5.00"}), "3;1;0;;5.00;");
    EXPECT_EQ(PrinterAsk("5"), "5;");
    EXPECT_EQ(PrinterAsk("A", "1"), "A;1;");
}

// The simulated registers driven by the server's own line object.
class SimulatorLine : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddEcr(2);
        sim.Start();
        com.SetPortName(sim.PortName());
        com.SetSpeed(38400);
        com.Open();
    }
    // One OnLine turn: take, answer, free; the reply text.
    std::string Turn() {
        std::string reply;
        EXPECT_EQ(com.TakeEcr(2, reply, 255), lrOk);
        if (reply.size() > 7) {
            EXPECT_EQ(com.SendBlock("OK;"), lrOk);
        }
        com.FreeEcr();
        return reply;
    }

    TEcrSimulator sim;
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
};

TEST_F(SimulatorLine, TheBlockCounterRunsZeroToNineAndOn) {
    for (int i = 0; i < 11; ++i)
        sim.QueueRequest(2, SaleLine("0", "1", "1.00", "1"));
    std::vector<std::string> counters;
    for (int i = 0; i < 11; ++i)
        counters.push_back(GetField(Turn(), 2));
    EXPECT_EQ(counters,
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0"}));
    EXPECT_EQ(Turn(), "100002;"); // nothing queued: the short idle block
}

TEST_F(SimulatorLine, ARepeatedCounterAndABadReplyKeepTheRequest) {
    sim.QueueRequest(2, SaleLine("0", "1", "1.00", "1"));
    sim.QueueRequest(2, SaleLine("0", "2", "1.00", "1"));
    sim.InjectRepeatedCounter(2);
    EXPECT_EQ(Turn(), "100002;0;0;1;1.00;1;");
    EXPECT_EQ(Turn(), "100002;0;0;2;1.00;1;");

    sim.QueueRequest(2, SaleLine("0", "3", "1.00", "1"));
    sim.InjectBadCrc(2, 1);
    std::string reply;
    EXPECT_EQ(com.TakeEcr(2, reply, 255), lrBadCrc); // no ACK: not delivered
    com.FreeEcr();
    EXPECT_EQ(Turn(), "100002;1;0;3;1.00;1;");
    EXPECT_EQ(sim.BlockCounter(2), 2);
}

TEST_F(SimulatorLine, ASilentRegisterAnswersNothing) {
    sim.SetSilent(2, true);
    std::string reply;
    EXPECT_EQ(com.TakeEcr(2, reply, 255), lrTimeOut);
    sim.SetSilent(2, false);
    EXPECT_EQ(com.TakeEcr(2, reply, 255), lrOk);
    EXPECT_EQ(sim.Stats(2).Takes, 2);
    EXPECT_EQ(sim.Stats(2).Replies, 1);
}

TEST_F(SimulatorLine, CapturesTheServersBytes) {
    sim.SetCapture(true);
    com.SetSpeed(14400);
    com.FreeEcr();
    std::string reply;
    com.TakeEcr(2, reply, 255);
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Captured().size() >= 11 + 4 + 2; }));
    EXPECT_EQ(sim.Captured(), FreeFrame(4) + TakeFrame(2) + std::string("\xff\x06", 2));
}

// --- Printers ---------------------------------------------------------------------

// One printer turn as the server makes it: take, the answer block when the
// register asked, free. The take reply.
std::string PrinterTurn(TSimpleComObject& com, int ecr, const std::string& answer = {},
                        int sent = lrOk) {
    std::string reply;
    EXPECT_EQ(com.TakeEcr(ecr, reply, 255), lrOk);
    if (!answer.empty()) {
        EXPECT_EQ(com.SendBlock(answer), sent) << answer;
    }
    com.FreeEcr();
    return reply;
}

TEST_F(SimulatorLine, StandingAsksFollowThePolicyAndGiveWayToQueuedRequests) {
    EXPECT_EQ(PrinterTurn(com, 2), "100002;");
    sim.SetAskPolicy(2, TAskPolicy::Rec);
    sim.SetAskFields(2, {7, 41, 3});
    EXPECT_EQ(PrinterTurn(com, 2), "100002;0;A;0;7;41;0;0;3;");
    sim.QueueRequest(2, OrderRequest("4102"));
    EXPECT_EQ(PrinterTurn(com, 2, "?;;;;;"), "100002;1;4;4102;");
    EXPECT_EQ(PrinterTurn(com, 2), "100002;2;A;0;7;41;0;0;3;");

    sim.SetAskPolicy(2, TAskPolicy::SellPrint);
    std::vector<std::string> asks;
    for (int i = 0; i < 3; ++i)
        asks.push_back(PrinterTurn(com, 2));
    EXPECT_EQ(asks, (std::vector<std::string>{"100002;3;5;", "100002;4;6;", "100002;5;5;"}));
    EXPECT_TRUE(sim.WaitUntil([&] { return sim.Stats(2).Asks == 5; })); // the last ACK is on its way
    EXPECT_TRUE(sim.Printed(2).empty()); // an answer to a request is no record
}

TEST_F(SimulatorLine, APrinterJournalsItsRecordsAndCountsItsReceipts) {
    sim.SetAskPolicy(2, TAskPolicy::Rec);
    sim.SetAskFields(2, {1, 8, 2});
    PrinterTurn(com, 2, "X;HEADER;;;;;");
    PrinterTurn(com, 2, "L;15;COLA;1.20;2.000;1;2;2;;;");
    // The ask's own fields: receipt open, operator, receipt, 0, 0, zeroing.
    EXPECT_EQ(GetField(PrinterTurn(com, 2, "E;4;;;;;"), 4), "1"); // a sale opened the receipt
    const std::string closing = PrinterTurn(com, 2, "E;0;;;;;");
    EXPECT_EQ(closing.substr(closing.find("A;")), "A;1;1;8;0;0;2;"); // a subtotal closes nothing
    const std::string next = PrinterTurn(com, 2);
    EXPECT_EQ(next.substr(next.find("A;")), "A;0;1;9;0;0;2;");
    EXPECT_EQ(sim.AskFields(2).ReceiptNo, 9);

    // Sells and prints: what it got tells the record's kind.
    sim.SetAskPolicy(2, TAskPolicy::SellPrint);
    PrinterTurn(com, 2, "16;TEA;0.80;1.000;1;2;2;"); // after a "5"
    PrinterTurn(com, 2, "LINE 1;LINE 2;;;;");        // after a "6"
    PrinterTurn(com, 2, kFPSellTotalText);           // after a "5"
    const std::vector<TSimPrinted> want{
        {'X', "HEADER;;;;;", 8},
        {'L', "15;COLA;1.20;2.000;1;2;2;;;", 8},
        {'E', "4;;;;;", 8},
        {'E', "0;;;;;", 8},
        {'L', "16;TEA;0.80;1.000;1;2;2;", 9},
        {'X', "LINE 1;LINE 2;;;;", 9},
        {'E', kFPSellTotalText, 9},
    };
    EXPECT_EQ(sim.Printed(2), want);
    EXPECT_EQ(sim.PrintedLines(2), (std::vector<std::string>{"HEADER", "LINE 1", "LINE 2"}));
    EXPECT_EQ(sim.AskFields(2).ReceiptNo, 10);
}

TEST_F(SimulatorLine, AnAnswerThePrinterNeverGotOrRefusedLeavesItsCounter) {
    sim.SetAskPolicy(2, TAskPolicy::Rec);
    struct {
        const char* what;
        void (*fault)(TEcrSimulator&);
        const char* answer;
        int sent; // what the server's SendBlock reports
        bool done;
    } rows[] = {
        {"printed", [](TEcrSimulator&) {}, "L;1;COLA;1.20;1.000;1;2;2;", lrOk, true},
        {"three NAKs, then good", [](TEcrSimulator& s) { s.InjectNaks(2, 3); }, "X;A;;;;;", lrOk,
         true},
        {"nine NAKs", [](TEcrSimulator& s) { s.InjectNaks(2, 9); }, "X;B;;;;;", lrNak, false},
        {"no ACK", [](TEcrSimulator& s) { s.InjectNoAck(2, 1); }, "X;C;;;;;", lrTimeOut, false},
        {"refused for its content", [](TEcrSimulator& s) { s.AddRefusal(2, "13.13"); },
         "L;2;WINE;13.13;1.000;1;2;2;", lrOk, false},
        {"a trigger stands", [](TEcrSimulator&) {}, "L;3;WINE;13.13;2.000;1;2;2;", lrOk, false},
        {"cleared", [](TEcrSimulator& s) { s.ClearRefusals(2); }, "L;2;WINE;13.13;1.000;1;2;2;",
         lrOk, true},
    };
    int counter = 0;
    std::size_t printed = 0;
    for (const auto& row : rows) {
        row.fault(sim);
        const std::string ask = PrinterTurn(com, 2, row.answer, row.sent);
        EXPECT_EQ(GetField(ask, 2), std::to_string(counter)) << row.what;
        if (row.done) {
            counter = (counter + 1) % 10;
            ++printed;
        }
        EXPECT_EQ(sim.Printed(2).size(), printed) << row.what;
    }
    EXPECT_EQ(GetField(PrinterTurn(com, 2), 2), std::to_string(counter));
    EXPECT_EQ(sim.Stats(2).Refused, 2);
    EXPECT_EQ(sim.Stats(2).MissedAnswers, 4);
}

// --- Fiscal memory ---------------------------------------------------------------

// A closing total is refused by a fiscal register with nothing on the paper
// since its last one; a subtotal and registers without a memory never are.
TEST_F(SimulatorLine, AFiscalRegisterRefusesAClosingTotalWithNothingPrinted) {
    TTempDir dir;
    const std::string kSale = "L;15;COLA;1.20;1.000;1;2;2;";
    struct {
        const char* what; // nothing printed before unless it says
        bool fiscal;
        TAskPolicy policy;
        std::vector<std::string> before; // answers printed first
        std::string total;
        bool printed;
    } rows[] = {
        {"nothing printed", true, TAskPolicy::Rec, {}, "E;0;;;;;", false},
        {"the sell total", true, TAskPolicy::SellPrint, {}, kFPSellTotalText, false},
        {"a second closing total", true, TAskPolicy::Rec, {kSale, "E;0;;;;;"}, "E;0;;;;;", false},
        {"after a subtotal only", true, TAskPolicy::Rec, {"E;4;;;;;"}, "E;0;;;;;", false},
        {"after a sale", true, TAskPolicy::Rec, {kSale}, "E;0;;;;;", true},
        {"a notice ends", true, TAskPolicy::Rec, {"X;NOTICE;;;;;"}, "E;0;;;;;", true},
        {"a subtotal", true, TAskPolicy::Rec, {}, "E;4;;;;;", true},
        {"no memory, nothing printed", false, TAskPolicy::Rec, {}, "E;0;;;;;", true},
        {"no memory, the sell total", false, TAskPolicy::SellPrint, {}, kFPSellTotalText, true},
    };
    int ecr = 10;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ++ecr;
        sim.AddEcr(ecr);
        sim.SetAskPolicy(ecr, row.policy);
        if (row.fiscal) sim.SetFiscalMemory(ecr, dir.File("ecr" + std::to_string(ecr) + ".mem"));
        for (const std::string& answer : row.before)
            PrinterTurn(com, ecr, answer);
        const int receipt = sim.AskFields(ecr).ReceiptNo;
        const std::string ask = PrinterTurn(com, ecr, row.total);
        ASSERT_TRUE(
            sim.WaitUntil([&] { return sim.Stats(ecr).Asks == int(row.before.size()) + 1; }));
        const int counter = std::stoi(GetField(ask, 2));
        // The next ask's counter is how the server learns what became of it.
        EXPECT_EQ(GetField(PrinterTurn(com, ecr), 2),
                  std::to_string(row.printed ? (counter + 1) % 10 : counter));
        EXPECT_EQ(sim.Stats(ecr).Refused, row.printed ? 0 : 1);
        const std::vector<TSimPrinted> journal = sim.Printed(ecr);
        EXPECT_EQ(journal.size(), row.before.size() + (row.printed ? 1 : 0));
        const bool closing = GetField(row.total, row.policy == TAskPolicy::Rec ? 2 : 1) == "0";
        EXPECT_EQ(sim.AskFields(ecr).ReceiptNo, receipt + (row.printed && closing ? 1 : 0));
    }
}

// A fiscal register's line on the server's line object, with its memory.
struct TFiscalLine {
    explicit TFiscalLine(const std::string& memory) {
        sim.AddEcr(9);
        sim.SetAskPolicy(9, TAskPolicy::Rec);
        sim.SetFiscalMemory(9, memory);
        sim.Start();
        com.SetPortName(sim.PortName());
        com.SetSpeed(38400);
        com.Open();
    }
    // The "A" ask of the next turn, from "A;" on.
    std::string Ask(const std::string& answer = {}) {
        const std::string reply = PrinterTurn(com, 9, answer);
        return reply.substr(std::min(reply.find("A;"), reply.size()));
    }

    TEcrSimulator sim;
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
};

TEST(EcrSimulatorMemory, AnOpenReceiptAndTheJournalOutliveTheSimulator) {
    TTempDir dir;
    const std::string memory = dir.File("ecr9.mem");
    // A backslash and what reads as an escape must come back as they went.
    const std::string sale = "15;CO\\LA\\n;1.20;2.000;1;2;2;;;";
    {
        TFiscalLine line(memory);
        line.sim.SetAskFields(9, {1, 8, 2});
        EXPECT_EQ(line.Ask("L;" + sale), "A;0;1;8;0;0;2;");
        ASSERT_TRUE(line.sim.WaitUntil([&] { return line.sim.Printed(9).size() == 1; }));
    }
    {
        TFiscalLine line(memory);
        EXPECT_EQ(line.sim.BlockCounter(9), 1);
        EXPECT_EQ(line.sim.Printed(9), (std::vector<TSimPrinted>{{'L', sale, 8}}));
        EXPECT_EQ(line.Ask(), "A;1;1;8;0;0;2;"); // the receipt is still open
        EXPECT_EQ(line.Ask("E;0;;;;;"), "A;1;1;8;0;0;2;");
        EXPECT_EQ(line.Ask(), "A;0;1;9;0;0;2;");
        EXPECT_TRUE(line.sim.WaitUntil([&] { return line.sim.Stats(9).Asks == 3; }));
    }
    TEcrSimulator again; // the memory alone, without a line
    again.AddEcr(9);
    again.SetFiscalMemory(9, memory);
    EXPECT_EQ(again.AskFields(9).ReceiptNo, 9);
    EXPECT_EQ(again.BlockCounter(9), 4);
    EXPECT_EQ(again.Printed(9), (std::vector<TSimPrinted>{{'L', sale, 8}, {'E', "0;;;;;", 8}}));
}

// A power cut between the ask's ACK and the answer: the memory holds the
// ask's counter, so the server prints the record again after the restart.
TEST(EcrSimulatorMemory, AMemoryTakenMidTurnHoldsOnlyWhatWasPrinted) {
    TTempDir dir;
    const std::string memory = dir.File("ecr9.mem");
    TFiscalLine line(memory);
    // What a register would start with from the file as it is now.
    auto afterPowerCut = [&] {
        WriteFileBytes(dir.File("copy.mem"), ReadFileBytes(memory));
        auto sim = std::make_unique<TEcrSimulator>();
        sim->AddEcr(9);
        sim->SetFiscalMemory(9, dir.File("copy.mem"));
        return sim;
    };
    std::string reply;
    ASSERT_EQ(line.com.TakeEcr(9, reply, 255), lrOk); // the ask, acknowledged
    ASSERT_TRUE(line.sim.WaitUntil([&] { return line.sim.Stats(9).Asks == 1; }));
    line.sim.SetAskFields(9, {1, 8, 2}); // a write in the middle of the turn
    EXPECT_EQ(afterPowerCut()->BlockCounter(9), 0);
    EXPECT_EQ(line.com.SendBlock("L;15;COLA;1.20;1.000;1;2;2;"), lrOk);
    line.com.FreeEcr();
    ASSERT_TRUE(line.sim.WaitUntil([&] { return line.sim.Printed(9).size() == 1; }));
    auto restarted = afterPowerCut();
    EXPECT_EQ(restarted->BlockCounter(9), 1);
    EXPECT_EQ(restarted->Printed(9).size(), 1u);
}

TEST(EcrSimulatorMemory, AMemoryThatCannotBeReadIsAnError) {
    TTempDir dir;
    const std::string good = "ecrsim fiscal memory 1\nopen 1\nprinted 1\nfields 1 8 2\ncounter 3\n"
                             "journal 1\nR 8 L 15;COLA;\nend\n";
    {
        TEcrSimulator sim;
        sim.AddEcr(9);
        WriteFileBytes(dir.File("good.mem"), good);
        sim.SetFiscalMemory(9, dir.File("good.mem")); // the table's rows start from a good file
        EXPECT_EQ(sim.BlockCounter(9), 3);
    }
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct {
        const char* what;
        std::string text;
    } rows[] = {
        {"empty", ""},
        {"another header", replaced("memory 1", "memory 2")},
        {"truncated", good.substr(0, good.size() - 4)},
        {"fewer records than counted", replaced("journal 1", "journal 2")},
        {"more after the end", good + "R 8 L x\n"},
        {"a counter past 9", replaced("counter 3", "counter 10")},
        {"a flag not 0 or 1", replaced("open 1", "open yes")},
        {"a missing field", replaced("fields 1 8 2", "fields 1 8")},
        {"an unknown escape", replaced("COLA", "CO\\LA")},
        {"a record without text", replaced("L 15;COLA;", "L")},
    };
    for (const auto& row : rows) {
        const std::string path = dir.File("bad.mem");
        WriteFileBytes(path, row.text);
        TEcrSimulator sim;
        sim.AddEcr(9);
        try {
            sim.SetFiscalMemory(9, path);
            ADD_FAILURE() << row.what << ": loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << row.what;
        }
    }
}

// Every turn takes at least the character times of its bytes, at each speed;
// how close it comes to them is a figure of bench/serial_bench.cpp.
TEST(EcrSimulator, WireTimeHoldsEveryByteForItsCharacterTime) {
    for (std::uint32_t baud : {4800u, 9600u}) {
        SCOPED_TRACE(baud);
        TEcrSimulator sim;
        sim.AddEcr(2);
        sim.SetLine(baud, true);
        sim.Start();
        TSimpleComObject com;
        com.SetPortName(sim.PortName());
        com.SetSpeed(baud);
        com.Open();
        // Take (4 bytes) and reply (LF, 7 data, CR, 2 CRC), 10 bits a byte.
        const auto expected = std::chrono::microseconds(15 * 10000000LL / baud);
        for (int turn = 0; turn < 5; ++turn) {
            std::string reply;
            const auto start = std::chrono::steady_clock::now();
            int result = com.TakeEcr(2, reply, 255);
            // On a busy machine the register's thread may miss the take's
            // window; its reply still comes, and later.
            if (result == lrTimeOut) result = com.GetBlock(reply, 255, 5000);
            ASSERT_EQ(result, lrOk) << "turn " << turn;
            EXPECT_GE(std::chrono::steady_clock::now() - start, expected) << "turn " << turn;
            com.FreeEcr();
        }
    }
}

TEST(EcrSimProgram, AnswersOnItsPortAndTakesCommands) {
    TEcrSimProcess program(ECRSIM_PROGRAM, {"--baud", "38400", "3", "5:4711"});
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
    com.SetPortName(program.Port());
    com.SetSpeed(38400);
    com.Open();
    std::string reply;
    EXPECT_EQ(com.TakeEcr(5, reply, 255), lrOk);
    EXPECT_EQ(reply, "4711;");
    com.FreeEcr();

    program.Send("request 3 " + CardPaymentPreRequest("4400123", "2.00", ""));
    EXPECT_EQ(program.ReadLine(), "OK");
    EXPECT_EQ(com.TakeEcr(3, reply, 255), lrOk);
    EXPECT_EQ(reply, "100003;0;8;4400123;2.00;;");
    EXPECT_EQ(com.SendBlock("C;OK;"), lrOk);
    com.FreeEcr();
    EXPECT_EQ(program.ReadLine(), "BLOCK 3 ANSWER C;OK;");
    program.Send("stats 3");
    EXPECT_EQ(program.ReadLine().rfind("STATS 3 takes=1 replies=1 delivered=1 blocks=1", 0), 0u);
    program.Send("bogus 3");
    EXPECT_EQ(program.ReadLine(), "ERROR bogus 3");
    int status = program.Quit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(EcrSimProgram, SetsUpSeveralPrintersFromItsCommandLine) {
    TEcrSimProcess program(ECRSIM_PROGRAM,
                           {"--baud", "38400", "--asks", "1:A", "--asks", "5-6:56", "--ask-fields",
                            "1:7,41,3", "--refuse", "5,6:WINE", "1", "3", "5", "6"});
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
    com.SetPortName(program.Port());
    com.SetSpeed(38400);
    com.Open();
    EXPECT_EQ(PrinterTurn(com, 1), "100001;0;A;0;7;41;0;0;3;");
    EXPECT_EQ(PrinterTurn(com, 3), "100003;");
    EXPECT_EQ(PrinterTurn(com, 5, "2;WINE;13.13;1.000;1;2;2;"), "100005;0;5;");
    EXPECT_EQ(PrinterTurn(com, 6, "1;TEA;0.80;1.000;1;2;2;"), "100006;0;5;");
    EXPECT_EQ(PrinterTurn(com, 5), "100005;0;6;"); // the refused sale left the counter
    EXPECT_EQ(PrinterTurn(com, 6), "100006;1;6;");
    EXPECT_EQ(program.ReadLine(), "BLOCK 5 ANSWER 2;WINE;13.13;1.000;1;2;2;");
    EXPECT_EQ(program.ReadLine(), "BLOCK 6 ANSWER 1;TEA;0.80;1.000;1;2;2;");
    program.Send("printed 6");
    EXPECT_EQ(program.ReadLine(), "PRINTED 6 1 L 1;TEA;0.80;1.000;1;2;2;");
    EXPECT_EQ(program.ReadLine(), "OK"); // the end of the list
    program.Send("stats 5");
    EXPECT_NE(program.ReadLine().find(" asks=2 refused=1 missed=1 counter=1"), std::string::npos);

    // The same by command.
    for (const char* command : {"asks 3 A", "fields 3 2 5 9"}) {
        program.Send(command);
        EXPECT_EQ(program.ReadLine(), "OK") << command;
    }
    EXPECT_EQ(PrinterTurn(com, 3), "100003;0;A;0;2;5;0;0;9;");
    program.Send("asks 3 B");
    EXPECT_EQ(program.ReadLine(), "ERROR asks 3 B");
    EXPECT_TRUE(WIFEXITED(program.Quit()));

    for (std::vector<std::string> bad : {std::vector<std::string>{"--asks", "1:X", "1"},
                                         {"--asks", "0-2:A", "1"},
                                         {"--ask-fields", "1:7,41", "1"},
                                         {"--refuse", "4:WINE", "1"},
                                         {"--fiscal", "1:", "1"}}) {
        EXPECT_THROW(TEcrSimProcess(ECRSIM_PROGRAM, bad), std::runtime_error) << bad[1];
    }
}

TEST(EcrSimProgram, AFiscalRegisterKilledMidReceiptKeepsItsMemory) {
    TTempDir dir;
    const std::vector<std::string> args{"--baud",       "38400",    "--asks",
                                        "9:A",          "--fiscal", "9:" + dir.File("memory"),
                                        "--ask-fields", "9:1,8,2",  "9"};
    auto program = std::make_unique<TEcrSimProcess>(ECRSIM_PROGRAM, args);
    TStretchedClock lineClock{kPtyLineStretch};
    TSimpleComObject com{std::make_unique<TSerialPort>(), lineClock};
    com.SetPortName(program->Port());
    com.SetSpeed(38400);
    com.Open();
    EXPECT_EQ(PrinterTurn(com, 9, "L;15;COLA;1.20;1.000;1;2;2;"), "100009;0;A;0;1;8;0;0;2;");
    // The block is reported once the register printed and remembered it.
    EXPECT_EQ(program->ReadLine(), "BLOCK 9 ANSWER L;15;COLA;1.20;1.000;1;2;2;");
    const int status = program->Kill(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(program->Pid(), -1);

    com.Close();
    program = std::make_unique<TEcrSimProcess>(ECRSIM_PROGRAM, args);
    com.SetPortName(program->Port());
    com.Open();
    program->Send("printed 9");
    EXPECT_EQ(program->ReadLine(), "PRINTED 9 8 L 15;COLA;1.20;1.000;1;2;2;");
    EXPECT_EQ(program->ReadLine(), "OK");
    // Open, with the counter on and the receipt number the memory kept over --ask-fields.
    EXPECT_EQ(PrinterTurn(com, 9), "100009;1;A;1;1;8;0;0;2;");
}

} // namespace

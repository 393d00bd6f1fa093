// The ticket printing on the real database, with the server's side played
// by the test: what a scan queues and sends for each department, what the
// database holds once tickets printed, and the faults mended: lines are
// marked only once their whole ticket printed, so a ticket cut short by a
// stop prints whole again; a ticket whose marks could not be written is not
// printed again while the program runs; a department whose mark cannot be
// read sits out the scan.
#include "orderprinter/TicketPrinter.h"

#include "common/ServerProtocol.h"
#include "orderprinter/testing/OPrnData.h"
#include "tillserver/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TServerMsg Reply(int cop, int ecr, int err) {
    TServerMsg m;
    m.Set = SET_PRINT;
    m.Cop = static_cast<std::uint8_t>(cop);
    m.Ecr = static_cast<std::uint8_t>(ecr);
    m.Err = static_cast<std::uint8_t>(err);
    return m;
}

// The 32 columns of an item line: the name padded, a blank, the quantity.
std::string Item(const std::string& name, const std::string& qty) {
    std::string line = name;
    line.resize(32 - qty.size() - 1, ' ');
    return line + " " + qty;
}

class TicketPrinting : public ::testing::Test {
protected:
    void SetUp() override {
        data.Reset();
        SharedTestDatabase().Connect(db);
        Begin({1, 2, 3}, {1, 2});
    }

    void Begin(std::initializer_list<int> departments, std::initializer_list<int> ecrs, bool orders = true,
               bool bills = false) {
        TPrintOptions o;
        for (int n : departments)
            o.Departments.Include(n);
        for (int n : ecrs)
            o.MonitoredEcrs.Include(n);
        o.Orders = orders;
        o.Bills = bills;
        printer.Begin(o);
    }

    // Scans as long as scans are posted (each posts at most a few more).
    void ScanAll() {
        posts = 1;
        for (int i = 0; posts > 0 && i < 50; ++i) {
            --posts;
            printer.Scan();
        }
    }
    // Answers the department's message that is out as a printer on a
    // clean line does: COP_NOTIFY 0, then the result.
    void Answer(int n, int err = ERR_NONE) {
        ASSERT_TRUE(printer.Printer(n).Sending) << "department " << n;
        const std::uint8_t cop = printer.Printer(n).LastMessage->Cop;
        printer.HandleMessage(Reply(COP_NOTIFY, n, 0));
        printer.HandleMessage(Reply(cop, n, err));
    }
    // Prints whatever the department has queued.
    void PrintAll(int n) {
        for (int i = 0; printer.Printer(n).Sending && i < 100; ++i)
            Answer(n);
    }
    // The lines the department's messages carried, in order, and its totals as "T".
    std::vector<std::string> Printed(int n) const {
        std::vector<std::string> lines;
        for (const auto& [ecr, msg] : sent) {
            if (ecr != n) continue;
            if (msg.Cop == COP_FP_TOTAL) {
                lines.push_back("T");
                continue;
            }
            for (int f = 1; f <= kLinesPerText; ++f)
                if (!GetField(msg.Buff, f).empty()) lines.push_back(GetField(msg.Buff, f));
        }
        return lines;
    }
    std::vector<std::string> Items(int n) const {
        // Each ticket: five head lines, the items, the closing line, "T".
        std::vector<std::string> items;
        std::size_t inTicket = 0;
        for (const std::string& line : Printed(n)) {
            if (line == "T") {
                inTicket = 0;
                continue;
            }
            if (inTicket++ >= 5 && line.rfind("* *", 0) != 0) items.push_back(line);
        }
        return items;
    }
    int SentTo(int n) const {
        int count = 0;
        for (const auto& s : sent)
            count += s.first == n;
        return count;
    }

    TLogCapture log;
    TOPrnData data{SharedTestDatabase()};
    TIBDatabase db;
    std::vector<std::pair<int, TPrnMessage>> sent;
    int posts = 0;
    TTicketPrinter printer{db,
                           [this](std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff) {
                               EXPECT_EQ(set, SET_PRINT);
                               sent.push_back({ecr, {cop, buff}});
                           },
                           [this] { ++posts; }, [] { return kMaxBuffTillServer; }};
};

TEST_F(TicketPrinting, EachDepartmentPrintsItsOwnItemsAndTheHeaderGetsEveryDepartmentsBit) {
    const int d = data.AddOrder(1, {{101, 2}, {201, 0.5}, {102, 1}, {405, 1}});
    ScanAll();
    // Department 3 has nothing in the order: its bit, and no ticket.
    EXPECT_EQ(SentTo(3), 0);
    EXPECT_EQ(data.HeadBits(true, d), 1 << 3);
    EXPECT_EQ(data.Marks(3).first, d);
    // No line is marked before its ticket printed whole.
    EXPECT_EQ(data.MarkedLines(true, d), 0);

    PrintAll(1);
    EXPECT_EQ(data.MarkedLines(true, d), 2);
    PrintAll(2);
    EXPECT_EQ(Items(1), (std::vector<std::string>{Item("ITEM 1.1", "@2"), Item("ITEM 1.2", "@1")}));
    EXPECT_EQ(Items(2), (std::vector<std::string>{Item("ITEM 2.1", "@0@.@5@0@0")}));
    EXPECT_EQ(Printed(1).back(), "T");
    EXPECT_EQ(data.HeadBits(true, d), (1 << 1) | (1 << 2) | (1 << 3));
    EXPECT_EQ(data.Marks(1), std::make_pair(d, 0));
    EXPECT_EQ(data.Marks(2), std::make_pair(d, 0));
    EXPECT_EQ(data.MarkedLines(true, d), 3); // the line of department 4 is not served here
    EXPECT_FALSE(printer.Printer(1).Busy);

    // Nothing is printed twice.
    sent.clear();
    ScanAll();
    EXPECT_TRUE(sent.empty());
}

// Between its scans the service holds no transaction open: one left open
// would hold the database's oldest snapshot while the kitchen is quiet.
TEST_F(TicketPrinting, BetweenScansNoTransactionStaysOpen) {
    TIBDatabase monitor;
    SharedTestDatabase().Connect(monitor);
    data.AddOrder(1, {{101, 1}, {201, 1}});
    ScanAll();
    EXPECT_EQ(OpenTransactionsOf(monitor, db), 0) << "after a scan that found an order";
    PrintAll(1);
    PrintAll(2);
    ScanAll();
    EXPECT_EQ(OpenTransactionsOf(monitor, db), 0) << "after its tickets printed";
}

TEST_F(TicketPrinting, DocumentsPrintOldestFirstWithTheTicketNumberCountingUp) {
    const int first = data.AddOrder(2, {{101, 1}});
    const int other = data.AddOrder(7, {{102, 1}}); // ECR 7 is not monitored
    const int second = data.AddOrder(1, {{103, 3}});
    ScanAll();
    PrintAll(1);
    EXPECT_EQ(data.Marks(1).first, first);
    EXPECT_EQ(posts, 1); // the empty queue asks for the next scan
    ScanAll();
    PrintAll(1);
    const std::vector<std::string> lines = Printed(1);
    std::vector<std::string> heads;
    for (const std::string& l : lines)
        if (l.find("@#") != std::string::npos) heads.push_back(l.substr(l.size() - 10));
    EXPECT_EQ(heads, (std::vector<std::string>{"         1", "         2"}));
    EXPECT_EQ(Items(1), (std::vector<std::string>{Item("ITEM 1.1", "@1"), Item("ITEM 1.3", "@3")}));
    EXPECT_EQ(data.Marks(1).first, second);
    EXPECT_EQ(data.HeadBits(true, other), 0);
}

TEST_F(TicketPrinting, ABillPrintsOneLinePerItemWithTheQuantitiesSummed) {
    Begin({1}, {1}, false, true);
    const int order = data.AddOrder(1, {{101, 1}});
    const int bill = data.AddBill(1, {{101, 1}, {102, 2}, {101, 1.5}});
    ScanAll();
    PrintAll(1);
    EXPECT_EQ(Items(1), (std::vector<std::string>{Item("ITEM 1.1", "@2@.@5@0@0"), Item("ITEM 1.2", "@2")}));
    EXPECT_EQ(data.HeadBits(false, bill), 1 << 1);
    EXPECT_EQ(data.Marks(1), std::make_pair(0, bill));
    EXPECT_EQ(data.HeadBits(true, order), 0); // orders are not printed in this mode
}

TEST_F(TicketPrinting, ATicketCutShortByAStopPrintsWholeAgain) {
    const int d = data.AddOrder(1, {{101, 1}, {102, 1}, {103, 1}, {104, 1}});
    ScanAll();
    Answer(1); // the first five lines went out
    printer.Stop();
    EXPECT_FALSE(printer.Printer(1).Busy);
    EXPECT_FALSE(printer.Printer(1).Sending);
    EXPECT_EQ(printer.Printer(1).TicketNo, 1);
    EXPECT_EQ(data.MarkedLines(true, d), 0);
    EXPECT_EQ(data.HeadBits(true, d), (1 << 2) | (1 << 3)); // departments 2 and 3 had nothing
    EXPECT_TRUE(log.Has("Prn:1 the ticket of order " + std::to_string(d) + " was cut short by the stop"));

    sent.clear();
    Begin({1, 2, 3}, {1, 2});
    ScanAll();
    PrintAll(1);
    EXPECT_EQ(Items(1), (std::vector<std::string>{Item("ITEM 1.1", "@1"), Item("ITEM 1.2", "@1"),
                                                   Item("ITEM 1.3", "@1"), Item("ITEM 1.4", "@1")}));
    EXPECT_EQ(data.HeadBits(true, d), (1 << 1) | (1 << 2) | (1 << 3));
    EXPECT_EQ(data.MarkedLines(true, d), 4);
    EXPECT_EQ(data.Marks(1).first, d);
}

TEST_F(TicketPrinting, DatabaseTextsCannotAddFieldsToTheRecords) {
    data.Run("UPDATE Nomen SET Ime = 'A;B' || ASCII_CHAR(13) || 'C' WHERE PluCod = 101");
    data.Run("UPDATE Opers SET ImeOper = 'X;Y' WHERE OperNo = 1");
    data.Run("UPDATE Kasi SET Komentar = 'TERRACE;' || ASCII_CHAR(9) WHERE LogNo = 1");
    data.AddOrder(1, {{101, 1}});
    ScanAll();
    PrintAll(1);
    for (const auto& [ecr, msg] : sent) {
        if (msg.Cop != COP_FP_TEXT) continue;
        EXPECT_EQ(std::count(msg.Buff.begin(), msg.Buff.end(), ';'), kLinesPerText) << msg.Buff;
        EXPECT_EQ(std::count_if(msg.Buff.begin(), msg.Buff.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }), 0);
    }
    EXPECT_EQ(Items(1), std::vector<std::string>{Item("A B C", "@1")});
    EXPECT_EQ(Printed(1)[1].substr(7, 10), "X Y       ");
    EXPECT_EQ(Printed(1)[2].substr(10), "TERRACE               ");
}

TEST_F(TicketPrinting, APrintedTicketWhoseMarksCannotBeWrittenIsNotPrintedAgain) {
    const int d = data.AddOrder(1, {{101, 1}});
    const int next = data.AddOrder(1, {{102, 1}});
    ScanAll();
    // While the ticket prints another program takes the order's line (an
    // export marking it).
    TOrderLinesHeld holding(SharedTestDatabase(), d);

    PrintAll(1); // the marking at its end fails
    EXPECT_EQ(Items(1), std::vector<std::string>{Item("ITEM 1.1", "@1")});
    EXPECT_TRUE(log.Has("EXCEPTION in MarkOrderAsProcessed"));
    EXPECT_EQ(data.MarkedLines(true, d), 0);
    EXPECT_FALSE(printer.Printer(1).Busy);
    EXPECT_TRUE(printer.Waiting(1));
    sent.clear();
    for (int i = 0; i < 3; ++i)
        printer.Scan(); // neither that ticket again nor the next one before it is marked
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(log.Count("Prn:1 waits"), 1);
    EXPECT_EQ(log.Count("EXCEPTION in MarkOrderAsProcessed"), 1);

    holding.Release();
    ScanAll();
    PrintAll(1);
    EXPECT_EQ(Items(1), std::vector<std::string>{Item("ITEM 1.2", "@1")});
    EXPECT_EQ(data.MarkedLines(true, d), 1);
    EXPECT_EQ(data.HeadBits(true, d) & (1 << 1), 1 << 1);
    EXPECT_EQ(data.Marks(1).first, next);
    EXPECT_EQ(log.Count("Prn:1 goes on"), 1);
    EXPECT_FALSE(printer.Waiting(1));
}

// A bill made of an order while the order's ticket prints: the copies of
// the lines in the ticket are printed with it; what the ticket did not
// hold (another department's line, a line of an order not yet printed)
// the bill prints. A lock on the order's lines at the scan makes the
// department wait without printing; it prints once the lock goes.
TEST_F(TicketPrinting, ABillMadeOfAnOrderWhileItsTicketPrintsPrintsOnlyWhatTheTicketDidNotHold) {
    Begin({1, 2}, {1}, true, true);
    const int order = data.AddOrder(1, {{101, 2}, {201, 1}});
    ScanAll();
    Answer(1); // department 1's ticket is on its printer; department 2's too
    // The posting of the bill as salesposter makes it: the order's lines
    // copied with their marks, the order deleted; one more item sold.
    const int bill = data.AddBill(1, {});
    data.Run("INSERT INTO DocL (DocUniqID, Plu, Qty, OPrnObrab) SELECT " + std::to_string(bill) +
             ", Plu, Qty, OPrnObrab FROM OrderL WHERE DocUniqID = " + std::to_string(order));
    data.Run("INSERT INTO DocL (DocUniqID, Plu, Qty) VALUES (" + std::to_string(bill) + ", 102, 1)");
    data.Run("DELETE FROM OrderH WHERE DocUniqID = " + std::to_string(order));
    PrintAll(1);
    PrintAll(2);
    for (int i = 0; i < 5 && (printer.Printer(1).Sending || printer.Printer(2).Sending || posts > 0); ++i) {
        ScanAll();
        PrintAll(1);
        PrintAll(2);
    }
    EXPECT_EQ(Items(1), (std::vector<std::string>{Item("ITEM 1.1", "@2"), Item("ITEM 1.2", "@1")}));
    EXPECT_EQ(Items(2), (std::vector<std::string>{Item("ITEM 2.1", "@1")}));
    EXPECT_EQ(data.MarkedLines(false, bill), 3);
    EXPECT_EQ(data.HeadBits(false, bill), (1 << 1) | (1 << 2));

    // A lock on the next order's lines when the scan comes.
    const int held = data.AddOrder(1, {{103, 1}});
    TOrderLinesHeld holding(SharedTestDatabase(), held);
    sent.clear();
    ScanAll();
    EXPECT_EQ(SentTo(1), 0);
    EXPECT_TRUE(printer.Waiting(1));
    EXPECT_EQ(log.Count("Prn:1 waits"), 1);
    holding.Release();
    ScanAll();
    PrintAll(1);
    EXPECT_EQ(Items(1), std::vector<std::string>{Item("ITEM 1.3", "@1")});
    EXPECT_EQ(data.MarkedLines(true, held), 1);
    EXPECT_FALSE(printer.Waiting(1));
}

TEST(TicketPrintingMarks, ADepartmentWhoseMarkCannotBeReadSitsOutTheScan) {
    // Department 2's order mark is read through a column that fails while
    // Broken is 1; its mark says that orders up to 5 are done with.
    TTestDatabase own;
    TOPrnData data(own);
    data.Reset();
    data.Run("ALTER TABLE Departments ALTER COLUMN LastProcessedOrderDUID TO StoredOrderMark");
    data.Run("ALTER TABLE Departments ADD Broken INTEGER DEFAULT 0");
    data.Run("ALTER TABLE Departments ADD LastProcessedOrderDUID COMPUTED BY (StoredOrderMark / (1 - Broken))");
    std::vector<int> old;
    for (int i = 0; i < 5; ++i)
        old.push_back(data.AddOrder(1, {{201, 1}}));
    data.Run("UPDATE Departments SET StoredOrderMark = " + std::to_string(old.back()) + " WHERE DepNo = 2");
    const int fresh = data.AddOrder(1, {{201, 1}});
    data.Run("UPDATE Departments SET Broken = 1 WHERE DepNo = 2");

    TLogCapture log;
    TIBDatabase db;
    own.Connect(db);
    std::vector<std::pair<int, std::string>> sent;
    TTicketPrinter printer(
        db, [&](std::uint8_t, std::uint8_t, int ecr, const std::string& buff) { sent.push_back({ecr, buff}); },
        [] {}, [] { return kMaxBuffTillServer; });
    TPrintOptions o;
    o.Departments.Include(2);
    o.MonitoredEcrs.Include(1);
    printer.Begin(o);
    printer.Scan();
    EXPECT_TRUE(sent.empty()); // not the oldest of the old orders
    EXPECT_TRUE(log.Has("EXCEPTION in GetLastProcessedOrder"));

    data.Run("UPDATE Departments SET Broken = 0 WHERE DepNo = 2");
    printer.Scan();
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent[0].first, 2);
    EXPECT_EQ(printer.Printer(2).CurrentDUID, fresh);
}

} // namespace

// A whole day at the shop across every program: the simulated line in this
// process, the ECR server and the four services as the real programs
// (headless, as scripts/run starts them), the items loaded by the
// Importer in batch mode, the accounts opened as backoffice opens them,
// the day's export by accountingfeed in batch mode; then the database and
// the export file are checked to the cent.
#include "tests/support/ChildProgram.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/WaitFor.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrSimulator.h"
#include "tools/shopday/ShopDay.h"
#include "orderprinter/OPrnSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <map>
#include <memory>
#include <sstream>

namespace {

using namespace shopday;

// The registers of the day on the simulated line of this process.
class TSimRegisters : public TShopRegisters {
public:
    explicit TSimRegisters(TEcrSimulator& sim) : sim_(sim) {}
    void Request(int ecr, const std::string& body) override { sim_.QueueRequest(ecr, body); }
    void Silent(int ecr, bool silent) override { sim_.SetSilent(ecr, silent); }
    int TotalsPrinted(int ecr) override {
        int n = 0;
        for (const TSimPrinted& p : sim_.Printed(ecr))
            n += IsClosingTotal(p.Kind, p.Text) ? 1 : 0;
        return n;
    }

private:
    TEcrSimulator& sim_;
};

class ShopDay : public ::testing::Test {
protected:
    void SetUp() override {
        // The shop's line: the counter, café and restaurant (1..3), the
        // department printers 6..8 asking "5" and "6" in turn, the fiscal
        // register 9 asking "A".
        for (int ecr : {kCounter, kCafe, kRestaurant, kKitchen, kBar, kPastry, kFiscal})
            sim.AddEcr(ecr);
        for (int ecr : {kKitchen, kBar, kPastry})
            sim.SetAskPolicy(ecr, TAskPolicy::SellPrint);
        sim.SetAskPolicy(kFiscal, TAskPolicy::Rec);
        sim.Start();

        database.Connect(db);
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" +
                                                   database.Path() + "\nDefaultUser=" + TestServer().User +
                                                   "\nDefaultPassword=" + TestServer().Password + "\n");
        // The export of the sales registers' documents (ECRs 1..3).
        WriteFileBytes(dir.File("accountingfeed.INI"), "[AccountingFeed]\nFileName=" + ExportFile() + "\nECRs=7\n");
        ASSERT_EQ(mkdir(dir.File("export").c_str(), 0700), 0);
        // The ECR server on the line, on a port of its own.
        WriteFileBytes(dir.File("tillserver.INI"), "[Options]\nPortPath=" + sim.PortName() + "\n");
        const std::uint16_t port = FreeTcpPort();
        {
            TSrvConfig config(dir.File("tillserver"));
            config.Record.TcpPort = port;
            ASSERT_TRUE(config.SaveRecord());
        }
        // The services' first settings as scripts/run writes them.
        for (std::vector<std::string> args : {std::vector<std::string>{"Zizediziv", "1", "2", "3"},
                                              {"salesposter", "1", "2", "3"},
                                              {"receiptrelay", "--auto", "9", "1", "2", "3"},
                                              {"orderprinter", "6-8", "1-3"}}) {
            args.insert(args.begin(), {"--dir", dir.Path(), "--port", std::to_string(port)});
            TChildProgram setup(SERVICESETUP_PROGRAM, dir.Path(), args);
            ASSERT_EQ(setup.Wait(30000), 0) << args[4];
        }

        day = std::make_unique<TShopDay>(db, registers, [](const std::function<bool()>& done, int ms) {
            return WaitFor(done, ms);
        });
        day->PrepareShop();
        WriteFileBytes(dir.File("items.txt"), TShopDay::ItemFile());
        TChildProgram importer(IMPORTER_PROGRAM, dir.Path(),
                               {"IMPORT", "FORMAT:FmtTEXT", "FILENAME:" + dir.File("items.txt")});
        ASSERT_EQ(importer.Wait(60000), 0) << ReadFileBytes(dir.File("Importer.log"));

        server = std::make_unique<TChildProgram>(TILLSERVER_PROGRAM, dir.Path());
        ASSERT_TRUE(WaitLog("tillserver", " started on ")) << Log("tillserver");
        for (const char* name : kServices)
            Start(name);
        for (const char* name : kServices)
            ASSERT_TRUE(WaitLog(name, " running")) << Logs();
    }

    void TearDown() override {
        for (auto& [name, s] : services)
            s->Signal(SIGTERM);
        for (auto& [name, s] : services)
            EXPECT_EQ(s->Wait(30000), 0) << name;
        services.clear();
        if (server) {
            server->Signal(SIGTERM);
            EXPECT_EQ(server->Wait(30000), 0);
        }
    }

    std::string ExportFile() const { return dir.File("export/SALES.TXT"); }

    static constexpr const char* kServices[] = {"Zizediziv", "salesposter", "receiptrelay", "orderprinter"};
    static std::string ProgramOf(const std::string& name) {
        return name == "Zizediziv"     ? ZIZEDIZIV_PROGRAM
               : name == "salesposter" ? SALESPOSTER_PROGRAM
               : name == "receiptrelay" ? RECEIPTRELAY_PROGRAM
                                        : ORDERPRINTER_PROGRAM;
    }
    // Starts the service, noting where its log stands.
    void Start(const std::string& name) {
        logFrom[name] = Log(name).size();
        services[name] = std::make_unique<TChildProgram>(ProgramOf(name), dir.Path());
    }
    // Ends the service through its close and starts it again.
    void Restart(const std::string& name) {
        services[name]->Signal(SIGTERM);
        ASSERT_EQ(services[name]->Wait(30000), 0) << name;
        Start(name);
        ASSERT_TRUE(WaitLog(name, " running")) << Logs();
    }
    std::string Log(const std::string& name) const {
        const std::string path = dir.File(name + ".log");
        return FileExists(path) ? ReadFileBytes(path) : "";
    }
    // The text turned up in the program's log since it was started.
    bool WaitLog(const std::string& name, const std::string& text, int ms = 60000) {
        return WaitFor([&] { return Log(name).find(text, logFrom[name]) != std::string::npos; }, ms);
    }
    // The ends of the programs' logs, for a failure's message.
    std::string Logs() const {
        std::string text;
        for (const char* name : kServices) {
            const std::string log = Log(name);
            text += std::string("--- ") + name + ".log\n" + log.substr(log.size() > 3000 ? log.size() - 3000 : 0);
        }
        return text;
    }

    // The day's export, in batch mode: the rows it added.
    int Export() {
        const std::size_t before = FileExists(ExportFile()) ? ExportLines().size() : 0;
        TChildProgram feed(ACCOUNTINGFEED_PROGRAM, dir.Path(), {"-DOANDCLOSE"});
        EXPECT_EQ(feed.Wait(60000), 0) << ReadFileBytes(dir.File("accountingfeed.LOG"));
        return static_cast<int>(ExportLines().size() - before);
    }
    std::vector<std::string> ExportLines() {
        std::vector<std::string> lines;
        std::istringstream in(ReadFileBytes(ExportFile()));
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }

    // Rows of a query, each as its columns joined by blanks.
    std::vector<std::string> Rows(const std::string& sql) {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL(sql);
        std::vector<std::string> rows;
        for (q.ExecQuery(); !q.Eof(); q.Next()) {
            std::string row;
            for (std::size_t k = 0; k < q.FieldCount(); ++k)
                row += (k ? " " : "") + q.Fields(k).AsString();
            rows.push_back(row);
        }
        tr.Commit();
        return rows;
    }
    std::string Journal(int ecr) const {
        std::string text;
        for (const TSimPrinted& p : sim.Printed(ecr))
            text += std::to_string(p.Receipt) + " " + p.Kind + " " + p.Text + "\n";
        return text;
    }
    std::string Day() const { return std::to_string(day->FirstDocument()); }

    // What the day must leave in the database and in the export file.
    void ExpectTheDayToTheCent() {
        // Every document of the day: register, totals by payment kind,
        // surcharge, fiscally printed.
        EXPECT_EQ(Rows("SELECT Ecr, Nulirane, Total0, Total1, Nadbavki, FiscPrinted FROM DocH WHERE DocUniqID > " +
                       Day() + " AND Ecr IN (1, 2, 3) ORDER BY Ecr, DocUniqID"),
                  (std::vector<std::string>{"1 1 4.55 0 0 1", "1 1 10.75 0 0 1", "1 1 3.6 0 0 1", //
                                            "2 1 0 7 0 1", "2 1 18 0 -2 1", "2 1 1.5 0 0 1",     //
                                            "3 1 34.5 0 0 1", "3 2 1.2 0 0 1", "3 1 3 0 0 1"}));
        // The fiscal register's own document of each receipt it printed.
        EXPECT_EQ(Rows("SELECT COUNT(*), SUM(Total0), SUM(Nadbavki) FROM DocH WHERE Ecr = 9 AND DocUniqID > " + Day()),
                  (std::vector<std::string>{"9 84.1 -2"}));
        // Every register line once, with its share of the discount; each
        // printed on the fiscal register (Obrab bit 1) and exported (bit 0);
        // the restaurant's lines printed on their departments' tickets.
        EXPECT_EQ(Rows("SELECT H.Ecr, L.Plu, L.Cena, L.Qty, L.Total, L.NadbOtst, L.Obrab, L.OPrnObrab FROM DocL L "
                       "JOIN DocH H ON H.DocUniqID = L.DocUniqID WHERE H.DocUniqID > " +
                       Day() + " AND H.Ecr IN (1, 2, 3) ORDER BY H.Ecr, H.DocUniqID, L.Plu"),
                  (std::vector<std::string>{
                      "1 41 1.2 2 2.4 0 3 0", "1 42 2.15 1 2.15 0 3 0", "1 42 2.15 5 10.75 0 3 0", "1 41 1.2 3 3.6 0 3 0",
                      "2 11 2 2 4 0 3 0", "2 31 3 1 3 0 3 0", "2 21 4.5 1 4.5 -0.45 3 0", "2 22 15.5 1 15.5 -1.55 3 0",
                      "2 12 1.5 1 1.5 0 3 0", "3 11 2 2 4 0 3 1", "3 21 4.5 2 9 0 3 1", "3 22 15.5 1 15.5 0 3 1",
                      "3 31 3 2 6 0 3 1", "3 41 1.2 1 1.2 0 3 0", "3 12 1.5 2 3 0 3 1"}));
        // Nothing left staged or open.
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM TrnLines"), (std::vector<std::string>{"0"}));
        EXPECT_EQ(Rows("SELECT COUNT(*) FROM OrderH"), (std::vector<std::string>{"0"}));
        // One card payment and one discount; the refused card moved nothing.
        EXPECT_EQ(Rows("SELECT AccID, DocType, Suma FROM DocCard WHERE TransID > " +
                       std::to_string(day->FirstCardDocument()) + " ORDER BY TransID"),
                  (std::vector<std::string>{"9001 1 7", "9003 50 20"}));
        EXPECT_EQ(Rows("SELECT AccID, Saldo, DiscGiven FROM Accounts WHERE AccID IN (9001, 9002, 9003) ORDER BY AccID"),
                  (std::vector<std::string>{"9001 93 0", "9002 50 0", "9003 20 2"}));
        EXPECT_EQ(Rows("SELECT AccID, ErrCode, Suma FROM EventCard WHERE ErrCode <> 0"),
                  (std::vector<std::string>{"9002 8 10.75"}));
        // The tickets: one for the kitchen, two for the bar, one for the pastry counter.
        for (auto [department, tickets] : {std::pair{kKitchen, 1}, {kBar, 2}, {kPastry, 1}})
            EXPECT_EQ(registers.TotalsPrinted(department), tickets) << "department " << department;
        EXPECT_EQ(registers.TotalsPrinted(kFiscal), 9);
        // The export holds every line once.
        std::vector<std::string> exported;
        for (const std::string& line : ExportLines()) {
            std::vector<std::string> f;
            std::istringstream in(line);
            for (std::string field; std::getline(in, field, ';');)
                f.push_back(field);
            exported.push_back(f.at(1) + " " + f.at(10) + " " + f.at(11) + " " + f.at(12));
        }
        std::sort(exported.begin(), exported.end());
        EXPECT_EQ(exported, (std::vector<std::string>{"1 41 1.20 2.000", "1 41 1.20 3.000", "1 42 2.15 1.000",
                                                      "1 42 2.15 5.000", "2 11 2.00 2.000", "2 12 1.50 1.000",
                                                      "2 21 4.50 1.000", "2 22 15.50 1.000", "2 31 3.00 1.000",
                                                      "3 11 2.00 2.000", "3 12 1.50 2.000", "3 21 4.50 2.000",
                                                      "3 22 15.50 1.000", "3 31 3.00 2.000", "3 41 1.20 1.000"}));
    }

    TEcrSimulator sim;
    TTempDir dir;
    TTestDatabase database;
    TIBDatabase db;
    TSimRegisters registers{sim};
    std::unique_ptr<TShopDay> day;
    std::unique_ptr<TChildProgram> server;
    std::map<std::string, std::unique_ptr<TChildProgram>> services;
    std::map<std::string, std::size_t> logFrom;
};

TEST_F(ShopDay, EverySaleCardAndTicketOfTheDayIsInTheDatabaseOnceToTheCent) {
    day->Begin();
    std::string failed;
    ASSERT_TRUE(day->Run(&failed)) << failed << "\n" << Logs() << "\nthe fiscal register printed:\n" << Journal(kFiscal);
    const int rows = Export();
    EXPECT_EQ(rows, 15);
    ExpectTheDayToTheCent();
    // The owner's table says the same.
    const TDaySummary summary = day->Summary(rows, ExportFile());
    std::vector<std::string> registersSold;
    for (const auto& r : summary.Registers)
        registersSold.push_back(std::to_string(r.Ecr) + " " + std::to_string(r.Receipts) + " " + r.Total.ToString());
    EXPECT_EQ(registersSold, (std::vector<std::string>{"1 3 18.90", "2 3 26.50", "3 3 38.70"}));
    EXPECT_EQ((std::vector<int>{summary.CardPayments, summary.Refusals, summary.Discounts, summary.FiscalReceipts,
                                summary.DocumentsOfTheDay, summary.ZReportOrders}),
              (std::vector<int>{1, 1, 1, 9, 9, 1}));
    EXPECT_EQ(summary.CardMoney.ToString(), "7.00");
    std::vector<int> tickets;
    for (const auto& d : summary.Departments)
        tickets.push_back(d.Tickets);
    EXPECT_EQ(tickets, (std::vector<int>{1, 2, 1}));
}

// The services stopped and started again in the middle of the day: the
// sales posting service between the lines of a receipt and its close, the
// fiscal receipt relay while a receipt is posted. Nothing is lost or done
// twice.
TEST_F(ShopDay, AServiceStoppedAndStartedAgainLosesAndDoublesNothing) {
    day->Begin();
    // Two lines of the café's receipt are staged, then the service stops.
    registers.Request(kCafe, SaleLine("0", "11", "2.00", "2"));
    registers.Request(kCafe, SaleLine("0", "31", "3.00", "1"));
    ASSERT_TRUE(WaitFor([&] { return Rows("SELECT COUNT(*) FROM TrnLines WHERE Ecr = 2") == std::vector<std::string>{"2"}; },
                        30000));
    Restart("salesposter");
    registers.Request(kCafe, ReceiptPaymentRecord({.Kind = 0, .Bon = "1", .Z = "1", .Base = "7.00",
                                                   .Amounts = {"7.00"}, .Paid = "7.00"}));
    // The relay is away while the counter's receipt is posted; it prints it
    // once it is back.
    services["receiptrelay"]->Signal(SIGTERM);
    ASSERT_EQ(services["receiptrelay"]->Wait(30000), 0);
    ASSERT_TRUE(day->CashSale());
    Start("receiptrelay");
    ASSERT_TRUE(WaitLog("receiptrelay", " running")) << Logs();
    ASSERT_TRUE(day->FiscalReceiptsDone()) << Logs();

    EXPECT_EQ(Rows("SELECT H.Ecr, H.Total0, H.FiscPrinted, L.Plu, L.Qty, L.Total, L.Obrab FROM DocL L "
                   "JOIN DocH H ON H.DocUniqID = L.DocUniqID WHERE H.Ecr IN (1, 2) ORDER BY H.Ecr, L.Plu"),
              (std::vector<std::string>{"1 4.55 1 41 2 2.4 2", "1 4.55 1 42 1 2.15 2", "2 7 1 11 2 4 2",
                                        "2 7 1 31 1 3 2"}));
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM TrnLines"), (std::vector<std::string>{"0"}));
    EXPECT_EQ(Rows("SELECT Ecr, Total0 FROM DocH WHERE Ecr = 9 ORDER BY Total0"),
              (std::vector<std::string>{"9 4.55", "9 7"}));
    EXPECT_EQ(registers.TotalsPrinted(kFiscal), 2);
}

// Orders and bills both printed; the restaurant's bill closed while the
// kitchen's ticket of the table's order is on its printer (the printer
// holds its answer): each item is printed once by its department, the
// soup on the order's ticket and not again in the bill.
TEST_F(ShopDay, ABillClosedWhileItsOrdersTicketPrintsPrintsEachItemOncePerDepartment) {
    services["orderprinter"]->Signal(SIGTERM);
    ASSERT_EQ(services["orderprinter"]->Wait(30000), 0);
    {
        TOPrnConfig config(dir.File("orderprinter"));
        config.Record.PrintBills = 1;
        ASSERT_TRUE(config.Store.Save());
    }
    Start("orderprinter");
    ASSERT_TRUE(WaitLog("orderprinter", " running")) << Logs();
    day->Begin();

    std::atomic<bool> held{false};
    sim.SetOnBlock([&](int ecr, const TSimBlock& block) {
        if (ecr != kKitchen || held || block.Text.find("* * * *") == std::string::npos) return;
        sim.SetSilent(kKitchen, true);
        held = true;
    });
    const std::string z = std::to_string(day->Z(kRestaurant));
    registers.Request(kRestaurant, SaleLine("0", "21", "4.50", "2"));
    registers.Request(kRestaurant, SaleLine("0", "11", "2.00", "2"));
    registers.Request(kRestaurant, OrderRecord({.OperNo = "2", .Smetka = "7", .Masa = "5", .Z = z, .Total = "13.00"}));
    ASSERT_TRUE(WaitFor([&] { return held.load(); }, 60000)) << Logs();
    // The bar's ticket printed whole and marked meanwhile.
    const std::string barDone = "SELECT COUNT(*) FROM OrderH WHERE BIN_AND(OPrnObrab, " + std::to_string(1 << kBar) +
                                ") <> 0";
    ASSERT_TRUE(WaitFor([&] { return Rows(barDone) == std::vector<std::string>{"1"}; }, 60000)) << Logs();

    registers.Request(kRestaurant,
                      BillPaymentRecord({.Kind = 0, .OperNo = "2", .Smetka = "7", .Masa = "5", .Bon = "1", .Z = z,
                                         .Base = "13.00", .Amounts = {"13.00"}, .Paid = "13.00"}));
    const std::string bill = "SELECT COUNT(*) FROM DocH WHERE Ecr = 3 AND DocUniqID > " + Day();
    ASSERT_TRUE(WaitFor([&] { return Rows(bill) == std::vector<std::string>{"1"}; }, 60000)) << Logs();
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM OrderH"), (std::vector<std::string>{"0"}));
    sim.SetOnBlock(nullptr);
    sim.SetSilent(kKitchen, false);

    // Both departments are done with the bill.
    const int both = (1 << kKitchen) | (1 << kBar);
    const std::string done = "SELECT COUNT(*) FROM DocH WHERE Ecr = 3 AND BIN_AND(OPrnObrab, " +
                             std::to_string(both) + ") = " + std::to_string(both) + " AND DocUniqID > " + Day();
    ASSERT_TRUE(WaitFor([&] { return Rows(done) == std::vector<std::string>{"1"}; }, 60000)) << Logs();
    auto times = [&](int ecr, const std::string& text) {
        int n = 0;
        for (const std::string& line : sim.PrintedLines(ecr))
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    };
    EXPECT_EQ(times(kKitchen, "SOUP"), 1) << Logs();
    EXPECT_EQ(times(kBar, "COFFEE"), 1);
    EXPECT_EQ(registers.TotalsPrinted(kKitchen), 1);
    EXPECT_EQ(registers.TotalsPrinted(kBar), 1);
    EXPECT_EQ(Rows("SELECT L.Plu, L.OPrnObrab FROM DocL L JOIN DocH H ON H.DocUniqID = L.DocUniqID WHERE H.Ecr = 3 "
                   "AND H.DocUniqID > " + Day() + " ORDER BY L.Plu"),
              (std::vector<std::string>{"11 1", "21 1"}));
}

} // namespace

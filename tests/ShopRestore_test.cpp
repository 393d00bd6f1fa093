// The owner restores an older archive while the shop's programs are only
// stopped: the ECR server, the sales posting service and the receipt relay
// as the real programs, the register and the fiscal register simulated on a
// pseudo-terminal (the fiscal register with its memory file), the export by
// accountingfeed in batch mode, and backoffice's restore form in this
// process, offscreen. The archive is made while documents wait for their
// receipt, their export and a receipt's close; after it the shop sells,
// prints and exports on. Then the restore, once with the replaced database
// readable and once with it unreadable (the usual reason for a restore),
// and the shop sells again: no sale is on the fiscal journal twice, no
// document number in the export file twice, no staged line of a receipt
// already posted becomes a document again, and the owner was told first.
#include "backoffice/admin/IBBackUp.h"
#include "backoffice/admin/IBRestore.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "salesposter/testing/SalesDb.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WhenModal.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <QPushButton>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace {

constexpr int kRegister = 1;
constexpr int kFiscal = 9;

class ShopRestore : public ::testing::TestWithParam<bool> {
protected:
    bool ReplacedReadable() const { return GetParam(); }

    void SetUp() override {
        SetApplicationTitle("backoffice 3.0.0.7");
        ProgramLog().SetModulePath(dir.File("backoffice"));
        OpenLog();
        sim.AddEcr(kRegister);
        sim.AddEcr(kFiscal);
        sim.SetAskPolicy(kFiscal, TAskPolicy::Rec);
        sim.SetFiscalMemory(kFiscal, dir.File("fiscal9.mem"));
        sim.Start();

        database.Connect(db);
        SeedSalesData(db);
        ExecSql(db, {"INSERT INTO Kasi (LogNo, ID, Model, Komentar, DecPoint) VALUES (9, 100009, "
                     "1, 'FISCAL', 2)",
                     "INSERT INTO Opers (OperNo, ImeOper) VALUES (1, 'IVAN')"});
        WriteFileBytes(dir.File("MEROVO.INI"),
                       "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" +
                           database.Path() + "\nDefaultUser=" + TestServer().User +
                           "\nDefaultPassword=" + TestServer().Password + "\n");
        WriteFileBytes(dir.File("tillserver.INI"), "[Options]\nPortPath=" + sim.PortName() + "\n");
        WriteFileBytes(dir.File("accountingfeed.INI"),
                       "[AccountingFeed]\nFileName=" + ExportFile() + "\nECRs=1\n");
        port = FreeTcpPort();
        {
            TSrvConfig config(dir.File("tillserver"));
            config.Record.TcpPort = port;
            ASSERT_TRUE(config.SaveRecord());
        }
        for (const std::vector<std::string>& setup :
             {std::vector<std::string>{"salesposter", "1"}, {"receiptrelay", "--auto", "9", "1"}}) {
            std::vector<std::string> args{"--dir", dir.Path(), "--port", std::to_string(port)};
            args.insert(args.end(), setup.begin(), setup.end());
            TChildProgram program(SERVICESETUP_PROGRAM, dir.Path(), args);
            ASSERT_EQ(program.Wait(30000), 0) << setup[0];
        }
        const std::size_t from = Log("tillserver").size();
        server = std::make_unique<TChildProgram>(TILLSERVER_PROGRAM, dir.Path());
        ASSERT_TRUE(WaitFor(
            [&] { return Log("tillserver").find(" started on ", from) != std::string::npos; },
            30000))
            << Log("tillserver");
    }

    void TearDown() override {
        for (auto& [name, s] : services)
            if (s->Alive()) s->Signal(SIGTERM);
        for (auto& [name, s] : services)
            s->Wait(30000);
        services.clear();
        server->Signal(SIGTERM);
        EXPECT_EQ(server->Wait(30000), 0);
        CloseLog();
    }

    std::string Log(const std::string& name) const { return ChildLog(dir.Path(), name); }
    void Start(const std::string& name) {
        const std::size_t from = Log(name).size();
        services[name] = std::make_unique<TChildProgram>(
            name == "salesposter" ? SALESPOSTER_PROGRAM : RECEIPTRELAY_PROGRAM, dir.Path());
        ASSERT_TRUE(WaitChildLog(dir.Path(), name, " running", from)) << Log(name);
    }
    void Stop(const std::string& name) {
        services[name]->Signal(SIGTERM);
        ASSERT_EQ(services[name]->Wait(30000), 0) << name;
        services.erase(name);
    }

    // A receipt of one item at its own price (the fiscal journal and the
    // export tell the receipts apart by it), closed unless `open`.
    void Sell(int bon, const char* price, bool open = false) {
        sim.QueueRequest(kRegister, SaleLine("0", "10", price, "1"));
        if (!open)
            sim.QueueRequest(kRegister, ReceiptPaymentRecord({.Bon = std::to_string(bon),
                                                              .Base = price,
                                                              .Amounts = {price},
                                                              .Paid = price}));
    }
    // The register's receipt with that number is a document.
    bool Posted(int bon) {
        return ScalarInt(db, "SELECT COUNT(*) FROM DocH WHERE Ecr = 1 AND Bon = " +
                                 std::to_string(bon)) == 1;
    }
    bool Printed(int bon) {
        return ScalarInt(db,
                         "SELECT COUNT(*) FROM DocH WHERE Ecr = 1 AND FiscPrinted = 1 AND Bon = " +
                             std::to_string(bon)) == 1;
    }
    std::int64_t Number(int bon) {
        return ScalarInt(db, "SELECT DocUniqID FROM DocH WHERE Ecr = 1 AND Bon = " +
                                 std::to_string(bon));
    }

    std::string ExportFile() const { return dir.File("SALES.TXT"); }
    void Export() {
        TChildProgram feed(ACCOUNTINGFEED_PROGRAM, dir.Path(), {"-DOANDCLOSE"});
        ASSERT_EQ(feed.Wait(60000), 0) << ReadFileBytes(dir.File("accountingfeed.LOG"));
    }
    // The export file's lines: "document;ECR;...;item;price;quantity;".
    std::vector<std::string> ExportLines() const {
        std::vector<std::string> lines;
        if (!FileExists(ExportFile())) return lines;
        std::istringstream in(ReadFileBytes(ExportFile()));
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    }
    // The prices the fiscal register sold, in order.
    std::vector<std::string> FiscalSales() {
        std::vector<std::string> sales;
        for (const TSimPrinted& p : sim.Printed(kFiscal))
            if (p.Kind == 'L') sales.push_back(GetField(p.Text, 3));
        return sales;
    }
    // The database server's clock has gone past its present second, so that
    // what came before and what comes after an archive differ in time.
    void NextSecond() {
        auto second = [&] {
            return CommittedColumn(
                       db, "SELECT CAST(CURRENT_TIMESTAMP AS VARCHAR(24)) FROM RDB$DATABASE")[0]
                .substr(0, 19);
        };
        const std::string now = second();
        ASSERT_TRUE(WaitFor([&] { return second() != now; }, 5000));
    }

    // The owner's restore from the menu: the form, its button, the answers.
    std::vector<std::string> RestoreAsTheOwner(const std::string& archive, int answer) {
        TIBDatabase bo;
        bo.DatabaseName = "LocalHost:" + database.Path();
        bo.Params = db.Params;
        boxes.Boxes.clear();
        boxes.QueueAnswer(answer);
        WhenModal<TfmIBRestore>([&](TfmIBRestore& form) {
            form.btnAction->click();
            form.reject();
        });
        TfmIBRestore::Execute(bo, archive, true, nullptr);
        bo.Close();
        return boxes.Texts();
    }

    TServerTempDir dir;
    TEcrSimulator sim;
    TTestDatabase database{dir.File("MEROVO.FDB")};
    TIBDatabase db;
    TRecordingMessageBoxSink boxes;
    std::uint16_t port = 0;
    std::unique_ptr<TChildProgram> server;
    std::map<std::string, std::unique_ptr<TChildProgram>> services;
};

TEST_P(ShopRestore, NothingThePrinterOrTheExportDidIsDoneAgainAndNoNumberIsGivenTwice) {
    Start("salesposter");
    Start("receiptrelay");
    // Before the archive: receipt 1 printed and exported; receipt 2 posted
    // with the relay stopped; receipt 3 sold in part.
    Sell(1, "1.01");
    ASSERT_TRUE(WaitFor([&] { return Printed(1); }, 60000)) << Log("receiptrelay");
    Export();
    Stop("receiptrelay");
    Sell(2, "1.02");
    Sell(3, "1.03", true);
    ASSERT_TRUE(WaitFor([&] { return Posted(2) && StagedLines(db, kRegister).size() == 1; }, 60000))
        << Log("salesposter");
    ASSERT_NO_FATAL_FAILURE(NextSecond());
    const std::string archive = dir.File("SHOP.GBK");
    ASSERT_EQ(TfmIBBackUp::ExecuteUnattended(db, archive, nullptr), IDOK);
    ASSERT_NO_FATAL_FAILURE(NextSecond());

    // After it: receipt 2 printed, receipt 3 closed, receipt 4 sold, all
    // printed and exported.
    Start("receiptrelay");
    sim.QueueRequest(
        kRegister,
        ReceiptPaymentRecord({.Bon = "3", .Base = "1.03", .Amounts = {"1.03"}, .Paid = "1.03"}));
    Sell(4, "1.04");
    ASSERT_TRUE(WaitFor([&] { return Printed(2) && Printed(3) && Printed(4); }, 60000))
        << Log("receiptrelay");
    Export();
    const std::int64_t highest = Number(4);
    ASSERT_EQ(FiscalSales(), (std::vector<std::string>{"1.01", "1.02", "1.03", "1.04"}));

    // The owner stops the services. A connection left open refuses the
    // restore, naming the program and its machine.
    Stop("receiptrelay");
    Stop("salesposter");
    const std::vector<std::string> refused = RestoreAsTheOwner(archive, IDYES);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_NE(refused[0].find(std::string("с нея работят програмите")), std::string::npos)
        << refused[0];
    EXPECT_NE(refused[0].find(program_invocation_short_name), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find("127.0.0.1"), std::string::npos) << refused[0];
    EXPECT_NE(refused[0].find(std::string("Спрете ги")), std::string::npos) << refused[0];
    EXPECT_TRUE(Posted(4)) << "nothing restored";
    db.Close();
    if (!ReplacedReadable()) {
        // Its first pages overwritten: the server no longer opens it.
        std::fstream file(database.Path(), std::ios::in | std::ios::out | std::ios::binary);
        file.write(std::string(16384, '\x5a').data(), 16384);
    }

    const std::vector<std::string> shown = RestoreAsTheOwner(archive, IDYES);
    ASSERT_EQ(shown.size(), 2u);
    const std::string& question = shown[0];
    EXPECT_NE(question.find(std::string("Възстановяването връща базата данни към архива от ")),
              std::string::npos)
        << question;
    if (ReplacedReadable())
        EXPECT_NE(question.find(std::string(
                      "осчетоводени 2 документа, от тях фискално отпечатани 2 и експортирани 2")),
                  std::string::npos)
            << question;
    else
        EXPECT_NE(question.find(std::string("Текущата база данни не може да бъде прочетена")),
                  std::string::npos)
            << question;
    EXPECT_EQ(shown[1], std::string("Успешно възстановяване на базата!"));

    // The shop again: receipt 5.
    database.Connect(db);
    ASSERT_TRUE(Posted(2) && !Posted(3)) << "the archive's documents";
    const std::size_t posterFrom = Log("salesposter").size(),
                      relayFrom = Log("receiptrelay").size();
    Start("salesposter");
    Start("receiptrelay");
    Sell(5, "1.05");
    ASSERT_TRUE(WaitFor([&] { return Printed(5); }, 60000)) << Log("receiptrelay");
    Export();

    // Receipt 2 was printed after the archive: marked so, not printed again.
    EXPECT_TRUE(Printed(2));
    EXPECT_NE(
        Log("receiptrelay")
            .find("Document " + std::to_string(Number(2)) + " (receipt 2 of ECR 1", relayFrom),
        std::string::npos)
        << Log("receiptrelay");
    EXPECT_EQ(FiscalSales(), (std::vector<std::string>{"1.01", "1.02", "1.03", "1.04", "1.05"}));
    // Receipt 3's staged line belongs to a close posted after the archive.
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM DocH WHERE Ecr = 1"), 3) << Log("salesposter");
    EXPECT_TRUE(StagedLines(db, kRegister).empty());
    EXPECT_NE(Log("salesposter").find("posted then, not posted again", posterFrom),
              std::string::npos)
        << Log("salesposter");
    // The numbers went on past the last one handed out before the restore.
    EXPECT_GT(Number(5), highest);
    // Each document once in the export, each number with one receipt.
    std::map<std::string, std::string> receiptOf;
    std::multiset<std::string> prices;
    for (const std::string& line : ExportLines()) {
        const std::string number = GetField(line, 1), bon = GetField(line, 8);
        EXPECT_TRUE(receiptOf.emplace(number, bon).first->second == bon)
            << "document " << number << " twice";
        prices.insert(GetField(line, 12));
    }
    EXPECT_EQ(prices, (std::multiset<std::string>{"1.01", "1.02", "1.03", "1.04", "1.05"}));
    EXPECT_EQ(receiptOf.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Replaced, ShopRestore, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Readable" : "Unreadable"; });

} // namespace

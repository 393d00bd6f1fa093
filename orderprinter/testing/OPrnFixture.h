// orderprinter for one test: its files in a folder of its own (MEROVO.INI
// naming the test program's database on the real server), the real server
// engine on simulated ECRs 1..9 (tillserver/testing/ServerFixture.h), the
// test documents (OPrnData.h), and the service made on demand with short
// start delays. Message boxes are recorded, and every stop with its reason.
#pragma once

#include "common/LogInDialog.h"
#include "orderprinter/OPrnSettings.h"
#include "orderprinter/OrderPrinter.h"
#include "orderprinter/testing/OPrnData.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tillserver/testing/ServerFixture.h"

#include <memory>
#include <string>
#include <vector>

// The service, with every stop reason kept.
class TRecordedOrderPrinter : public TOrderPrinter {
public:
    using TOrderPrinter::TOrderPrinter;
    std::vector<int> Stops;

protected:
    void Stopped(int reason) override { Stops.push_back(reason); }
};

class TOPrnFixture : public TServerFixture {
protected:
    void SetUp() override {
        TServerFixture::SetUp();
        for (int ecr = 7; ecr <= 9; ++ecr)
            sim.AddEcr(ecr);
        WriteIni(SharedTestDatabase().Path());
        data.Reset();
    }
    void TearDown() override {
        service.reset();
        config.reset();
        SetLogInDialogHandler(nullptr);
    }

    void RestartEngine(const std::string& versionText) {
        engine.Stop();
        engine.SetVersionText(versionText);
        StartEngine();
        if (config) config->Record.ServerPort = engine.TcpPort();
    }

    // MEROVO.INI for a local database file and the test server's login.
    void WriteIni(const std::string& databasePath) {
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" +
                                                   databasePath + "\nDefaultUser=" + TestServer().User +
                                                   "\nDefaultPassword=" + TestServer().Password + "\n");
    }

    // The settings store with the departments and monitored ECRs chosen
    // and the engine's port.
    TOPrnConfig& Config(const std::vector<int>& departments = {1}, const std::vector<int>& ecrs = {1}) {
        config = std::make_unique<TOPrnConfig>(dir.File("orderprinter"));
        EXPECT_TRUE(config->Store.Opened());
        config->Record.ServerPort = engine.TcpPort();
        for (int n : departments)
            config->Record.Departments.Include(n);
        for (int n : ecrs)
            config->Record.MonitoredEcrs.Include(n);
        return *config;
    }

    // The service on that store, created as the program creates it.
    TRecordedOrderPrinter& Create() {
        if (!config) Config();
        service = std::make_unique<TRecordedOrderPrinter>(*config);
        service->SetDelays(20, 20, 20);
        service->Create("v3.0.1.1");
        return *service;
    }
    TRecordedOrderPrinter& Start(const std::vector<int>& departments = {1}, const std::vector<int>& ecrs = {1}) {
        Config(departments, ecrs);
        return Create();
    }

    bool WaitRunning() {
        return WaitFor([this] { return service->Running(); }, 20000);
    }
    bool WaitStopped() {
        return WaitFor([this] { return !service->Stops.empty(); }, 20000);
    }
    // The holder of a set of an ECR at the server, 0 when none.
    int Holder(int ecr, int set = SET_PRINT) {
        for (const TEcrStatus& e : engine.Status().Ecrs)
            if (e.Ecr == ecr) return e.Holders[static_cast<std::size_t>(set - 1)];
        return 0;
    }
    // The texts of the boxes shown, UTF-8.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& b : boxes.Boxes)
            texts.push_back(b.Text);
        return texts;
    }

    TTempDir dir;
    TRecordingMessageBoxSink boxes;
    TOPrnData data{SharedTestDatabase()};
    std::unique_ptr<TOPrnConfig> config;
    std::unique_ptr<TRecordedOrderPrinter> service;
};

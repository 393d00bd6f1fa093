// Zizediziv for one test: its files in a folder of its own (MEROVO.INI
// naming the test program's database on the real server), the real server
// engine on simulated ECRs 1..6 (tillserver/testing/ServerFixture.h) with
// the registers' real answer wait, and the service made on demand with short
// start delays. Message boxes are recorded, and every stop with its reason.
#pragma once

#include "common/LogInDialog.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tillserver/testing/ServerFixture.h"
#include "zizediziv/Zizediziv.h"
#include "zizediziv/ZizedizivSettings.h"

#include <memory>
#include <string>
#include <vector>

// The service, with every stop reason kept.
class TRecordedZizediziv : public TZizediziv {
public:
    using TZizediziv::TZizediziv;
    std::vector<int> Stops;

protected:
    void Stopped(int reason) override { Stops.push_back(reason); }
};

class TZizedizivFixture : public TServerFixture {
protected:
    void SetUp() override {
        TServerFixture::SetUp();
        // The registers wait for an answer as long as they do in the field.
        RestartEngine("v1.0.8.1", 6000);
        WriteIni(SharedTestDatabase().Path());
    }
    void TearDown() override {
        service.reset();
        config.reset();
        SetLogInDialogHandler(nullptr);
    }

    void RestartEngine(const std::string& versionText, int answerWaitMs) {
        engine.Stop();
        engine.SetVersionText(versionText);
        engine.SetWaitTimes(answerWaitMs, 8000);
        StartEngine();
        if (config) config->Record.ServerPort = engine.TcpPort();
    }

    // MEROVO.INI for a local database file and the test server's login.
    void WriteIni(const std::string& databasePath, const std::string& password = TestServer().Password) {
        WriteFileBytes(dir.File("MEROVO.INI"), "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" +
                                                   databasePath + "\nDefaultUser=" + TestServer().User +
                                                   "\nDefaultPassword=" + password + "\n");
    }

    // The settings store with the ECRs chosen and the engine's port.
    TZizedizivConfig& Config(const std::vector<int>& ecrs = {1}) {
        config = std::make_unique<TZizedizivConfig>(dir.File("Zizediziv"));
        EXPECT_TRUE(config->Store.Opened());
        config->Record.ServerPort = engine.TcpPort();
        for (int ecr : ecrs)
            config->Record.Ecrs.Include(ecr);
        return *config;
    }

    // The service on that store, created as the program creates it.
    TRecordedZizediziv& Create() {
        if (!config) Config();
        service = std::make_unique<TRecordedZizediziv>(*config);
        service->SetDelays(20, 20, 20);
        service->Create("v3.0.3.1");
        return *service;
    }
    TRecordedZizediziv& Start(const std::vector<int>& ecrs = {1}) {
        Config(ecrs);
        return Create();
    }

    bool WaitRunning() {
        return WaitFor([this] { return service->Running(); }, 20000);
    }
    bool WaitStopped() {
        return WaitFor([this] { return !service->Stops.empty(); }, 20000);
    }
    // The set-9 holder of an ECR at the server, 0 when none.
    int Holder(int ecr) {
        for (const TEcrStatus& e : engine.Status().Ecrs)
            if (e.Ecr == ecr) return e.Holders[SET_AUTH - 1];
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
    std::unique_ptr<TZizedizivConfig> config;
    std::unique_ptr<TRecordedZizediziv> service;
};

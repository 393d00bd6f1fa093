// A tray service for one test: its files in a folder of its own (MEROVO.INI
// naming the test program's database on the real server), the real server
// engine on simulated ECRs 1..6 (ServerFixture.h) with the registers' real
// answer wait, and the service made on demand with short start delays.
// Message boxes are recorded, and every stop with its reason. A service's
// fixture names its config and service classes, the program's file name,
// the set it takes and where its record keeps the chosen ECRs.
#pragma once

#include "common/LogInDialog.h"
#include "common/TrayService.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tillserver/testing/ServerFixture.h"

#include <memory>
#include <string>
#include <vector>

// The service, with every stop reason kept.
template <typename TService>
class TRecordedService : public TService {
public:
    using TService::TService;
    std::vector<int> Stops;

protected:
    void Stopped(int reason) override {
        TService::Stopped(reason);
        Stops.push_back(reason);
    }
};

// The status window's line of that name, null when there is none.
inline const TStatusField* StatusField(const std::vector<TStatusField>& fields, const std::string& name) {
    for (const TStatusField& f : fields)
        if (f.Name == name) return &f;
    return nullptr;
}

template <typename TConfig, typename TService>
class TServiceFixture : public TServerFixture {
protected:
    using TRecorded = TRecordedService<TService>;

    // programName: the files' name ("Zizediziv"); set: the set it takes.
    TServiceFixture(std::string programName, std::string versionText, int set)
        : programName_(std::move(programName)), versionText_(std::move(versionText)), set_(set) {}

    // Puts the ECRs into the record's chosen ECRs.
    virtual void ChooseEcrs(TConfig& config, const std::vector<int>& ecrs) = 0;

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
    TConfig& Config(const std::vector<int>& ecrs = {1}) {
        config = std::make_unique<TConfig>(dir.File(programName_));
        EXPECT_TRUE(config->Store.Opened());
        config->Record.ServerPort = engine.TcpPort();
        ChooseEcrs(*config, ecrs);
        return *config;
    }

    // The service on that store, created as the program creates it.
    TRecorded& Create() {
        if (!config) Config();
        service = std::make_unique<TRecorded>(*config);
        service->SetDelays(20, 20, 20);
        service->Create(versionText_);
        return *service;
    }
    TRecorded& Start(const std::vector<int>& ecrs = {1}) {
        Config(ecrs);
        return Create();
    }

    bool WaitRunning() {
        return WaitFor([this] { return service->Running(); }, 20000);
    }
    bool WaitStopped() {
        return WaitFor([this] { return !service->Stops.empty(); }, 20000);
    }
    // The holder of the service's set on an ECR at the server, 0 when none.
    int Holder(int ecr) {
        for (const TEcrStatus& e : engine.Status().Ecrs)
            if (e.Ecr == ecr) return e.Holders[static_cast<std::size_t>(set_ - 1)];
        return 0;
    }
    // Another client holds the set on these ECRs.
    void HoldSet(int set, std::initializer_list<int> ecrs) {
        other = Connect();
        for (int ecr : ecrs)
            Take(*other, set, ecr);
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
    std::unique_ptr<TConfig> config;
    std::unique_ptr<TRecorded> service;
    std::unique_ptr<TTestClient> other;      // HoldSet's
    std::unique_ptr<TRefusingPort> refusing; // a port where no server listens

private:
    std::string programName_, versionText_;
    int set_;
};

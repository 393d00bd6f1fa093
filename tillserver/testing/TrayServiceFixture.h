// A tray service for one test, against a running server
// (tillserver/testing/ServerFixture.h): the service's files in a folder of
// its own, MEROVO.INI naming the test program's database on the real
// server, the settings store made on demand with the engine's port, and the
// service created as its program creates it, with short start delays.
// Message boxes are recorded, and every stop with its reason. A service's
// fixture derives and fills the store with what the service serves.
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
template <typename TService> class TRecordedService : public TService {
public:
    using TService::TService;
    std::vector<int> Stops;

protected:
    void Stopped(int reason) override { Stops.push_back(reason); }
};

// The status window's line of that name, null when there is none.
inline const TStatusField* StatusField(const std::vector<TStatusField>& fields, const std::string& name) {
    for (const TStatusField& f : fields)
        if (f.Name == name) return &f;
    return nullptr;
}

template <typename TService, typename TConfig> class TTrayServiceFixture : public TServerFixture {
protected:
    using TRecorded = TRecordedService<TService>;

    // fileName: what the program's files are named after ("Zizediziv").
    explicit TTrayServiceFixture(std::string fileName) : fileName_(std::move(fileName)) {}

    void SetUp() override {
        TServerFixture::SetUp();
        WriteIni(SharedTestDatabase().Path());
    }
    void TearDown() override {
        service.reset();
        config.reset();
        SetLogInDialogHandler(nullptr);
    }

    void RestartEngine(const std::string& versionText, int answerWaitMs = kAnswerWaitMs,
                       int replyWaitMs = kReplyWaitMs) {
        engine.Stop();
        engine.SetVersionText(versionText);
        engine.SetWaitTimes(answerWaitMs, replyWaitMs);
        StartEngine();
        if (config) config->Record.ServerPort = engine.TcpPort();
    }

    // MEROVO.INI for a local database file and the test server's login.
    void WriteIni(const std::string& databasePath,
                  const std::string& password = TestServer().Password) {
        WriteFileBytes(
            dir.File("MEROVO.INI"),
            "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" + databasePath +
                "\nDefaultUser=" + TestServer().User + "\nDefaultPassword=" + password + "\n");
    }

    // A new settings store with the engine's port.
    TConfig& NewConfig() {
        config = std::make_unique<TConfig>(dir.File(fileName_));
        EXPECT_TRUE(config->Store.Opened());
        config->Record.ServerPort = engine.TcpPort();
        return *config;
    }

    // The service on the store, created as the program creates it.
    TRecorded& CreateService(const std::string& versionText) {
        service = std::make_unique<TRecorded>(*config);
        service->SetDelays(20, 20, 20);
        service->Create(versionText);
        return *service;
    }

    bool WaitRunning() {
        return WaitFor([this] { return service->Running(); }, 20000);
    }
    bool WaitStopped() {
        return WaitFor([this] { return !service->Stops.empty(); }, 20000);
    }
    // The holder of a set of an ECR at the server, 0 when none.
    int HolderOf(int ecr, int set) {
        for (const TEcrStatus& e : engine.Status().Ecrs)
            if (e.Ecr == ecr) return e.Holders[static_cast<std::size_t>(set - 1)];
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
    std::string fileName_;
};

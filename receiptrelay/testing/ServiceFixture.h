// receiptrelay's service for one test: its files in the folder of the test's
// database fixture (MEROVO.INI naming that database on the real server), the
// server engine on the simulated fiscal ECR 9 and commanding ECRs 3 and 4,
// and the service made on demand with short start delays. Message boxes are
// recorded, and every stop with its reason.
#pragma once

#include "common/LogInDialog.h"
#include "platform/CodePage.h"
#include "receiptrelay/RelayService.h"
#include "receiptrelay/RelaySettings.h"
#include "receiptrelay/testing/RelayWorld.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tillserver/testing/ServiceFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// The service, with every stop reason kept.
using TRecordedRelay = TRecordedService<TRelayService>;

class TRelayServiceFixture : public ::testing::Test, protected TRelayWorld {
protected:
    // fiscalModel: 3 presets a locked keyboard, 1 an active one.
    explicit TRelayServiceFixture(int fiscalModel = 3) : TRelayWorld(fiscalModel) {
        WriteFileBytes(dir.File("MEROVO.INI"),
                       "[Database]\nServerName=LOCALHOST\nProtocol=Local\nDatabaseName=" + database.Path() +
                           "\nDefaultUser=" + TestServer().User + "\nDefaultPassword=" + TestServer().Password +
                           "\n");
    }
    ~TRelayServiceFixture() override {
        service.reset();
        config.reset();
        SetLogInDialogHandler(nullptr);
    }

    // The settings store: the engine's port, the fiscal ECR 9 with the
    // keyboard given and the commanding ECRs.
    TRelayConfig& Config(bool locked = true, std::vector<int> commanding = {kCommanding, kOtherCommanding}) {
        service.reset();
        config.reset(); // its store is the single-instance lock
        std::remove(dir.File("receiptrelay.STG").c_str()); // the defaults, not what a start saved
        config = std::make_unique<TRelayConfig>(dir.File("receiptrelay"));
        EXPECT_TRUE(config->Store.Opened());
        TRelaySettings& r = config->Record;
        r.ServerPort = engine.TcpPort();
        r.FiscalEcr = kFiscal;
        r.KeyboardLocked = locked ? 1 : 0;
        for (int ecr : commanding)
            r.CommandingEcrs.Include(ecr);
        return *config;
    }

    // The service on that store, created as the program creates it.
    TRecordedRelay& Create() {
        if (!config) Config();
        service = std::make_unique<TRecordedRelay>(*config);
        service->SetDelays(20, 20, 20);
        service->Create("v3.0.7.1");
        return *service;
    }

    bool WaitRunning() {
        return WaitFor([this] { return service->Running(); }, 20000);
    }
    bool WaitStopped() {
        return WaitFor([this] { return !service->Stops.empty(); }, 20000);
    }
    // The holder of a set on an ECR at the server, 0 when none.
    int Holder(int set, int ecr) {
        for (const TEcrStatus& e : engine.Status().Ecrs)
            if (e.Ecr == ecr) return e.Holders[static_cast<std::size_t>(set - 1)];
        return 0;
    }
    // The texts of the boxes shown, as program text.
    std::vector<std::string> BoxTexts() const {
        std::vector<std::string> texts;
        for (const TMessageBoxRequest& b : boxes.Boxes)
            texts.push_back(Utf8ToWin1251(b.Text));
        return texts;
    }

    TRecordingMessageBoxSink boxes;
    std::unique_ptr<TRelayConfig> config;
    std::unique_ptr<TRecordedRelay> service;
};

// Zizediziv for one test (tillserver/testing/TrayServiceFixture.h): the
// real server engine on simulated ECRs 1..6 with the registers' real answer
// wait, the store with the chosen ECRs.
#pragma once

#include "tillserver/testing/TrayServiceFixture.h"
#include "zizediziv/Zizediziv.h"
#include "zizediziv/ZizedizivSettings.h"

using TRecordedZizediziv = TRecordedService<TZizediziv>;

class TZizedizivFixture : public TTrayServiceFixture<TZizediziv, TZizedizivConfig> {
protected:
    TZizedizivFixture() : TTrayServiceFixture("Zizediziv") {}

    void SetUp() override {
        TTrayServiceFixture::SetUp();
        // The registers wait for an answer as long as they do in the field.
        RestartEngine("v1.0.8.1", 6000);
    }

    // The registers' answer wait; an InLine reply waits as in the field.
    void RestartEngine(const std::string& versionText, int answerWaitMs) {
        TTrayServiceFixture::RestartEngine(versionText, answerWaitMs, 8000);
    }

    // The settings store with the ECRs chosen and the engine's port.
    TZizedizivConfig& Config(const std::vector<int>& ecrs = {1}) {
        NewConfig();
        for (int ecr : ecrs)
            config->Record.Ecrs.Include(ecr);
        return *config;
    }
    TRecordedZizediziv& Create() {
        if (!config) Config();
        return CreateService("v3.0.3.1");
    }
    TRecordedZizediziv& Start(const std::vector<int>& ecrs = {1}) {
        Config(ecrs);
        return Create();
    }
    // The set-9 holder of an ECR at the server, 0 when none.
    int Holder(int ecr) { return HolderOf(ecr, SET_AUTH); }
};

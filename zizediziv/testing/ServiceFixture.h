// Zizediziv for one test: the shared service fixture
// (tillserver/testing/ServiceFixture.h) on its config, its set 9 and its
// chosen ECRs.
#pragma once

#include "tillserver/testing/ServiceFixture.h"
#include "zizediziv/Zizediziv.h"
#include "zizediziv/ZizedizivSettings.h"

using TRecordedZizediziv = TRecordedService<TZizediziv>;

class TZizedizivFixture : public TServiceFixture<TZizedizivConfig, TZizediziv> {
protected:
    TZizedizivFixture() : TServiceFixture("Zizediziv", "v3.0.3.1", SET_AUTH) {}
    void ChooseEcrs(TZizedizivConfig& c, const std::vector<int>& ecrs) override {
        for (int ecr : ecrs)
            c.Record.Ecrs.Include(ecr);
    }
};

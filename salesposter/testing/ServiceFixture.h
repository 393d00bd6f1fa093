// salesposter for one test: the shared service fixture
// (tillserver/testing/ServiceFixture.h) on its config, its set 1 and its
// selected ECRs.
#pragma once

#include "salesposter/Salesposter.h"
#include "salesposter/SlspSettings.h"
#include "tillserver/testing/ServiceFixture.h"

class TSalesposterFixture : public TServiceFixture<TSalesposterConfig, TSalesposter> {
protected:
    TSalesposterFixture() : TServiceFixture("salesposter", "v3.0.0.4", SET_SALES) {}
    void ChooseEcrs(TSalesposterConfig& c, const std::vector<int>& ecrs) override {
        for (int ecr : ecrs)
            c.Record.SelectedEcrs.Include(ecr);
    }
};

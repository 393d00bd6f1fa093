// orderprinter for one test: the shared service fixture
// (tillserver/testing/ServiceFixture.h) on its config and set 13, with the
// simulated ECRs 1..9, the test documents (OPrnData.h) reset, and the store
// with the served departments (the ECRs whose set 13 it takes) and the
// monitored ECRs.
#pragma once

#include "orderprinter/OPrnSettings.h"
#include "orderprinter/OrderPrinter.h"
#include "orderprinter/testing/OPrnData.h"
#include "tillserver/testing/ServiceFixture.h"

using TRecordedOrderPrinter = TRecordedService<TOrderPrinter>;

class TOPrnFixture : public TServiceFixture<TOPrnConfig, TOrderPrinter> {
protected:
    TOPrnFixture() : TServiceFixture("orderprinter", "v3.0.1.1", SET_PRINT) {}

    void SetUp() override {
        TServiceFixture::SetUp();
        for (int ecr = 7; ecr <= 9; ++ecr)
            sim.AddEcr(ecr);
        data.Reset();
    }
    // The served departments.
    void ChooseEcrs(TOPrnConfig& c, const std::vector<int>& departments) override {
        for (int n : departments)
            c.Record.Departments.Include(n);
    }

    TOPrnConfig& Config(const std::vector<int>& departments = {1}, const std::vector<int>& ecrs = {1}) {
        TServiceFixture::Config(departments);
        for (int n : ecrs)
            config->Record.MonitoredEcrs.Include(n);
        return *config;
    }
    TRecordedOrderPrinter& Create() {
        if (!config) Config();
        return TServiceFixture::Create();
    }
    TRecordedOrderPrinter& Start(const std::vector<int>& departments = {1}, const std::vector<int>& ecrs = {1}) {
        Config(departments, ecrs);
        return Create();
    }

    TOPrnData data{SharedTestDatabase()};
};

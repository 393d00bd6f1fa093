// orderprinter for one test (tillserver/testing/TrayServiceFixture.h): the
// real server engine on simulated ECRs 1..9, the test documents
// (OPrnData.h) reset, the store with the served departments and the
// monitored ECRs.
#pragma once

#include "orderprinter/OPrnSettings.h"
#include "orderprinter/OrderPrinter.h"
#include "orderprinter/testing/OPrnData.h"
#include "tillserver/testing/TrayServiceFixture.h"

using TRecordedOrderPrinter = TRecordedService<TOrderPrinter>;

class TOPrnFixture : public TTrayServiceFixture<TOrderPrinter, TOPrnConfig> {
protected:
    TOPrnFixture() : TTrayServiceFixture("orderprinter") {}

    void SetUp() override {
        TTrayServiceFixture::SetUp();
        for (int ecr = 7; ecr <= 9; ++ecr)
            sim.AddEcr(ecr);
        data.Reset();
    }

    TOPrnConfig& Config(const std::vector<int>& departments = {1},
                        const std::vector<int>& ecrs = {1}) {
        NewConfig();
        for (int n : departments)
            config->Record.Departments.Include(n);
        for (int n : ecrs)
            config->Record.MonitoredEcrs.Include(n);
        return *config;
    }
    TRecordedOrderPrinter& Create() {
        if (!config) Config();
        return CreateService("v3.0.1.1");
    }
    TRecordedOrderPrinter& Start(const std::vector<int>& departments = {1},
                                 const std::vector<int>& ecrs = {1}) {
        Config(departments, ecrs);
        return Create();
    }
    // The set-13 holder of a department's printer at the server, 0 when none.
    int Holder(int ecr) { return HolderOf(ecr, SET_PRINT); }

    TOPrnData data{SharedTestDatabase()};
};

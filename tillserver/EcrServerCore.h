// The ECR server itself behind TServerCore: the TCP server for the clients,
// and the register line (TSimpleComObject) with the polling thread over it,
// made at every start and freed at every stop, so a stopped server holds no
// port. Made and driven on the main thread.
#pragma once

#include "tillserver/PolObj.h"
#include "tillserver/ServerCore.h"
#include "tillserver/SimpleComObject.h"
#include "tillserver/SockServer.h"

#include <memory>

class TEcrServerCore : public TServerCore {
public:
    // settings: the record of the running program (passwords, counters and
    // the ECR rows).
    explicit TEcrServerCore(TSrvSettingsRecord& settings);
    ~TEcrServerCore() override;

    void Start(const TServerStartParams& params) override;
    void Stop() override;
    bool Running() const override { return poll_ != nullptr; }
    TServerStatus RefreshStatus() override;
    std::mutex& DispatcherLock() override { return lock_; }

    // The program raises the polling thread's priority (off for tests).
    void SetRaisePriority(bool on) { raisePriority_ = on; }
    // The clients' side; listening while the server runs.
    TSockServer& IPServer() { return ipServer_; }

private:
    void Reset();

    TSrvSettingsRecord& settings_;
    std::mutex lock_;
    TSockServer ipServer_;
    std::unique_ptr<TSimpleComObject> com_;
    std::unique_ptr<TPolThread> poll_;
    bool pollingActive_ = false;
    bool raisePriority_ = false;
};

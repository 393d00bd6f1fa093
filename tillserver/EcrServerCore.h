// The ECR server itself behind TServerCore: the server engine (the TCP server
// for the clients, the register line, the polling thread and the dispatcher),
// started on the program's settings record and stopped again, so a stopped
// server holds no port. Made and driven on the main thread.
#pragma once

#include "tillserver/ServerCore.h"
#include "tillserver/ServerEngine.h"

#include <functional>

class TEcrServerCore : public TServerCore {
public:
    // settings: the record of the running program (passwords, counters and
    // the ECR rows). save: writes it to the settings store; the engine calls
    // it under the dispatcher lock whenever a document number is drawn, and
    // at every stop.
    TEcrServerCore(TSrvSettingsRecord& settings, std::function<void()> save);
    ~TEcrServerCore() override;

    void Start(const TServerStartParams& params) override;
    void Stop() override;
    bool Running() const override { return engine_.Running(); }
    TServerStatus RefreshStatus() override { return engine_.Status(true); }
    std::optional<std::size_t> LetGoKept(int ecr) override { return engine_.LetGo(ecr); }
    std::mutex& DispatcherLock() override { return engine_.DispatcherLock(); }

    // The program raises the polling thread's priority (off for tests).
    void SetRaisePriority(bool on) { engine_.SetRaisePriority(on); }
    TServerEngine& Engine() { return engine_; }

private:
    TSrvSettingsRecord& settings_;
    TServerEngine engine_;
};

#include "tillserver/EcrServerCore.h"

#include "common/LogFile.h"
#include "platform/ThreadPriority.h"

void AgeEcrMode(TSrvEcrRow& row) {
    if (row.ModeTimer > 0)
        --row.ModeTimer;
    else
        row.Mode = emOff;
}

TEcrServerCore::TEcrServerCore(TSrvSettingsRecord& settings) : settings_(settings) {
    Reset();
}

TEcrServerCore::~TEcrServerCore() {
    Stop();
}

void TEcrServerCore::Start(const TServerStartParams& params) {
    if (Running()) return;
    try {
        ipServer_.LocalPort = params.TcpPort;
        ipServer_.Listen();
        com_ = std::make_unique<TSimpleComObject>();
        com_->SetPortName(params.PortName);
        com_->SetSpeed(params.Speed);
        poll_ = std::make_unique<TPolThread>();
        poll_->SetCom(com_.get());
        poll_->SetCodeTable(CodeTableOf(params.CodeTable));
        if (raisePriority_) {
            poll_->SetOnThreadStart([] {
                if (int err = RaiseThreadPriority())
                    WriteLog("SetPriorityClass fail ! LastError=" + std::to_string(err));
            });
        }
        poll_->PauseNoise();
        com_->Open();
        poll_->Start();
    } catch (...) {
        Stop();
        throw;
    }
}

void TEcrServerCore::Stop() {
    // The polling thread's destructor waits for a callback under way, so it
    // runs outside the dispatcher lock; it closes the port.
    poll_.reset();
    com_.reset();
    ipServer_.StopListening();
    Reset();
}

void TEcrServerCore::Reset() {
    std::lock_guard guard(lock_);
    pollingActive_ = false;
}

TServerStatus TEcrServerCore::RefreshStatus() {
    std::lock_guard guard(lock_);
    TServerStatus status;
    status.PollingActive = pollingActive_;
    return status;
}

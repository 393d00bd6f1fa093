#include "tillserver/ServerEngine.h"

#include "common/FileVersion.h"
#include "common/LogFile.h"
#include "platform/MonotonicClock.h"
#include "platform/SerialPort.h"
#include "platform/ThreadPriority.h"
#include "tillserver/LangTbl.h"
#include "tillserver/PolObj.h"
#include "tillserver/SimpleComObject.h"

TServerEngine::TServerEngine()
    : versionText_(ProgramVersionStr()), lineClock_(&SystemClock()),
      answerWaitMs_(TPolThread::kAnswerWaitMs), replyWaitMs_(TPolThread::kReplyWaitMs) {}

TServerEngine::~TServerEngine() {
    Stop();
}

void TServerEngine::SetVersionText(std::string text) {
    versionText_ = std::move(text);
}

void TServerEngine::SetSaveHook(TSaveHook save) {
    save_ = std::move(save);
}

void TServerEngine::SetKeep(std::string journalPath, std::size_t bound) {
    keepPath_ = std::move(journalPath);
    keepBound_ = bound;
}

std::vector<TSalesKeep::TRecord> TServerEngine::Kept(int ecr) {
    return dispatcher_ ? dispatcher_->Kept(ecr) : std::vector<TSalesKeep::TRecord>{};
}

void TServerEngine::SetListen(std::string address, std::vector<std::string> allowedPeers) {
    server_.ListenAddress = std::move(address);
    server_.AllowedPeers = std::move(allowedPeers);
}

void TServerEngine::WrongPassword(std::uint16_t client, int set, int ecr) {
    const std::string peer = server_.PeerAddress(client);
    const std::int64_t wait = guard_.Failed(client, peer);
    // Never the password itself.
    WriteLog("Wrong SET password: ECR " + std::to_string(ecr) + " SET " + std::to_string(set) +
             " client " + std::to_string(client) + " peer " + peer + "; answered after " +
             std::to_string(wait) + " ms");
    server_.Hold(client, wait);
}

void TServerEngine::SetWaitTimes(int answerWaitMs, int replyWaitMs) {
    answerWaitMs_ = answerWaitMs;
    replyWaitMs_ = replyWaitMs;
}

void TServerEngine::Start(const std::string& portName, std::uint32_t speed, std::uint16_t tcpPort,
                          int codeTable, TSrvSettingsRecord& record) {
    if (running_) return;
    try {
        com_ = std::make_unique<TSimpleComObject>(std::make_unique<TSerialPort>(), *lineClock_);
        com_->SetPortName(portName);
        com_->SetSpeed(speed);
        poll_ = std::make_unique<TPolThread>();
        poll_->SetCom(com_.get());
        poll_->SetCodeTable(CodeTableOf(codeTable));
        poll_->SetWaitTimes(answerWaitMs_, replyWaitMs_);
        if (raisePriority_) {
            poll_->SetOnThreadStart([] {
                if (int err = RaiseThreadPriority())
                    WriteLog("SetPriorityClass fail ! LastError=" + std::to_string(err));
            });
        }
        dispatcher_ = std::make_unique<TDispatcher>(server_, *poll_, record, lock_, versionText_, save_);
        dispatcher_->OpenKeep(keepPath_, keepBound_);

        TDispatcher& d = *dispatcher_;
        poll_->SetOnRequest(
            [&d](int ecr, int err, const std::string& t) { d.OnRequest(ecr, err, t); });
        poll_->SetOnAnswerTimeout([&d](int ecr) { d.OnAnswerTimeout(ecr); });
        poll_->SetOnAnswerSent([&d](int ecr, int err) { d.OnAnswerSent(ecr, err); });
        poll_->SetOnInLinePoll(
            [&d](int ecr, int err, const std::string& t) { d.OnInLinePoll(ecr, err, t); });
        poll_->SetOnCommandSent([&d](int ecr, int err) { d.OnCommandSent(ecr, err); });
        poll_->SetOnCommandReply(
            [&d](int ecr, int err, const std::string& t) { d.OnCommandReply(ecr, err, t); });
        d.SetWrongPasswordHook(
            [this](std::uint16_t client, int set, int ecr) { WrongPassword(client, set, ecr); });
        server_.OnDataIn = [this, &d](std::uint16_t id, const std::string& data) {
            // While its peer's wait runs, a set request waits too, right or wrong.
            if (IsSetRequest(data))
                if (const std::int64_t wait = guard_.WaitMs(server_.PeerAddress(id)))
                    return server_.Hold(id, wait, true);
            d.Dispatch(id, data);
        };
        server_.OnDisconnect = [this, &d](std::uint16_t id) {
            d.ClientGone(id);
            guard_.Gone(id);
        };
        server_.KeepsIdle = [&d](std::uint16_t id) { return d.HoldsAnySet(id); };

        server_.LocalPort = tcpPort;
        server_.Listen();
        com_->Open(); // its noise thread starts paused; the first subscription resumes it
        poll_->Start();
        running_ = true;
    } catch (...) {
        Stop();
        throw;
    }
}

void TServerEngine::Stop() {
    // The polling thread first: its destructor waits for a callback under
    // way (which holds the dispatcher lock) and closes the port.
    poll_.reset();
    com_.reset();
    server_.StopListening();
    server_.OnDataIn = nullptr;
    server_.OnDisconnect = nullptr;
    server_.KeepsIdle = nullptr;
    if (dispatcher_) {
        dispatcher_->Reset();
        dispatcher_->SaveSettings();
        dispatcher_.reset();
    }
    running_ = false;
}

void TServerEngine::SaveSettings() {
    if (dispatcher_) {
        dispatcher_->SaveSettings();
    } else if (save_) {
        std::lock_guard guard(lock_);
        save_();
    }
}

TServerStatus TServerEngine::Status(bool ageModes) {
    if (!dispatcher_ || !running_) return {};
    TServerStatus status = dispatcher_->Status(ageModes);
    status.Running = true;
    return status;
}

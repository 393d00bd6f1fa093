#include "tillserver/ServerEngine.h"

#include "common/FileVersion.h"
#include "common/LogFile.h"
#include "platform/MonotonicClock.h"
#include "platform/SerialPort.h"
#include "platform/ThreadPriority.h"
#include "tillserver/LangTbl.h"
#include "tillserver/PolObj.h"
#include "tillserver/SimpleComObject.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <optional>
#include <thread>
#include <utility>

TServerEngine::TServerEngine()
    : brakeTimer_(std::make_unique<QTimer>()), versionText_(ProgramVersionStr()),
      lineClock_(&SystemClock()), answerWaitMs_(TPolThread::kAnswerWaitMs),
      replyWaitMs_(TPolThread::kReplyWaitMs) {
    brakeTimer_->setSingleShot(true);
    QObject::connect(brakeTimer_.get(), &QTimer::timeout, [this] { BrakeDue(); });
}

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

std::optional<std::size_t> TServerEngine::LetGo(int ecr) {
    return dispatcher_ ? dispatcher_->LetGo(ecr) : std::nullopt;
}

void TServerEngine::SetListen(std::string address, std::vector<std::string> allowedPeers) {
    server_.ListenAddress = std::move(address);
    server_.AllowedPeers = std::move(allowedPeers);
}

void TServerEngine::DataIn(std::uint16_t client, const std::string& msg) {
    if (const int set = RequestedSet(msg)) {
        switch (guard_.Admit(client, server_.PeerAddress(client), set, msg)) {
        case TPasswordGuard::TAdmit::Now:
            break;
        case TPasswordGuard::TAdmit::Later:
            return ScheduleBrake();
        case TPasswordGuard::TAdmit::TooMany:
            return server_.Close(client, "has too many set requests waiting after wrong passwords");
        }
    }
    dispatcher_->Dispatch(client, msg);
}

void TServerEngine::PasswordChecked(std::uint16_t client, int set, int ecr, std::string refusal) {
    const std::string peer = server_.PeerAddress(client);
    if (refusal.empty()) return guard_.Succeeded(client, peer, set);
    const std::int64_t wait = guard_.Failed(client, peer, set, refusal);
    // Never the password itself.
    WriteLog("Wrong SET password: ECR " + std::to_string(ecr) + " SET " + std::to_string(set) +
             " client " + std::to_string(client) + " peer " + peer + "; the answer goes out in " +
             std::to_string(wait) + " ms");
    if (wait > 0)
        ScheduleBrake();
    else
        server_.SendData(client, refusal);
}

void TServerEngine::BrakeDue() {
    while (std::optional<TPasswordGuard::TDue> due = guard_.NextDue()) {
        // It waited for the server, not idly.
        server_.Touch(due->Client);
        if (due->IsRefusal)
            server_.SendData(due->Client, due->Msg);
        else
            dispatcher_->Dispatch(due->Client, due->Msg);
    }
    ScheduleBrake();
}

void TServerEngine::ScheduleBrake() {
    const std::int64_t ms = guard_.MsToNextDue();
    if (ms < 0)
        brakeTimer_->stop();
    else
        brakeTimer_->start(static_cast<int>(ms));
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
        poll_->SetOnReplyOwner(
            [&d](int ecr, const std::string& t, bool quiet) { return d.OnReplyOwner(ecr, t, quiet); });
        d.SetPasswordHook([this](std::uint16_t client, int set, int ecr, std::string refusal) {
            PasswordChecked(client, set, ecr, std::move(refusal));
        });
        server_.OnDataIn = [this](std::uint16_t id, const std::string& data) { DataIn(id, data); };
        server_.OnReadyToSend = [&d](std::uint16_t id) { d.ReadyToSend(id); };
        server_.OnDisconnect = [this, &d](std::uint16_t id) {
            d.ClientGone(id);
            guard_.Gone(id);
        };
        // One that waits for the brake is no idle one.
        server_.KeepsIdle = [this, &d](std::uint16_t id) {
            return d.HoldsAnySet(id) || guard_.Waiting(id);
        };

        server_.LocalPort = tcpPort;
        server_.Listen();
        // A port that does not open now is served as a silent line and
        // opened again every second. Its noise thread starts paused; the
        // first subscription resumes it.
        com_->OpenAndKeep();
        poll_->Start();
        running_ = true;
    } catch (...) {
        Stop();
        throw;
    }
}

void TServerEngine::FinishPrinting(int boundMs) {
    if (!running_ || !dispatcher_) return;
    dispatcher_->HoldBackPrinterRecords();
    using TClock = std::chrono::steady_clock;
    const auto until = TClock::now() + std::chrono::milliseconds(boundMs);
    // A holder sends its next record once it has the result of the last:
    // that one is given back too, so it is waited for a little. Records go
    // back once, at the end, so that a holder that sends again at once
    // finds the connection gone rather than a stream of refusals.
    constexpr auto kNextRecordWait = std::chrono::milliseconds(300);
    auto settled = TClock::now();
    bool waited = false;
    for (;;) {
        const auto now = TClock::now();
        if (dispatcher_->PrinterResultsOutstanding()) {
            if (!std::exchange(waited, true))
                WriteLog("Stop: the printers get no further record; the results of those they got go out first");
            settled = now + kNextRecordWait;
            if (now >= until) {
                WriteLog("A printer's result did not come within " + std::to_string(boundMs) + " ms of the stop");
                break;
            }
        } else if (now >= settled || now >= until) {
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    dispatcher_->GiveBackPrinterRecords();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50); // what went to the clients leaves
}

void TServerEngine::Stop() {
    // The polling thread first: its destructor waits for a callback under
    // way (which holds the dispatcher lock) and closes the port.
    poll_.reset();
    com_.reset();
    server_.StopListening();
    guard_.AllGone();
    brakeTimer_->stop();
    server_.OnDataIn = nullptr;
    server_.OnDisconnect = nullptr;
    server_.OnReadyToSend = nullptr;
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
    status.LineTrouble = com_->LineTrouble();
    return status;
}

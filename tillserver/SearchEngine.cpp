#include "tillserver/SearchEngine.h"

#include "common/MerovoMsg.h"
#include "platform/Errors.h"
#include "platform/NumText.h"
#include "tillserver/ProtConst.h"

TSearchEngine::TSearchEngine() {
    StartThread();
}

TSearchEngine::~TSearchEngine() {
    {
        std::lock_guard guard(stateLock_);
        terminated_ = true;
        startStop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void TSearchEngine::StartThread() {
    if (thread_.joinable()) thread_.join();
    {
        std::lock_guard guard(stateLock_);
        waiting_ = finished_ = failed_ = false;
        failure_.clear();
    }
    thread_ = std::thread([this] { Execute(); });
}

void TSearchEngine::CheckIdle() const {
    if (startStop_) throw ESearchError("Scan is running !");
}

void TSearchEngine::SetComObject(TBasicCommunicationObject* com) {
    std::lock_guard guard(stateLock_);
    CheckIdle();
    com_ = com;
}

void TSearchEngine::SetFromEcr(int ecr) {
    std::lock_guard guard(stateLock_);
    CheckIdle();
    fromEcr_ = ecr;
}

void TSearchEngine::SetToEcr(int ecr) {
    std::lock_guard guard(stateLock_);
    CheckIdle();
    toEcr_ = ecr;
}

void TSearchEngine::SetShowCount(int count) {
    std::lock_guard guard(stateLock_);
    CheckIdle();
    showCount_ = count;
}

void TSearchEngine::SetNotify(TNotify notify) {
    std::lock_guard guard(stateLock_);
    CheckIdle();
    notify_ = std::move(notify);
}

void TSearchEngine::SetSpeeds(const std::vector<std::string>& speeds) {
    std::lock_guard guard(stateLock_);
    CheckIdle();
    speeds_ = speeds;
}

bool TSearchEngine::Scanning() const {
    std::lock_guard guard(stateLock_);
    return startStop_ && !finished_;
}

bool TSearchEngine::Failed() const {
    std::lock_guard guard(stateLock_);
    return failed_;
}

std::string TSearchEngine::FailureText() const {
    std::lock_guard guard(stateLock_);
    return failure_;
}

void TSearchEngine::StartScan() {
    TBasicCommunicationObject* com;
    {
        std::lock_guard guard(stateLock_);
        CheckIdle();
        if (!com_) throw ESearchError("Communication object not assigned !");
        com = com_;
    }
    bool ended;
    {
        std::lock_guard guard(stateLock_);
        ended = finished_;
    }
    if (ended) StartThread();
    {
        std::lock_guard guard(logLock_);
        for (TFoundEcr& f : found_)
            f.Countdown = 0;
    }
    com->SetSpeed(4800);
    com->Open();
    {
        std::lock_guard guard(stateLock_);
        startStop_ = true;
    }
    changed_.notify_all();
}

void TSearchEngine::StopScan() {
    TBasicCommunicationObject* com;
    {
        std::unique_lock guard(stateLock_);
        startStop_ = false;
        changed_.notify_all();
        // A thread that has ended counts as waiting: nothing uses the port.
        changed_.wait(guard, [this] { return waiting_; });
        com = com_;
    }
    if (com) com->Close();
}

void TSearchEngine::PostLogLine(const std::string& text) {
    {
        std::lock_guard guard(logLock_);
        if (logLines_.size() > kMaxLogLines) logLines_.pop_front();
        logLines_.push_back(text);
    }
    TNotify notify;
    {
        std::lock_guard guard(stateLock_);
        notify = notify_;
    }
    if (notify) notify();
}

bool TSearchEngine::TakeLogLine(std::string& text) {
    std::lock_guard guard(logLock_);
    if (logLines_.empty()) return false;
    text = std::move(logLines_.front());
    logLines_.pop_front();
    return true;
}

std::vector<TFoundRow> TSearchEngine::TakeFoundForDisplay() {
    std::lock_guard guard(logLock_);
    std::vector<TFoundRow> rows;
    for (int ecr = 1; ecr <= 99; ++ecr) {
        TFoundEcr& f = found_[static_cast<std::size_t>(ecr - 1)];
        if (f.Countdown <= 0) continue;
        rows.push_back({ecr, f});
        --f.Countdown;
    }
    return rows;
}

TFoundEcr TSearchEngine::Found(int ecr) const {
    std::lock_guard guard(logLock_);
    return found_.at(static_cast<std::size_t>(ecr - 1));
}

void TSearchEngine::Execute() {
    std::string failure;
    bool failed = false;
    try {
        for (;;) {
            {
                std::unique_lock guard(stateLock_);
                waiting_ = true;
                changed_.notify_all();
                changed_.wait(guard, [this] { return startStop_ || terminated_; });
                if (terminated_) break;
                waiting_ = false;
            }
            Scan();
        }
    } catch (const std::exception& e) {
        failed = true;
        failure = e.what();
        PostLogLine("Exception !\r\n" + failure);
    }
    // The end and its reason are seen together.
    std::lock_guard guard(stateLock_);
    failed_ = failed;
    failure_ = failure;
    finished_ = waiting_ = true;
    changed_.notify_all();
}

// One pass through the speeds. Once the scan is stopped no register is
// probed any more; the line is still freed for each remaining speed.
void TSearchEngine::Scan() {
    std::vector<std::string> speeds;
    int from, to;
    TBasicCommunicationObject* com;
    {
        std::lock_guard guard(stateLock_);
        speeds = speeds_;
        from = fromEcr_;
        to = toEcr_;
        com = com_;
    }
    for (const std::string& text : speeds) {
        int baud;
        if (!TryStrToInt(text, baud) || baud <= 0)
            throw EConvertError("'" + text + "' is not a valid speed");
        com->SetSpeed(static_cast<std::uint32_t>(baud));
        for (int ecr = from; ecr <= to; ++ecr) {
            {
                std::lock_guard guard(stateLock_);
                if (terminated_) return;
                if (!startStop_) break;
            }
            ProbeEcr(ecr, static_cast<int>(com->Speed()));
        }
        com->FreeEcr();
    }
}

void TSearchEngine::ProbeEcr(int ecr, int speed) {
    TBasicCommunicationObject* com;
    int showCount;
    {
        std::lock_guard guard(stateLock_);
        com = com_;
        showCount = showCount_;
    }
    std::string reply;
    std::string outcome = "None";
    if (com->TakeEcr(ecr, reply, 255) == lrOk) {
        outcome = reply.size() > 7 ? "OnLine" : "InLine";
        {
            std::lock_guard guard(logLock_);
            found_[static_cast<std::size_t>(ecr - 1)] = {speed, outcome, GetField(reply, 1),
                                                         showCount};
        }
        com->FreeEcr();
    }
    PostLogLine("Testing for ECR " + std::to_string(ecr) + " at speed " + std::to_string(speed) +
                " ... " + outcome);
}

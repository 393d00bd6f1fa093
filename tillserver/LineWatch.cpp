#include "tillserver/LineWatch.h"

#include "common/LogFile.h"

namespace {

std::string Seconds(std::int64_t ms) {
    return std::to_string(ms / 1000) + " s";
}

std::string Attempts(std::uint64_t n) {
    return std::to_string(n) + (n == 1 ? " attempt" : " attempts");
}

} // namespace

void TLineWatch::Begin(const std::string& portName) {
    std::lock_guard guard(lock_);
    portName_ = portName;
    away_ = silenceSaid_ = outage_ = false;
    reason_.clear();
    failedAttempts_ = 0;
    lastTake_ = -1;
}

void TLineWatch::Gone(const std::string& reason, std::int64_t nowMs) {
    std::lock_guard guard(lock_);
    if (away_) return;
    away_ = true;
    // One that opens and fails again at once (a node that stays but whose
    // device is dead) is still the same outage: counted, not said again.
    if (outage_ && nowMs - backAt_ < kSteadyMs) return Failed(reason, nowMs);
    outage_ = true;
    backSaid_ = false;
    reason_ = reason;
    goneAt_ = lastAttempt_ = countSaidAt_ = nowMs;
    failedAttempts_ = 0;
    silenceSaid_ = false;
    WriteLog(PortText() + " is gone: " + reason + "; the registers are served as silent ones and "
             "the port is opened again every " + Seconds(kReopenMs) + " until it opens");
}

bool TLineWatch::ReopenDue(std::int64_t nowMs) {
    std::lock_guard guard(lock_);
    if (!away_ || nowMs - lastAttempt_ < kReopenMs) return false;
    lastAttempt_ = nowMs;
    return true;
}

void TLineWatch::OpenFailed(const std::string& reason, std::int64_t nowMs) {
    std::lock_guard guard(lock_);
    Failed(reason, nowMs);
}

void TLineWatch::Failed(const std::string& reason, std::int64_t nowMs) {
    ++failedAttempts_;
    // A new reason is a change (the node is back but busy, say); the same
    // one again is only counted.
    if (reason != reason_) {
        reason_ = reason;
        WriteLog(PortText() + " still fails: " + reason);
    } else if (nowMs - countSaidAt_ >= kStillGoneMs) {
        WriteLog(PortText() + " is still gone after " + Seconds(nowMs - goneAt_) + ": " +
                 Attempts(failedAttempts_) + " to open it failed (" + reason + ")");
    } else {
        return;
    }
    countSaidAt_ = nowMs;
}

void TLineWatch::Back(const std::string& device, std::int64_t nowMs) {
    std::lock_guard guard(lock_);
    if (!away_) return;
    away_ = false;
    backAt_ = nowMs;
    lastTake_ = -1;
    if (backSaid_) return;
    backSaid_ = true;
    const std::string via = device.empty() || device == portName_ ? "" : " (" + device + ")";
    WriteLog(PortText() + via + " is open again after " + Seconds(nowMs - goneAt_) + " and " +
             Attempts(failedAttempts_) + " that failed");
}

bool TLineWatch::Away() const {
    std::lock_guard guard(lock_);
    return away_;
}

void TLineWatch::Taken(bool answered, std::int64_t nowMs) {
    std::lock_guard guard(lock_);
    if (away_) return;
    // Takes that begin again after a pause (no register was served) count
    // their silence from now.
    if (lastTake_ < 0 || nowMs - lastTake_ >= kSilentLineMs) quietSince_ = nowMs;
    lastTake_ = nowMs;
    if (answered) {
        if (silenceSaid_)
            WriteLog("a register answers on " + PortText() + " again after " +
                     Seconds(nowMs - quietSince_) + " of silence");
        silenceSaid_ = false;
        quietSince_ = nowMs;
    } else if (!silenceSaid_ && nowMs - quietSince_ >= kSilentLineMs) {
        silenceSaid_ = true;
        WriteLog("no register has answered on " + PortText() + " for " + Seconds(nowMs - quietSince_));
    }
}

std::string TLineWatch::Trouble(std::int64_t nowMs) const {
    std::lock_guard guard(lock_);
    if (away_) return PortText() + " is gone: " + reason_;
    if (silenceSaid_)
        return "no register has answered on " + PortText() + " for " + Seconds(nowMs - quietSince_);
    return {};
}

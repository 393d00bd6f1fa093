// What the log and the status window say of the register line's port: a
// port that is gone (a read or write failed, or it could not be opened), its
// opening again, and a line on which no register answers. Each change is
// said once; while the port stays away only a count of the failed attempts
// goes to the log, every ten minutes, so a pulled adapter costs a few lines
// an hour. It also paces the attempts to open the port again.
//
// Times are milliseconds of the line's clock, given by the caller. Every
// operation may be called from any thread; the log's lock is taken inside
// this object's own.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class TLineWatch {
public:
    // The pace of the attempts to open a port that is gone.
    static constexpr std::int64_t kReopenMs = 1000;
    // A line on which no take got an answer for this long is said to be silent.
    static constexpr std::int64_t kSilentLineMs = 20000;
    // While the port stays away, a count of the failed attempts this often.
    static constexpr std::int64_t kStillGoneMs = 600000;
    // A port that fails again sooner after it opened is still the same
    // outage: the failure is counted as a failed attempt.
    static constexpr std::int64_t kSteadyMs = 10000;

    // The port's name as the operator gave it; the watch begins with it open.
    void Begin(const std::string& portName);

    // The port failed or could not be opened; reason names the failure
    // ("Read error 5! GetBlock (Input/output error)").
    void Gone(const std::string& reason, std::int64_t nowMs);
    // True when the port is gone and the next attempt to open it is due;
    // the attempt counts as made.
    bool ReopenDue(std::int64_t nowMs);
    // An attempt to open it failed for this reason.
    void OpenFailed(const std::string& reason, std::int64_t nowMs);
    // It is open again; device is what its name led to this time.
    void Back(const std::string& device, std::int64_t nowMs);
    bool Away() const;

    // A take's outcome: whether anything answered it.
    void Taken(bool answered, std::int64_t nowMs);

    // The status window's line: the port gone or the line silent; empty
    // while the line is well.
    std::string Trouble(std::int64_t nowMs) const;

private:
    std::string PortText() const { return "the port " + portName_; }
    // Under lock_: one more failed attempt, said when its reason is new and
    // counted every kStillGoneMs.
    void Failed(const std::string& reason, std::int64_t nowMs);

    mutable std::mutex lock_;
    std::string portName_;
    bool away_ = false;
    bool outage_ = false;   // gone, and not open for kSteadyMs since
    bool backSaid_ = false; // its opening again was said
    std::int64_t backAt_ = 0;
    std::string reason_;       // why it is gone, or why it did not open last
    std::int64_t goneAt_ = 0;
    std::int64_t lastAttempt_ = 0;
    std::int64_t countSaidAt_ = 0;
    std::uint64_t failedAttempts_ = 0;
    // Silence: when the takes began to go unanswered, whether that was said.
    std::int64_t quietSince_ = 0;
    std::int64_t lastTake_ = -1; // -1: no take since the port opened
    bool silenceSaid_ = false;
};

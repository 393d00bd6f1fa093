// The line test: a worker thread that takes one register again and again
// and counts the outcomes, on a line object of its own (the server is
// stopped while it runs). The counters are written by the thread alone and
// may be read at any time.
#pragma once

#include "tillserver/BasicComObject.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class TTestEngine {
public:
    TTestEngine(TBasicCommunicationObject& com, int testEcr);
    // As Stop.
    ~TTestEngine();
    TTestEngine(const TTestEngine&) = delete;
    TTestEngine& operator=(const TTestEngine&) = delete;

    // Opens the port and starts the thread; a port that fails to open raises
    // (ECommError) and nothing runs.
    void Start();
    // Ends the thread, waits for it and closes the port.
    void Stop();
    // The thread runs (it was started and has not ended).
    bool Running() const;
    // The thread ended on a failure (the port went away, say): its message.
    bool Failed() const;
    std::string FailureText() const;

    int TestEcr() const { return testEcr_; }

    std::atomic<std::int32_t> CrcErrorCount{0};
    std::atomic<std::int32_t> TimeoutCount{0};
    std::atomic<std::int32_t> ByteTimeoutCount{0};
    std::atomic<std::int32_t> SentCount{0};
    std::atomic<std::int32_t> ReceivedCount{0};

private:
    void Execute();

    TBasicCommunicationObject& com_;
    const int testEcr_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> running_{false};
    mutable std::mutex failureLock_;
    bool failed_ = false;
    std::string failure_;
};

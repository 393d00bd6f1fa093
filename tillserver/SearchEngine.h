// The ECR search: a worker thread that scans a range of logical numbers at
// each of a list of line speeds, again and again until stopped, and notes
// every register that answers a take. It has the port to itself (the server
// is stopped while it runs). Its log lines wait in a list for the dialog,
// which is told of each new one through a notify callback that must only
// post (the engine never waits for the dialog).
#pragma once

#include "tillserver/BasicComObject.h"

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// "Scan is running !": a parameter set while a scan is on.
class ESearchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TFoundEcr {
    int Speed = 0;        // the baud rate of its last answer
    std::string Mode;     // "OnLine" or "InLine"
    std::string SerialNo; // field 1 of its take reply
    int Countdown = 0;    // refreshes of the list that still show it; 0 = not shown
};

// A row of the dialog's list.
struct TFoundRow {
    int Ecr;
    TFoundEcr Found;
};

class TSearchEngine {
public:
    using TNotify = std::function<void()>;

    static constexpr std::size_t kMaxLogLines = 100;

    // The thread runs from here on and waits for a scan.
    TSearchEngine();
    // Ends the scan and the thread; closes the port.
    ~TSearchEngine();
    TSearchEngine(const TSearchEngine&) = delete;
    TSearchEngine& operator=(const TSearchEngine&) = delete;

    // Each raises ESearchError "Scan is running !" while a scan is on.
    void SetComObject(TBasicCommunicationObject* com);
    void SetFromEcr(int ecr);
    void SetToEcr(int ecr);
    void SetShowCount(int count);
    void SetNotify(TNotify notify);
    // The speeds as decimal texts, in the order they are scanned.
    void SetSpeeds(const std::vector<std::string>& speeds);

    // Clears every Countdown, sets 4800 baud, opens the port and starts the
    // scan. A port that fails to open raises (ECommError) and nothing starts.
    // After the thread ended on a failure a new one is started.
    void StartScan();
    // Ends the scan: the register under way is finished, then the port is
    // closed. Returns at once when the thread has ended.
    void StopScan();
    bool Scanning() const;
    // The thread ended on a failure; its last log line says why.
    bool Failed() const;
    std::string FailureText() const;

    // Adds a line for the dialog (the oldest goes beyond kMaxLogLines + 1)
    // and notifies.
    void PostLogLine(const std::string& text);
    // The oldest line not yet taken; false when there is none.
    bool TakeLogLine(std::string& text);
    // One refresh of the dialog's list: the ECRs whose Countdown is above 0,
    // in number order, each Countdown lowered by one.
    std::vector<TFoundRow> TakeFoundForDisplay();
    // The entry of ECR 1..99 as it stands.
    TFoundEcr Found(int ecr) const;

private:
    void StartThread();
    void Execute();
    void Scan();
    void ProbeEcr(int ecr, int speed);
    void CheckIdle() const;

    // The scan's parameters and state; startStop_ is the scan's switch.
    mutable std::mutex stateLock_;
    std::condition_variable changed_;
    bool startStop_ = false;
    bool terminated_ = false;
    bool waiting_ = false;  // the thread waits for a scan (or has ended)
    bool finished_ = false; // the thread has ended
    bool failed_ = false;
    std::string failure_;
    TBasicCommunicationObject* com_ = nullptr;
    std::vector<std::string> speeds_;
    int fromEcr_ = 1;
    int toEcr_ = 1;
    int showCount_ = 10;
    TNotify notify_;

    // LogLock: the log lines and the found registers.
    mutable std::mutex logLock_;
    std::deque<std::string> logLines_;
    std::array<TFoundEcr, 99> found_{};

    std::thread thread_;
};

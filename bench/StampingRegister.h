// A register of the benchmarks' own behind the master side of a
// pseudo-terminal, so that it can stamp the moments on the line itself: it
// answers every take of ECR 1 with its next request (OnLine) and
// acknowledges the answer block; once its requests are done it answers with
// an idle block. Every request must get an answer block.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class TStampingRegister {
public:
    using TClock = std::chrono::steady_clock;
    // The text of request i after the serial number and block counter.
    using TRequestBody = std::function<std::string(int i)>;

    static constexpr int kEcr = 1;

    // replyDelayUs: how long it waits after a take before it replies.
    // gapMs: until this long after an answer it answers takes as an idle
    // register, as a cashier does between two items.
    TStampingRegister(int requests, int replyDelayUs, TRequestBody body, int gapMs = 0);
    ~TStampingRegister();
    TStampingRegister(const TStampingRegister&) = delete;
    TStampingRegister& operator=(const TStampingRegister&) = delete;

    const std::string& PortName() const { return portName_; }
    void Stop();
    // After Stop; valid for the requests made. The moment before the
    // request block was written (so its last byte was on the line no
    // earlier), and the moment the answer's first byte came: time_point::max()
    // when the server gave up waiting and polled again instead.
    TClock::time_point RequestSent(int i) const { return requestSent_[static_cast<std::size_t>(i)]; }
    TClock::time_point AnswerSeen(int i) const { return answerSeen_[static_cast<std::size_t>(i)]; }
    // The requests whose answer never came.
    int Unanswered() const { return unanswered_; }
    // The requests finished so far, answered or given up by the server;
    // safe to read while the line runs.
    int Done() const { return done_; }
    bool WasAnswered(int i) const { return AnswerSeen(i) != TClock::time_point::max(); }

private:
    enum class TState { Idle, Take, TakeDigit1, TakeDigit2, AwaitAck, AwaitAnswer, Data, Crc1, Crc2 };

    void Write(const std::string& bytes);
    void Taken(int ecr);
    void Feed(std::uint8_t b, TClock::time_point at);
    void Run();

    const int requests_;
    const int replyDelayUs_;
    TRequestBody body_;
    const std::chrono::milliseconds gap_;
    TClock::time_point lastAnswer_{};
    std::vector<TClock::time_point> requestSent_;
    std::vector<TClock::time_point> answerSeen_;
    int master_ = -1, slave_ = -1;
    std::string portName_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    // The line thread's own state.
    TState state_ = TState::Idle;
    int digit_ = 0;
    int next_ = 0; // the request under way
    bool answerBegun_ = false;
    int unanswered_ = 0;
    std::atomic<int> done_{0};
};

// The value below which the share p (0..1) of the values lies.
double Percentile(std::vector<double> values, double p);

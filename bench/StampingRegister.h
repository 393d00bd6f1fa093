// A register of the benchmarks' own behind the master side of a
// pseudo-terminal, which stamps the moments on the line itself: it answers
// every take of ECR 1 with its next request block (the body given for that
// request, after the serial number and the block counter) and acknowledges
// the answer block; once every request is answered it replies idle. It
// stamps the moment before it writes each request block (so its last byte
// is on the line no earlier) and the moment the first byte of each answer
// block comes.
#pragma once

#include "tillserver/ProtConst.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TStampingRegister {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr int kEcr = 1;
    static constexpr const char* kSerial = "100001";

    // body(i): request i's type and fields ("9;4400123;12.50;;").
    TStampingRegister(int requests, int replyDelayUs, std::function<std::string(int)> body)
        : requests_(requests), replyDelayUs_(replyDelayUs), body_(std::move(body)),
          requestSent_(static_cast<std::size_t>(requests)),
          answerSeen_(static_cast<std::size_t>(requests)) {
        char name[256];
        termios raw{};
        cfmakeraw(&raw);
        if (openpty(&master_, &slave_, name, &raw, nullptr) != 0)
            throw std::runtime_error("openpty failed");
        portName_ = name;
        thread_ = std::thread([this] { Run(); });
    }
    ~TStampingRegister() {
        Stop();
        ::close(slave_);
        ::close(master_);
    }
    TStampingRegister(const TStampingRegister&) = delete;
    TStampingRegister& operator=(const TStampingRegister&) = delete;

    const std::string& PortName() const { return portName_; }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // After Stop; valid for the requests whose answer block has begun.
    TClock::time_point RequestSent(int i) const {
        return requestSent_[static_cast<std::size_t>(i)];
    }
    TClock::time_point AnswerSeen(int i) const { return answerSeen_[static_cast<std::size_t>(i)]; }
    // The requests done so far: answered, or given up by the server.
    int Answered() const { return answered_; }
    // The requests the server gave up on (no answer block came); their
    // AnswerSeen is not valid.
    int Late() const { return late_; }
    bool WasAnswered(int i) const { return answerSeen_[static_cast<std::size_t>(i)] != TClock::time_point(); }

private:
    enum class TState {
        Idle,
        Take,
        TakeDigit1,
        TakeDigit2,
        AwaitAck,
        AwaitAnswer,
        Data,
        Crc1,
        Crc2
    };

    void Write(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void Taken(int ecr) {
        if (ecr != kEcr) return;
        if (next_ >= requests_) {
            Write(BlockFrame(std::string(kSerial) + ";", 0)); // idle: an InLine reply, released at once
            return;
        }
        const std::string payload = std::string(kSerial) + ";" + std::to_string(next_ % 10) + ";" + body_(next_);
        const std::string frame = BlockFrame(payload, 0);
        if (replyDelayUs_ > 0)
            std::this_thread::sleep_for(std::chrono::microseconds(replyDelayUs_));
        requestSent_[static_cast<std::size_t>(next_)] = TClock::now();
        Write(frame);
        state_ = TState::AwaitAck;
    }

    void Feed(std::uint8_t b, TClock::time_point at) {
        switch (state_) {
        case TState::Idle:
            if (b == kTake) state_ = TState::Take;
            break;
        case TState::Take:
            state_ = b == kTake ? TState::TakeDigit1 : TState::Idle;
            break;
        case TState::TakeDigit1:
            digit_ = b - '0';
            state_ = TState::TakeDigit2;
            break;
        case TState::TakeDigit2:
            state_ = TState::Idle;
            Taken(digit_ * 10 + (b - '0'));
            break;
        case TState::AwaitAck: // the server's 0xFF 0x06 for our request
            if (b == kAck) state_ = TState::AwaitAnswer;
            break;
        case TState::AwaitAnswer: // its preamble, then LF
            if (b == kTake && !answerBegun_) {
                // A take instead of the answer: the server gave up waiting
                // for its client. The request stays without an answer.
                ++late_;
                ++next_;
                answered_ = next_;
                state_ = TState::Take;
                break;
            }
            if (!answerBegun_) {
                answerSeen_[static_cast<std::size_t>(next_)] = at;
                answerBegun_ = true;
            }
            if (b == kLF) state_ = TState::Data;
            break;
        case TState::Data:
            if (b == kCR) state_ = TState::Crc1;
            break;
        case TState::Crc1:
            state_ = TState::Crc2;
            break;
        case TState::Crc2:
            Write(std::string(1, static_cast<char>(kAck)));
            answerBegun_ = false;
            ++next_;
            answered_ = next_;
            state_ = TState::Idle;
            break;
        }
    }

    void Run() {
        std::uint8_t buf[512];
        while (!stop_) {
            pollfd fd{master_, POLLIN, 0};
            if (::poll(&fd, 1, 50) <= 0) continue;
            const auto at = TClock::now();
            ssize_t n = ::read(master_, buf, sizeof buf);
            for (ssize_t i = 0; i < n; ++i)
                Feed(buf[i], at);
        }
    }

    const int requests_;
    const int replyDelayUs_;
    const std::function<std::string(int)> body_;
    std::atomic<int> answered_{0};
    std::atomic<int> late_{0};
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
};


// The value below which the fraction p of the samples lie.
inline double Percentile(std::vector<double> ms, double p) {
    std::sort(ms.begin(), ms.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(ms.size() - 1) + 0.5);
    return ms[std::min(at, ms.size() - 1)];
}

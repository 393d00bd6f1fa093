#include "bench/StampingRegister.h"

#include "tillserver/ProtConst.h"

#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace {
const std::string kSerial = "100001";
}

TStampingRegister::TStampingRegister(int requests, int replyDelayUs, TRequestBody body, int gapMs)
    : requests_(requests), replyDelayUs_(replyDelayUs), body_(std::move(body)), gap_(gapMs),
      requestSent_(static_cast<std::size_t>(requests)), answerSeen_(static_cast<std::size_t>(requests)) {
    char name[256];
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) throw std::runtime_error("openpty failed");
    portName_ = name;
    thread_ = std::thread([this] { Run(); });
}

TStampingRegister::~TStampingRegister() {
    Stop();
    ::close(slave_);
    ::close(master_);
}

void TStampingRegister::Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
}

void TStampingRegister::Write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

void TStampingRegister::Taken(int ecr) {
    if (ecr != kEcr) return;
    if (next_ >= requests_ || TClock::now() - lastAnswer_ < gap_) {
        Write(BlockFrame(kSerial + ";", 0)); // idle: an InLine reply, released at once
        return;
    }
    const std::string payload = kSerial + ";" + std::to_string(next_ % 10) + ";" + body_(next_);
    const std::string frame = BlockFrame(payload, 0);
    if (replyDelayUs_ > 0) std::this_thread::sleep_for(std::chrono::microseconds(replyDelayUs_));
    requestSent_[static_cast<std::size_t>(next_)] = TClock::now();
    Write(frame);
    state_ = TState::AwaitAck;
}

void TStampingRegister::Feed(std::uint8_t b, TClock::time_point at) {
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
        // The server gave up on the block and polls again: the request goes
        // out once more, as a register repeats one whose ACK did not come.
        if (b == kTake) state_ = TState::Take;
        break;
    case TState::AwaitAnswer: // its preamble, then LF
        if (!answerBegun_ && b == kTake) { // no answer: the server polls again
            answerSeen_[static_cast<std::size_t>(next_++)] = TClock::time_point::max();
            ++unanswered_;
            ++done_;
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
        lastAnswer_ = TClock::now();
        answerBegun_ = false;
        ++next_;
        ++done_;
        state_ = TState::Idle;
        break;
    }
}

void TStampingRegister::Run() {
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

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

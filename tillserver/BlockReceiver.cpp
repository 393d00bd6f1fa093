#include "tillserver/BlockReceiver.h"

#include "tillserver/ProtConst.h"

void TBlockReceiver::Start(std::int64_t startTickMs, std::int64_t deadlineMs) {
    state_ = TState::Hunting;
    begun_ = false;
    overflow_ = false;
    crc_ = 0;
    text_.clear();
    startTick_ = startTickMs;
    deadline_ = deadlineMs;
}

void TBlockReceiver::Rehunt(std::int64_t startTickMs) {
    state_ = TState::Hunting;
    overflow_ = false;
    crc_ = 0;
    text_.clear();
    startTick_ = startTickMs;
}

TBlockReceiver::TOutcome TBlockReceiver::Feed(std::uint8_t byte, std::int64_t nowMs) {
    switch (state_) {
    case TState::Hunting:
        if (byte != kLF) break;
        state_ = TState::Data;
        text_.clear();
        crc_ = 0;
        overflow_ = false;
        dataBytes_ = 0;
        begun_ = true;
        deadline_ = kByteTimeoutMs;
        startTick_ = nowMs;
        break;
    case TState::Data:
        startTick_ = nowMs;
        if (byte != kCR && dataBytes_++ >= kMaxText) {
            overflow_ = true;
            state_ = TState::Hunting;
            return TOutcome::Block;
        }
        if (byte == kLF) { // a new block begins; what came before it is dropped
            text_.clear();
            crc_ = 0;
            break;
        }
        crc_ = CrcStep(crc_, byte);
        if (byte == kCR)
            state_ = TState::CrcHigh;
        else
            text_ += static_cast<char>(byte);
        break;
    case TState::CrcHigh:
        crc_ = CrcStep(crc_, byte);
        state_ = TState::CrcLow;
        startTick_ = nowMs;
        break;
    case TState::CrcLow:
        crc_ = CrcStep(crc_, byte);
        state_ = TState::Hunting;
        startTick_ = nowMs;
        return TOutcome::Block;
    }
    return Check(nowMs);
}

TBlockReceiver::TOutcome TBlockReceiver::Check(std::int64_t nowMs) const {
    return nowMs > startTick_ + deadline_ ? TOutcome::TimedOut : TOutcome::Pending;
}

int TBlockReceiver::TimeoutResult() const {
    return begun_ ? lrByteTimeOut : lrTimeOut;
}

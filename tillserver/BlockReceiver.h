// The block receiver of the register line: a four-state machine over single
// bytes (hunting for LF, data up to CR, CRC high, CRC low) with a deadline
// counted from a start tick. It owns no clock: the caller hands it the time of
// each byte and of each check, so it runs as well on a fake clock.
#pragma once

#include <cstdint>
#include <string>

class TBlockReceiver {
public:
    enum class TOutcome {
        Pending,  // keep reading
        Block,    // a whole block came: see CrcGood and Text
        TimedOut, // see TimeoutResult
    };

    // The deadline between bytes once a block has begun, in ms.
    static constexpr std::int64_t kByteTimeoutMs = 100;
    // A block whose data passes this many bytes, counted from the LF that
    // began it and across the LFs that restart it, ends there as a bad
    // block, so that a line streaming bytes without a CR cannot hold the
    // receiver for as long as it streams; real blocks are at most 255 bytes.
    static constexpr std::size_t kMaxText = 1024;

    // Hunting for LF; times out when a check finds now > startTick + deadline.
    void Start(std::int64_t startTickMs, std::int64_t deadlineMs);
    // Back to hunting after a NAK, keeping the deadline and whether a block
    // had begun; the wait counts from startTick.
    void Rehunt(std::int64_t startTickMs);

    TOutcome Feed(std::uint8_t byte, std::int64_t nowMs);
    TOutcome Check(std::int64_t nowMs) const;

    bool Begun() const { return begun_; }
    // False also for a block cut off at kMaxText.
    bool CrcGood() const { return crc_ == 0 && !overflow_; }
    const std::string& Text() const { return text_; }
    // lrByteTimeOut once a block had begun, else lrTimeOut.
    int TimeoutResult() const;

private:
    enum class TState { Hunting, Data, CrcHigh, CrcLow };

    TState state_ = TState::Hunting;
    bool begun_ = false;
    bool overflow_ = false;     // the block passed kMaxText
    std::size_t dataBytes_ = 0; // bytes since the LF that ended the hunt
    std::uint16_t crc_ = 0;
    std::string text_;
    std::int64_t startTick_ = 0;
    std::int64_t deadline_ = 0;
};

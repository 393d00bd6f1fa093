// A scripted serial line on a fake clock: bytes arrive at given times, every
// write is recorded with its time, and a responder can answer writes (a NAK
// with a resent block, say). Reads move the clock as a real read would wait.
#pragma once

#include "platform/SerialPort.h"
#include "tests/support/FakeClock.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

class TFakeSerialDevice final : public TSerialDevice {
public:
    struct TWrite {
        std::int64_t AtUs;
        std::string Bytes;
    };
    // Called after each write with the bytes and the time.
    using TResponder = std::function<void(TFakeSerialDevice& line, const std::string& bytes)>;

    explicit TFakeSerialDevice(TFakeClock& clock) : clock_(clock) {}

    // Bytes that arrive one after another, the first afterMs from now, the
    // next ones byteGapMs apart.
    void Arrive(const std::string& bytes, std::int64_t afterMs, std::int64_t byteGapMs = 0);
    void SetResponder(TResponder responder) { responder_ = std::move(responder); }
    // The next n reads fail with this errno.
    void FailReads(int n, int err) { failReads_ = n, readErr_ = err; }

    const std::vector<TWrite>& Writes() const { return writes_; }
    std::string AllWritten() const;
    void ClearWrites() { writes_.clear(); }
    TFakeClock& Clock() { return clock_; }
    std::int64_t LastArrivalUs() const { return lastArrivalUs_; }

    int Open(const std::string& path) override;
    void Close() override { open_ = false; }
    bool IsOpen() const override { return open_; }
    int Configure(std::uint32_t baud) override;
    int Write(const void* data, std::size_t size) override;
    int ReadByte(std::uint8_t& byte, int timeoutMs) override;
    std::size_t DiscardInput(std::size_t maxBytes) override;
    void DrainOutput() override {}

    std::string OpenedPath;
    std::uint32_t Baud = 0;
    int ConfigureError = 0;
    // Opens and writes fail with these errnos while they are set (0: none).
    std::atomic<int> OpenError{0};
    std::atomic<int> WriteError{0};

private:
    struct TArrival {
        std::int64_t AtUs;
        std::uint8_t Byte;
    };
    TFakeClock& clock_;
    std::deque<TArrival> incoming_;
    std::vector<TWrite> writes_;
    TResponder responder_;
    bool open_ = false;
    int failReads_ = 0;
    int readErr_ = 0;
    std::int64_t lastArrivalUs_ = 0;
};

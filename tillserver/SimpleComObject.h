// The register line over a serial port: take and free frames, data blocks
// with CRC and ACK/NAK, the time-outs, and the idle-line filler of the noise
// thread. All times are 64-bit monotonic milliseconds of an injectable clock.
//
// Every write goes through one lock and waits until the previous write has
// left the wire: Linux's write() returns before the bytes are sent, and a
// pseudo-terminal has no UART to drain, so the object also waits out the
// computed transmit time of what it wrote last. Frames never cut each other
// off, and the time-outs count from when a frame really starts.
//
// A port that fails (a read or a write fails: an adapter pulled or hung up,
// its node gone) is closed and the line is served as a silent one: writes go
// nowhere and every wait runs out as it would on a silent line. The noise
// thread opens the port again every second, by its name, until it opens; the
// line watch says each change once (LineWatch.h).
//
// Lock order: the caller's locks (dispatcher, poll list) come first, then the
// port's lock, with the line watch's and the log's lock innermost.
#pragma once

#include "platform/MonotonicClock.h"
#include "platform/SerialPort.h"
#include "tillserver/BasicComObject.h"
#include "tillserver/LineWatch.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

// Port-level failures: "Port %s already taken!", "Unable to open port %s!",
// "Unable to configure port %s!", "Port not open %s!".
class ECommError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TSimpleComObject;

// Writes 0xFE 0xFE whenever the line has been idle for 330 ms past the end of
// the last write, and, paused or not, opens a port that is gone again when
// that is due. Created paused with the open port; writes noise while ECRs
// are subscribed.
class TNoiseThread {
public:
    explicit TNoiseThread(TSimpleComObject& com);
    ~TNoiseThread();
    TNoiseThread(const TNoiseThread&) = delete;
    TNoiseThread& operator=(const TNoiseThread&) = delete;

    void Resume();
    void Pause();
    bool Paused() const;

    static constexpr std::int64_t kIdleMs = 330;
    static constexpr int kSleepMs = 100;

private:
    void Execute();

    TSimpleComObject& com_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool paused_ = true;
    bool terminated_ = false;
    std::thread thread_;
};

class TSimpleComObject : public TBasicCommunicationObject {
public:
    // A termios port on the system clock.
    TSimpleComObject();
    // Any line device and clock (tests: a scripted line on a fake clock).
    TSimpleComObject(std::unique_ptr<TSerialDevice> device, TMonotonicClock& clock);
    ~TSimpleComObject() override;
    TSimpleComObject(const TSimpleComObject&) = delete;
    TSimpleComObject& operator=(const TSimpleComObject&) = delete;

    // "COM1".."COM99" or a device path (platform/SerialPort.h); "COM1" at first.
    std::string PortName() const;
    void SetPortName(const std::string& name);
    // Open and not closed since; its device may be gone (PortAway).
    bool IsOpen() const { return open_; }
    // The port failed or could not be opened and waits to be opened again.
    bool PortAway() const { return away_; }
    // The line's trouble for the status window (the port gone, no register
    // answering); empty while the line is well.
    std::string LineTrouble() const;
    // Row of the speed table for Speed, -1 when none (set by Configure).
    int SpeedIndex() const { return speedIndex_; }
    // The millisecond at which the last write started, and its transmit time.
    std::int64_t LastWriteTick() const { return lastWriteTick_; }
    std::uint32_t LastTransmitTime() const { return lastTransmitTime_; }
    bool NoiseRunning() const;

    void Configure() override;
    // "Unable to open port %s!" or "Unable to configure port %s!" when the
    // port does not open (the ECR search and the line test).
    void Open() override;
    // The server's open: a port that does not open now is no error; the line
    // is served as a silent one and the port opened again every second until
    // it opens.
    void OpenAndKeep();
    void Close() override;
    void ResumeNoise() override;
    void PauseNoise() override;
    int TakeEcr(int ecr, std::string& reply, std::size_t maxLen, bool acknowledge = true) override;
    void AckReply() override;
    int ReceiveFollowing(std::string& reply, std::size_t maxLen) override;
    std::size_t LetLineGoQuiet(int quietMs) override;
    void FreeEcr() override;
    int SendBlock(const std::string& data) override;
    int GetBlock(std::string& data, std::size_t maxLen, int timeoutMs) override;
    // 0xFF and the code (kAck or kNak).
    void AckNak(std::uint8_t code);

    // Waits after a take for the reply's LF: transmit time + this.
    static constexpr std::int64_t kTakeReplyMs = 50;
    // Waits after a block for the register's ACK/NAK: transmit time + this.
    static constexpr std::int64_t kAckWaitMs = 200;
    // Resends after a NAK, and NAKs for a bad block.
    static constexpr int kRetries = 8;
    // Bytes a take drops from the input before it writes.
    static constexpr std::size_t kPurgeBytes = 2048;
    static constexpr int kReadBoundMs = 10;
    // A line that never goes quiet is given up on after this long.
    static constexpr std::int64_t kQuietBoundMs = 2000;

private:
    friend class TNoiseThread;

    std::string PortMessage(const char* format) const;
    void RequireOpen() const;
    // Under the port lock: opens and configures the device by the port's
    // name (a link is followed anew each time). Empty, or why it failed.
    std::string OpenDeviceCs();
    // Under the port lock: the device failed; it is closed until reopened.
    void PortFailedCs(const std::string& reason);
    // The noise thread: opens a port that is gone when that is due.
    void ReopenWhenDue();
    // Under the port lock: wait for the line, optionally drop the input,
    // write. 0 or the errno; a failure is the port gone, with `failure`
    // ("Write error %d! TakeEcr") as the reason. While the port is gone
    // nothing is written, but the times are kept as if it had been.
    int WriteFileCs(const std::string& bytes, const char* failure, bool purgeInput = false);
    // WriteFileCs with the port lock held.
    int WriteHeld(const std::string& bytes, const char* failure, bool purgeInput = false);
    // One byte within the read bound; read failures are logged with `place`
    // and count as no byte.
    bool ReadByteCs(std::uint8_t& byte, const char* place);
    // TakeEcr and GetBlock: one block, its LF due firstDeadline after
    // startTick; up to `naks` bad blocks are refused with NAK, the next bad
    // one gives badResult. A good block is acknowledged when `acknowledge`
    // is set.
    int ReceiveBlock(std::string& data, std::size_t maxLen, std::int64_t startTick,
                     std::int64_t firstDeadline, int naks, int badResult, bool acknowledge);
    void WriteNoiseWhenIdle();
    void StopNoise();

    std::unique_ptr<TSerialDevice> device_;
    TMonotonicClock& clock_;
    mutable std::mutex nameLock_;
    std::string portName_ = "COM1";
    std::mutex lock_; // every write and every read on the port
    std::atomic<bool> open_{false};
    std::atomic<bool> away_{false}; // open, but its device is closed (under lock_ when set)
    TLineWatch watch_;
    std::atomic<std::int64_t> lastWriteTick_{0};
    std::atomic<std::uint32_t> lastTransmitTime_{0};
    std::int64_t lineFreeAtUs_ = 0; // under lock_: when the last write has left the wire
    std::atomic<int> speedIndex_{-1};
    mutable std::mutex noiseLock_; // guards noise_ itself (created by Open, freed by Close)
    std::unique_ptr<TNoiseThread> noise_;
};

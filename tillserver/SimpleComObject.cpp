#include "tillserver/SimpleComObject.h"

#include "common/LogFile.h"
#include "tillserver/BlockReceiver.h"
#include "tillserver/ProtConst.h"

#include <chrono>
#include <cstring>

// --- TNoiseThread ------------------------------------------------------------

TNoiseThread::TNoiseThread(TSimpleComObject& com) : com_(com) {
    thread_ = std::thread([this] { Execute(); });
}

TNoiseThread::~TNoiseThread() {
    {
        std::lock_guard guard(lock_);
        terminated_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void TNoiseThread::Resume() {
    {
        std::lock_guard guard(lock_);
        paused_ = false;
    }
    wake_.notify_all();
}

void TNoiseThread::Pause() {
    {
        std::lock_guard guard(lock_);
        paused_ = true;
    }
    wake_.notify_all();
}

bool TNoiseThread::Paused() const {
    std::lock_guard guard(lock_);
    return paused_;
}

// Paused, it still wakes every kSleepMs: a port that is gone is opened
// again whether ECRs are subscribed or not.
void TNoiseThread::Execute() {
    std::unique_lock guard(lock_);
    while (!terminated_) {
        const bool paused = paused_;
        guard.unlock();
        com_.ReopenWhenDue();
        if (!paused) com_.WriteNoiseWhenIdle();
        guard.lock();
        wake_.wait_for(guard, std::chrono::milliseconds(kSleepMs),
                       [this, paused] { return terminated_ || paused_ != paused; });
    }
}

// --- TSimpleComObject --------------------------------------------------------

TSimpleComObject::TSimpleComObject()
    : TSimpleComObject(std::make_unique<TSerialPort>(), SystemClock()) {}

TSimpleComObject::TSimpleComObject(std::unique_ptr<TSerialDevice> device, TMonotonicClock& clock)
    : device_(std::move(device)), clock_(clock) {}

TSimpleComObject::~TSimpleComObject() {
    try {
        Close();
    } catch (...) {
    }
}

std::string TSimpleComObject::PortName() const {
    std::lock_guard guard(nameLock_);
    return portName_;
}

void TSimpleComObject::SetPortName(const std::string& name) {
    std::lock_guard guard(nameLock_);
    portName_ = name;
}

std::string TSimpleComObject::PortMessage(const char* format) const {
    std::string text = format;
    auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, PortName());
    return text;
}

void TSimpleComObject::RequireOpen() const {
    if (!open_) throw ECommError(PortMessage("Port not open %s!"));
}

bool TSimpleComObject::NoiseRunning() const {
    std::lock_guard guard(noiseLock_);
    return noise_ && !noise_->Paused();
}

std::string TSimpleComObject::LineTrouble() const {
    return open_ ? watch_.Trouble(clock_.NowMs()) : std::string();
}

void TSimpleComObject::Open() {
    if (open_) throw ECommError(PortMessage("Port %s already taken!"));
    if (device_->Open(SerialDevicePath(PortName())) != 0)
        throw ECommError(PortMessage("Unable to open port %s!"));
    watch_.Begin(PortName());
    open_ = true;
    Configure();
    // The 10 ms read bound is ReadByte's; the driver's queues need no setting.
    std::lock_guard guard(noiseLock_);
    noise_ = std::make_unique<TNoiseThread>(*this);
}

void TSimpleComObject::OpenAndKeep() {
    if (open_) throw ECommError(PortMessage("Port %s already taken!"));
    watch_.Begin(PortName());
    std::string failure;
    {
        std::lock_guard guard(lock_);
        failure = OpenDeviceCs();
        away_ = !failure.empty();
        open_ = true;
    }
    if (!failure.empty()) watch_.Gone(failure, clock_.NowMs());
    std::lock_guard guard(noiseLock_);
    noise_ = std::make_unique<TNoiseThread>(*this);
}

std::string TSimpleComObject::OpenDeviceCs() {
    if (int err = device_->Open(SerialDevicePath(PortName())))
        return PortMessage("Unable to open port %s!") + " (" + std::strerror(err) + ")";
    if (int err = device_->Configure(Speed())) {
        device_->Close();
        return PortMessage("Unable to configure port %s!") + " (" + std::strerror(err) + ")";
    }
    speedIndex_ = SpeedIndexOf(Speed());
    return {};
}

namespace {

// "Write error 5! TakeEcr (Input/output error)" of the format and the errno.
std::string FailureText(const char* format, int err) {
    std::string text = format;
    if (auto at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(err));
    return text + " (" + std::strerror(err) + ")";
}

} // namespace

void TSimpleComObject::PortFailedCs(const std::string& reason) {
    if (away_) return;
    device_->Close();
    away_ = true;
    watch_.Gone(reason, clock_.NowMs());
}

void TSimpleComObject::ReopenWhenDue() {
    if (!open_ || !away_ || !watch_.ReopenDue(clock_.NowMs())) return;
    std::lock_guard guard(lock_);
    if (!away_) return;
    if (std::string failure = OpenDeviceCs(); !failure.empty())
        return watch_.OpenFailed(failure, clock_.NowMs());
    device_->DiscardInput(kPurgeBytes);
    away_ = false;
    // A register taken when the port went may still think itself taken;
    // nothing else is written before this. The port is back once it took it.
    static constexpr const char* kFreeFailure = "WriteFileCs error %d! FreeEcr";
    if (int err = WriteHeld(FreeFrame(PreambleCount(speedIndex_)), kFreeFailure))
        return watch_.OpenFailed(FailureText(kFreeFailure, err), clock_.NowMs());
    watch_.Back(SerialDeviceTarget(SerialDevicePath(PortName())), clock_.NowMs());
}

void TSimpleComObject::Configure() {
    if (!open_) return;
    int err;
    {
        std::lock_guard guard(lock_);
        // A port that is gone is configured when it opens again.
        err = away_ ? 0 : device_->Configure(Speed());
    }
    if (err != 0) {
        StopNoise();
        {
            std::lock_guard guard(lock_);
            device_->Close();
        }
        open_ = false;
        throw ECommError(PortMessage("Unable to configure port %s!"));
    }
    speedIndex_ = SpeedIndexOf(Speed());
}

void TSimpleComObject::Close() {
    if (!open_) return;
    FreeEcr();
    StopNoise();
    std::lock_guard guard(lock_);
    device_->Close();
    open_ = false;
    away_ = false;
}

void TSimpleComObject::StopNoise() {
    std::unique_ptr<TNoiseThread> noise;
    {
        std::lock_guard guard(noiseLock_);
        noise = std::move(noise_);
    }
    noise.reset(); // joins the thread outside noiseLock_
}

void TSimpleComObject::ResumeNoise() {
    std::lock_guard guard(noiseLock_);
    if (noise_) noise_->Resume();
}

void TSimpleComObject::PauseNoise() {
    std::lock_guard guard(noiseLock_);
    if (noise_) noise_->Pause();
}

int TSimpleComObject::WriteFileCs(const std::string& bytes, const char* failure, bool purgeInput) {
    std::lock_guard guard(lock_);
    return WriteHeld(bytes, failure, purgeInput);
}

int TSimpleComObject::WriteHeld(const std::string& bytes, const char* failure, bool purgeInput) {
    if (!away_) device_->DrainOutput();
    if (clock_.NowUs() < lineFreeAtUs_) clock_.SleepUntilUs(lineFreeAtUs_);
    if (purgeInput && !away_) device_->DiscardInput(kPurgeBytes);
    std::int64_t start = clock_.NowUs();
    lastWriteTick_ = start / 1000;
    int err = away_ ? 0 : device_->Write(bytes.data(), bytes.size());
    if (err) PortFailedCs(FailureText(failure, err));
    lineFreeAtUs_ = start + static_cast<std::int64_t>(bytes.size()) * ByteTime() / 10;
    lastTransmitTime_ = TransmitTime(bytes.size());
    return err;
}

bool TSimpleComObject::ReadByteCs(std::uint8_t& byte, const char* place) {
    std::int64_t start = clock_.NowUs();
    int r = 0;
    bool away;
    {
        std::lock_guard guard(lock_);
        away = away_;
        if (!away) r = device_->ReadByte(byte, kReadBoundMs);
        if (r < 0) PortFailedCs(FailureText((std::string("Read error %d! ") + place).c_str(), -r));
    }
    if (r > 0) return true;
    // A port that is gone or just failed returns at once; keep the pace of
    // the read bound, as a silent line does.
    if (away || r < 0) clock_.SleepUntilUs(start + kReadBoundMs * 1000);
    return false;
}

void TSimpleComObject::AckNak(std::uint8_t code) {
    std::string frame{static_cast<char>(kPreamble), static_cast<char>(code)};
    WriteFileCs(frame, "Write error %d! AckNak");
}

int TSimpleComObject::ReceiveBlock(std::string& data, std::size_t maxLen, std::int64_t startTick,
                                   std::int64_t firstDeadline, int naks, int badResult,
                                   bool acknowledge) {
    data.clear();
    TBlockReceiver rx;
    rx.Start(startTick, firstDeadline);
    for (;;) {
        std::uint8_t byte;
        bool got = ReadByteCs(byte, "GetBlock");
        std::int64_t now = clock_.NowMs();
        if (got && rx.Feed(byte, now) == TBlockReceiver::TOutcome::Block) {
            if (rx.CrcGood()) {
                if (acknowledge) AckNak(kAck);
                data = rx.Text().substr(0, maxLen);
                return lrOk;
            }
            if (naks-- <= 0) return badResult;
            AckNak(kNak);
            rx.Rehunt(lastWriteTick_ + lastTransmitTime_);
            continue;
        }
        if (rx.Check(clock_.NowMs()) == TBlockReceiver::TOutcome::TimedOut)
            return rx.TimeoutResult();
    }
}

int TSimpleComObject::TakeEcr(int ecr, std::string& reply, std::size_t maxLen, bool acknowledge) {
    RequireOpen();
    WriteFileCs(TakeFrame(ecr), "Write error %d! TakeEcr", true);
    // No NAK after a take: a bad reply is reported and the register is passed by.
    const int r = ReceiveBlock(reply, maxLen, lastWriteTick_, lastTransmitTime_ + kTakeReplyMs, 0,
                               lrBadCrc, acknowledge);
    watch_.Taken(r != lrTimeOut, clock_.NowMs());
    return r;
}

int TSimpleComObject::ReceiveFollowing(std::string& reply, std::size_t maxLen) {
    RequireOpen();
    return ReceiveBlock(reply, maxLen, clock_.NowMs(), kTakeReplyMs, 0, lrBadCrc, false);
}

std::size_t TSimpleComObject::LetLineGoQuiet(int quietMs) {
    RequireOpen();
    std::size_t dropped = 0;
    const std::int64_t start = clock_.NowMs();
    std::int64_t lastByte = start;
    for (std::int64_t now = start; now - lastByte < quietMs && now - start < kQuietBoundMs;
         now = clock_.NowMs()) {
        std::uint8_t byte;
        if (ReadByteCs(byte, "LetLineGoQuiet")) {
            ++dropped;
            lastByte = clock_.NowMs();
        }
    }
    return dropped;
}

void TSimpleComObject::AckReply() {
    RequireOpen();
    AckNak(kAck);
}

int TSimpleComObject::GetBlock(std::string& data, std::size_t maxLen, int timeoutMs) {
    RequireOpen();
    return ReceiveBlock(data, maxLen, lastWriteTick_,
                        timeoutMs + static_cast<std::int64_t>(lastTransmitTime_), kRetries, lrNak,
                        true);
}

void TSimpleComObject::FreeEcr() {
    RequireOpen();
    WriteFileCs(FreeFrame(PreambleCount(speedIndex_)), "WriteFileCs error %d! FreeEcr");
}

int TSimpleComObject::SendBlock(const std::string& data) {
    RequireOpen();
    const std::string frame = BlockFrame(data, PreambleCount(speedIndex_));
    int resends = kRetries;
    for (;;) {
        WriteFileCs(frame, "Write error %d! SendBlock");
        const std::int64_t start = lastWriteTick_;
        const std::int64_t deadline = lastTransmitTime_ + kAckWaitMs;
        bool resend = false;
        while (!resend) {
            std::uint8_t byte;
            if (ReadByteCs(byte, "SendBlock")) {
                if (byte == kAck) return lrOk;
                if (byte == kNak) {
                    if (resends-- <= 0) return lrNak;
                    resend = true;
                    continue;
                }
            }
            if (clock_.NowMs() > start + deadline) return lrTimeOut;
        }
    }
}

void TSimpleComObject::WriteNoiseWhenIdle() {
    if (!open_ || away_) return;
    if (clock_.NowMs() - lastWriteTick_ <= lastTransmitTime_ + TNoiseThread::kIdleMs) return;
    std::string noise(2, static_cast<char>(kNoise));
    WriteFileCs(noise, "WriteFileCs error %d! NoiseThread");
}

#include "tillserver/SimpleComObject.h"

#include "common/LogFile.h"
#include "tillserver/BlockReceiver.h"
#include "tillserver/ProtConst.h"

#include <chrono>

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

void TNoiseThread::Execute() {
    std::unique_lock guard(lock_);
    while (!terminated_) {
        if (paused_) {
            wake_.wait(guard, [this] { return terminated_ || !paused_; });
            continue;
        }
        guard.unlock();
        com_.WriteNoiseWhenIdle();
        guard.lock();
        wake_.wait_for(guard, std::chrono::milliseconds(kSleepMs),
                       [this] { return terminated_ || paused_; });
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

void TSimpleComObject::Open() {
    if (open_) throw ECommError(PortMessage("Port %s already taken!"));
    if (device_->Open(SerialDevicePath(PortName())) != 0)
        throw ECommError(PortMessage("Unable to open port %s!"));
    open_ = true;
    Configure();
    // The 10 ms read bound is ReadByte's; the driver's queues need no setting.
    std::lock_guard guard(noiseLock_);
    noise_ = std::make_unique<TNoiseThread>(*this);
}

void TSimpleComObject::Configure() {
    if (!open_) return;
    int err;
    {
        std::lock_guard guard(lock_);
        err = device_->Configure(Speed());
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

int TSimpleComObject::WriteFileCs(const std::string& bytes, bool purgeInput) {
    std::lock_guard guard(lock_);
    device_->DrainOutput();
    if (clock_.NowUs() < lineFreeAtUs_) clock_.SleepUntilUs(lineFreeAtUs_);
    if (purgeInput) device_->DiscardInput(kPurgeBytes);
    std::int64_t start = clock_.NowUs();
    lastWriteTick_ = start / 1000;
    int err = device_->Write(bytes.data(), bytes.size());
    lineFreeAtUs_ = start + static_cast<std::int64_t>(bytes.size()) * ByteTime() / 10;
    lastTransmitTime_ = TransmitTime(bytes.size());
    return err;
}

bool TSimpleComObject::ReadByteCs(std::uint8_t& byte, const char* place) {
    std::int64_t start = clock_.NowUs();
    int r;
    {
        std::lock_guard guard(lock_);
        r = device_->ReadByte(byte, kReadBoundMs);
    }
    if (r >= 0) return r == 1;
    WriteLog("Read error " + std::to_string(-r) + "! " + place);
    // A failing read returns at once; keep the pace of the read bound.
    clock_.SleepUntilUs(start + kReadBoundMs * 1000);
    return false;
}

void TSimpleComObject::AckNak(std::uint8_t code) {
    std::string frame{static_cast<char>(kPreamble), static_cast<char>(code)};
    if (int err = WriteFileCs(frame)) WriteLog("Write error " + std::to_string(err) + "! AckNak");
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
    if (int err = WriteFileCs(TakeFrame(ecr), true))
        WriteLog("Write error " + std::to_string(err) + "! TakeEcr");
    // No NAK after a take: a bad reply is reported and the register is passed by.
    return ReceiveBlock(reply, maxLen, lastWriteTick_, lastTransmitTime_ + kTakeReplyMs, 0,
                        lrBadCrc, acknowledge);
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
    if (int err = WriteFileCs(FreeFrame(PreambleCount(speedIndex_))))
        WriteLog("WriteFileCs error " + std::to_string(err) + "! FreeEcr");
}

int TSimpleComObject::SendBlock(const std::string& data) {
    RequireOpen();
    const std::string frame = BlockFrame(data, PreambleCount(speedIndex_));
    int resends = kRetries;
    for (;;) {
        if (int err = WriteFileCs(frame))
            WriteLog("Write error " + std::to_string(err) + "! SendBlock");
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
    if (!open_) return;
    if (clock_.NowMs() - lastWriteTick_ <= lastTransmitTime_ + TNoiseThread::kIdleMs) return;
    std::string noise(2, static_cast<char>(kNoise));
    if (int err = WriteFileCs(noise))
        WriteLog("WriteFileCs error " + std::to_string(err) + "! NoiseThread");
}

#include "tests/support/FakeSerialDevice.h"

#include <algorithm>
#include <cerrno>

void TFakeSerialDevice::Arrive(const std::string& bytes, std::int64_t afterMs,
                               std::int64_t byteGapMs) {
    std::int64_t at = clock_.NowUs() + afterMs * 1000;
    for (char c : bytes) {
        incoming_.push_back({at, static_cast<std::uint8_t>(c)});
        at += byteGapMs * 1000;
    }
    std::stable_sort(incoming_.begin(), incoming_.end(),
                     [](const TArrival& a, const TArrival& b) { return a.AtUs < b.AtUs; });
}

std::string TFakeSerialDevice::AllWritten() const {
    std::string all;
    for (const auto& w : writes_)
        all += w.Bytes;
    return all;
}

int TFakeSerialDevice::Open(const std::string& path) {
    if (open_) return EBUSY;
    if (OpenError) return OpenError;
    OpenedPath = path;
    open_ = true;
    return 0;
}

int TFakeSerialDevice::Configure(std::uint32_t baud) {
    Baud = baud;
    return ConfigureError;
}

int TFakeSerialDevice::Write(const void* data, std::size_t size) {
    std::string bytes(static_cast<const char*>(data), size);
    if (WriteError) return WriteError;
    writes_.push_back({clock_.NowUs(), bytes});
    if (responder_) responder_(*this, bytes);
    return 0;
}

int TFakeSerialDevice::ReadByte(std::uint8_t& byte, int timeoutMs) {
    if (failReads_ > 0) {
        --failReads_;
        return -readErr_;
    }
    const std::int64_t limit = clock_.NowUs() + timeoutMs * 1000;
    if (!incoming_.empty() && incoming_.front().AtUs <= limit) {
        clock_.SleepUntilUs(incoming_.front().AtUs);
        byte = incoming_.front().Byte;
        lastArrivalUs_ = incoming_.front().AtUs;
        incoming_.pop_front();
        return 1;
    }
    clock_.SleepUntilUs(limit);
    return 0;
}

std::size_t TFakeSerialDevice::DiscardInput(std::size_t maxBytes) {
    std::size_t n = 0;
    while (n < maxBytes && !incoming_.empty() && incoming_.front().AtUs <= clock_.NowUs()) {
        incoming_.pop_front();
        ++n;
    }
    return n;
}

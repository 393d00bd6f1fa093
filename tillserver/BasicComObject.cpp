#include "tillserver/BasicComObject.h"

void TBasicCommunicationObject::SetSpeed(std::uint32_t baud) {
    speed_ = baud;
    byteTime_ = baud == 0 ? 0 : 100000000 / baud;
    Configure();
}

std::uint32_t TBasicCommunicationObject::TransmitTime(std::size_t n) const {
    std::uint64_t tenthsOfUs = static_cast<std::uint64_t>(n) * byteTime_;
    return static_cast<std::uint32_t>((tenthsOfUs + 9999) / 10000);
}

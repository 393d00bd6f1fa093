#include "accountingfeed/EcrMask.h"

bool EcrInMask(std::uint16_t mask, int ecr) {
    return ecr >= 1 && ecr <= 16 && TestBit(mask, ecr - 1);
}

std::string EcrMaskToText(std::uint16_t mask) {
    std::string text;
    for (int n = NextEcrInMask(mask, 0); n != 0; n = NextEcrInMask(mask, n)) {
        if (!text.empty()) text += ',';
        text += std::to_string(n);
    }
    return text;
}

int NextEcrInMask(std::uint16_t mask, int n) {
    for (int e = n < 0 ? 1 : n + 1; e <= 16; ++e)
        if (EcrInMask(mask, e)) return e;
    return 0;
}

std::string PadNumber(std::int64_t value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width)
        text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
    return text;
}

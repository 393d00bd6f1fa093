#include "tillserver/ProtConst.h"

#include <algorithm>

std::string LineResultText(int code) {
    switch (code) {
    case lrOk:
        return "OK";
    case lrNak:
        return "NAK";
    case lrDiff:
        return "DIFF";
    case lrTimeOut:
        return "TimeOut";
    case lrByteTimeOut:
        return "Byte TimeOut";
    case lrBadCrc:
        return "Bad CRC";
    case lrNoResult:
        return "No result";
    default:
        return "Unknown error: " + std::to_string(code);
    }
}

int SpeedIndexOf(std::uint32_t baud) {
    for (std::size_t i = 0; i < kSpeedTable.size(); ++i)
        if (kSpeedTable[i].Baud == baud) return static_cast<int>(i);
    return -1;
}

int PreambleCount(int speedIndex) {
    if (speedIndex >= 0 && speedIndex < static_cast<int>(kSpeedTable.size()))
        return kSpeedTable[static_cast<std::size_t>(speedIndex)].Preamble;
    int longest = 0;
    for (const auto& row : kSpeedTable)
        longest = std::max(longest, row.Preamble);
    return longest;
}

std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        bool top = crc & 0x8000;
        crc = static_cast<std::uint16_t>((crc << 1) | ((byte >> bit) & 1));
        if (top) crc ^= 0x8001;
    }
    return crc;
}

std::uint16_t BlockCrc(std::string_view text) {
    std::uint16_t crc = 0;
    for (char c : text)
        crc = CrcStep(crc, static_cast<std::uint8_t>(c));
    crc = CrcStep(crc, 0);
    return CrcStep(crc, 0);
}

std::string TakeFrame(int ecr) {
    std::string frame(2, static_cast<char>(kTake));
    frame += static_cast<char>('0' + ecr / 10 % 10);
    frame += static_cast<char>('0' + ecr % 10);
    return frame;
}

std::string FreeFrame(int preamble) {
    std::string pad(static_cast<std::size_t>(preamble), static_cast<char>(kPreamble));
    return pad + std::string(3, static_cast<char>(kFree)) + pad;
}

std::string BlockFrame(std::string_view data, int preamble) {
    std::string frame(static_cast<std::size_t>(preamble), static_cast<char>(kPreamble));
    frame += static_cast<char>(kLF);
    std::string text(data);
    text += static_cast<char>(kCR);
    std::uint16_t crc = BlockCrc(text);
    frame += text;
    frame += static_cast<char>(crc >> 8);
    frame += static_cast<char>(crc & 0xFF);
    return frame;
}

// The register line's constants: the line result codes with their log texts,
// the bytes and frames on the line, the speed table with its preamble counts
// and the block CRC. Shared by the server's serial side and the register
// simulator, so both speak from one definition.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Results of TakeEcr, SendBlock and GetBlock.
enum : int {
    lrNoResult = -1,
    lrOk = 0,
    lrNak = 1,         // refused too often, or still bad after all our NAKs
    lrDiff = 2,        // returned by no operation
    lrTimeOut = 3,     // nothing came in time
    lrByteTimeOut = 4, // a block began, a later byte did not come in time
    lrBadCrc = 5,      // a take reply failed its CRC
};

// "OK", "NAK", ... ; "Unknown error: " + number for any other code.
std::string LineResultText(int code);

// Bytes on the line.
inline constexpr std::uint8_t kLF = 0x0A;       // starts a block
inline constexpr std::uint8_t kCR = 0x0D;       // ends its data
inline constexpr std::uint8_t kTake = 0x11;     // take frame, twice
inline constexpr std::uint8_t kFree = 0x13;     // free frame, three times
inline constexpr std::uint8_t kPreamble = 0xFF; // preamble, and prefix of the server's ACK/NAK
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kNoise = 0xFE; // idle filler

// Line speeds with the number of 0xFF bytes sent before a block and around
// a free frame (the counts are not monotonic).
struct TSpeedRow {
    std::uint32_t Baud;
    int Preamble;
};
inline constexpr std::array<TSpeedRow, 8> kSpeedTable{{
    {1200, 1},
    {2400, 2},
    {4800, 4},
    {9600, 9},
    {14400, 4},
    {19200, 7},
    {28800, 9},
    {38400, 15},
}};

// The row of the speed table for a baud rate, -1 when there is none.
int SpeedIndexOf(std::uint32_t baud);
// The preamble count of a row; a speed outside the table gets the longest
// preamble of the table, the safest for receivers to lock on to.
int PreambleCount(int speedIndex);

// One step of the CRC-16 with polynomial 0x8001 (x^16 + x^15 + 1), most
// significant bit first, initial value 0, in its augmented form: a receiver
// that feeds data, CR and both CRC bytes ends at 0 for a good block.
std::uint16_t CrcStep(std::uint16_t crc, std::uint8_t byte);
// The CRC a sender appends to a block text (data and CR): the text, then two
// zero bytes. 0 for an empty text; 0xA829 for "123456789".
std::uint16_t BlockCrc(std::string_view text);

// 0x11 0x11 and the number as two ASCII digits ("01".."99").
std::string TakeFrame(int ecr);
// preamble x 0xFF, 0x13 0x13 0x13, preamble x 0xFF.
std::string FreeFrame(int preamble);
// preamble x 0xFF, LF, data, CR, CRC high, CRC low.
std::string BlockFrame(std::string_view data, int preamble);

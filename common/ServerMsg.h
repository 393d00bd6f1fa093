// The ECR-server message: five header bytes (Set, Cop, NameLen, Ecr, Err), a
// binary Name part of NameLen bytes and Buff, a Windows-1251 text of
// ';'-terminated fields, at most 255 bytes in all. On the wire each message
// travels as one frame: a length byte and the message. The meaning of the
// header values is in common/ServerProtocol.h; the field routines GetField,
// CutField and InsertField are in common/MerovoMsg.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The largest message: what one length byte can count.
inline constexpr std::size_t kMaxMsgSize = 255;
inline constexpr std::size_t kMsgHeaderSize = 5;

struct TServerMsg {
    std::uint8_t Set = 0;
    std::uint8_t Cop = 0;
    std::uint8_t NameLen = 0; // Name.size() once unpacked
    std::uint8_t Ecr = 0;
    std::uint8_t Err = 0;
    std::string Name; // empty, or a DocBlock
    std::string Buff;
    bool operator==(const TServerMsg&) const = default;
};

// Builds the message: the header (NameLen = the Name bytes kept), Name, then
// Buff. When it would pass 255 bytes the end is cut off (Buff first, then
// Name) and the result is false, so that the caller can refuse the message
// instead of sending a cut one.
[[nodiscard]] bool PackMsg(std::string& msg, std::uint8_t set, std::uint8_t cop, std::uint8_t ecr,
                           std::uint8_t err, const std::string& name, const std::string& buff);
[[nodiscard]] bool PackMsg(std::string& msg, const TServerMsg& m);

// Splits a message. A message shorter than its header, or whose NameLen runs
// past its end, or longer than 255 bytes, is malformed: the result is false,
// `m` is left as it was and a log line names the dropped bytes.
[[nodiscard]] bool UnpackMsg(const std::string& msg, TServerMsg& m);
// The same without the log line, for a receiver that logs it itself (the
// server, which limits the lines a client can provoke); MalformedMsgText is
// the line.
[[nodiscard]] bool TryUnpackMsg(const std::string& msg, TServerMsg& m);
std::string MalformedMsgText(const std::string& msg);

// A frame of the message: its length byte in front. The message must be at
// most 255 bytes (the senders check and refuse longer ones).
std::string FrameOf(const std::string& msg);

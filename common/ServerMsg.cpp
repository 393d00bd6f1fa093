#include "common/ServerMsg.h"

#include "common/LogFile.h"

#include <algorithm>

namespace {

// The bytes of a message as two hex digits each, for the log.
std::string HexBytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (unsigned char c : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

} // namespace

bool PackMsg(std::string& msg, std::uint8_t set, std::uint8_t cop, std::uint8_t ecr,
             std::uint8_t err, const std::string& name, const std::string& buff) {
    constexpr std::size_t room = kMaxMsgSize - kMsgHeaderSize;
    std::size_t nameKept = std::min(name.size(), room);
    std::size_t buffKept = std::min(buff.size(), room - nameKept);
    msg.clear();
    msg.reserve(kMsgHeaderSize + nameKept + buffKept);
    msg += static_cast<char>(set);
    msg += static_cast<char>(cop);
    msg += static_cast<char>(nameKept);
    msg += static_cast<char>(ecr);
    msg += static_cast<char>(err);
    msg.append(name, 0, nameKept);
    msg.append(buff, 0, buffKept);
    return nameKept == name.size() && buffKept == buff.size();
}

bool PackMsg(std::string& msg, const TServerMsg& m) {
    return PackMsg(msg, m.Set, m.Cop, m.Ecr, m.Err, m.Name, m.Buff);
}

bool TryUnpackMsg(const std::string& msg, TServerMsg& m) {
    std::size_t nameLen = msg.size() >= kMsgHeaderSize ? static_cast<unsigned char>(msg[2]) : 0;
    if (msg.size() < kMsgHeaderSize || msg.size() > kMaxMsgSize ||
        kMsgHeaderSize + nameLen > msg.size())
        return false;
    m.Set = static_cast<std::uint8_t>(msg[0]);
    m.Cop = static_cast<std::uint8_t>(msg[1]);
    m.NameLen = static_cast<std::uint8_t>(nameLen);
    m.Ecr = static_cast<std::uint8_t>(msg[3]);
    m.Err = static_cast<std::uint8_t>(msg[4]);
    m.Name = msg.substr(kMsgHeaderSize, nameLen);
    m.Buff = msg.substr(kMsgHeaderSize + nameLen);
    return true;
}

std::string MalformedMsgText(const std::string& msg) {
    return "Malformed message dropped (" + std::to_string(msg.size()) + " bytes): " + HexBytes(msg);
}

bool UnpackMsg(const std::string& msg, TServerMsg& m) {
    if (TryUnpackMsg(msg, m)) return true;
    WriteLog(MalformedMsgText(msg));
    return false;
}

std::string FrameOf(const std::string& msg) {
    std::string frame;
    frame.reserve(msg.size() + 1);
    frame += static_cast<char>(static_cast<unsigned char>(msg.size()));
    frame += msg;
    return frame;
}

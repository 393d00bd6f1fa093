#include "common/ServerProtocol.h"

#include "common/MerovoMsg.h"
#include "platform/NumText.h"

#include <algorithm>
#include <iterator>

namespace {

// Result code texts as the clients show and log them.
const char* const kErrorTexts[] = {
    "No error",
    "Wrong mode",
    "SET is taken by other client",
    "ECR is busy (has pending command)",
    "SET is not yours",
    "Syntax error in command",
    "Answer from application come too late",
    "No requset",
    "Wrong SET password",
    "Overrun",
    "TimeOut - communication erorr",
    "TimeOut (TIMER)",
    "ECR in seans",
    "ECR reports \"Error\" in command",
    "Unknown command",
    "No ACK or NAK",
    "No BEG after NAK",
    "Bad line - communication erorr",
    "Buffer overflow",
    "Unknown SET",
    "Wrong ECR number",
    "Invalid byte - communication erorr",
    "Command to ECR is not executed",
};
static_assert(std::size(kErrorTexts) == ERR_NOT_EXECUTED + 1);

void PutInt32(std::string& out, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((u >> (8 * i)) & 0xFF);
}

std::int32_t GetInt32(const std::string& in, std::size_t at) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i)
        u |= std::uint32_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return static_cast<std::int32_t>(u);
}

} // namespace

std::string SrvErrorText(int code) {
    if (code >= 0 && code < static_cast<int>(std::size(kErrorTexts))) return kErrorTexts[code];
    return "Unknown error\r\ncode:" + std::to_string(code);
}

std::string PackDocBlock(const TDocBlock& block) {
    std::string out;
    out.reserve(kDocBlockSize);
    PutInt32(out, block.DocSrvID);
    PutInt32(out, block.DocLine);
    PutInt32(out, block.EcrSerial);
    out += static_cast<char>(block.BlockNo);
    return out;
}

std::optional<TDocBlock> DocBlockOf(const TServerMsg& msg) {
    if (msg.Name.size() != kDocBlockSize) return std::nullopt;
    TDocBlock block;
    block.DocSrvID = GetInt32(msg.Name, 0);
    block.DocLine = GetInt32(msg.Name, 4);
    block.EcrSerial = GetInt32(msg.Name, 8);
    block.BlockNo = static_cast<std::uint8_t>(msg.Name[12]);
    return block;
}

std::optional<TRecordNumbers> RecordNumbersOf(const std::string& text) {
    const int fields = static_cast<int>(std::count(text.begin(), text.end(), ';'));
    if (fields < 2) return std::nullopt;
    return TRecordNumbers{StrToIntDef(GetField(text, fields), 0), StrToIntDef(GetField(text, fields - 1), 0)};
}

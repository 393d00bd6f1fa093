// A client's byte stream: cut into frames by TFrameReader in pieces whose
// size the input chooses, each message split by the codec and packed again;
// and the whole rest taken as one message.
#include "common/ServerMsg.h"
#include "common/SockCmps.h"
#include "fuzz/FuzzSupport.h"

#include <algorithm>
#include <vector>

namespace {

// The frames of a stream as the format defines them: empty ones skipped, an
// incomplete one at the end left out.
std::vector<std::string> FramesOf(std::string_view stream) {
    std::vector<std::string> frames;
    while (!stream.empty()) {
        std::size_t n = static_cast<unsigned char>(stream[0]);
        if (stream.size() < 1 + n) break;
        if (n > 0) frames.emplace_back(stream.substr(1, n));
        stream.remove_prefix(1 + n);
    }
    return frames;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    const std::size_t piece = 1 + in.Byte() % 97;
    const std::string stream = in.Rest();

    TFrameReader reader;
    std::vector<std::string> got;
    std::string msg;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        const std::size_t n = std::min(piece, stream.size() - at);
        std::size_t used = 0;
        while (used < n) {
            std::size_t took = reader.Feed(stream.data() + at + used, n - used);
            FUZZ_CHECK(took > 0 || reader.MessageReady());
            used += took;
            if (!reader.MessageReady()) continue;
            reader.TakeMessage(msg);
            FUZZ_CHECK(!msg.empty() && msg.size() <= kMaxMsgSize);
            got.push_back(msg);
        }
    }
    FUZZ_CHECK(got == FramesOf(stream));

    TSendBuffer out;
    std::string framed;
    for (const std::string& m : got) {
        TServerMsg unpacked;
        if (TryUnpackMsg(m, unpacked)) {
            std::string again;
            FUZZ_CHECK(PackMsg(again, unpacked));
            FUZZ_CHECK(again == m);
            FUZZ_CHECK(unpacked.Name.size() == unpacked.NameLen);
        } else {
            FUZZ_CHECK(!MalformedMsgText(m).empty());
        }
        out.AppendFrame(m);
        framed += FrameOf(m);
    }
    FUZZ_CHECK(out.Size() == framed.size());

    // The stream as one message, whatever its length.
    TServerMsg whole;
    whole.Buff = "untouched";
    if (!TryUnpackMsg(stream, whole)) FUZZ_CHECK(whole.Buff == "untouched");
    return 0;
}

// What a register sends on the line: bytes fed to the block receiver at
// times the input sets, and a line object taking, sending and receiving
// blocks over a scripted line on a fake clock. Every exchange must end, and
// within the time its deadlines allow, however the bytes stream.
#include "fuzz/FuzzSupport.h"
#include "tests/support/FakeSerialDevice.h"
#include "tillserver/BlockReceiver.h"
#include "tillserver/ProtConst.h"
#include "tillserver/SimpleComObject.h"

#include <memory>

namespace {

void FeedReceiver(TFuzzInput& in) {
    TBlockReceiver rx;
    std::int64_t now = 0;
    rx.Start(now, in.Byte());
    while (!in.Empty()) {
        std::uint8_t b = in.Byte();
        if (b == 0xF0) { // a pause on the line
            now += in.Byte();
            if (rx.Check(now) == TBlockReceiver::TOutcome::TimedOut) {
                int result = rx.TimeoutResult();
                FUZZ_CHECK(result == lrTimeOut || result == lrByteTimeOut);
                rx.Start(now, 59);
            }
            continue;
        }
        ++now;
        auto outcome = rx.Feed(b, now);
        FUZZ_CHECK(rx.Text().size() <= TBlockReceiver::kMaxText);
        FUZZ_CHECK(rx.Text().find_first_of("\n\r") == std::string::npos);
        if (outcome == TBlockReceiver::TOutcome::Block) {
            rx.Rehunt(now);
        } else if (outcome == TBlockReceiver::TOutcome::TimedOut) {
            rx.Start(now, 59);
        }
    }
}

// One exchange of the polling thread with the bytes arriving a millisecond
// apart after the server's write.
void RunLine(TFuzzInput& in) {
    const std::uint8_t op = in.Byte();
    const std::string reply = in.Rest();
    bool replied = false; // before the line object: its Close still writes
    TFakeClock clock;
    auto device = std::make_unique<TFakeSerialDevice>(clock);
    TFakeSerialDevice& line = *device;
    TSimpleComObject com(std::move(device), clock);
    com.SetPortName("/dev/fuzz");
    com.SetSpeed(9600);
    com.Open();
    line.SetResponder([&](TFakeSerialDevice& l, const std::string&) {
        if (!replied) l.Arrive(reply, 1, 1);
        replied = true; // the register says it once, whatever it is sent
    });
    const std::int64_t start = clock.NowMs();
    std::string data = "old";
    int result = -1;
    switch (op % 3) {
    case 0: result = com.TakeEcr(1 + op % 99, data, 255); break;
    case 1:
        com.FreeEcr();
        result = com.GetBlock(data, 255, 300);
        break;
    default: result = com.SendBlock("ANSWER;1;"); break;
    }
    const std::int64_t took = clock.NowMs() - start;
    FUZZ_CHECK(result == lrOk || result == lrNak || result == lrTimeOut || result == lrByteTimeOut ||
               result == lrBadCrc);
    FUZZ_CHECK(data.size() <= 255);
    FUZZ_CHECK(result == lrOk || data.empty() || op % 3 == 2);
    // Nine attempts at most, each ended by the block cap or a deadline: a
    // line that streams without end cannot hold the exchange for longer.
    const std::int64_t attempt = static_cast<std::int64_t>(TBlockReceiver::kMaxText) + 8 + 400;
    FUZZ_CHECK(took <= 9 * attempt + 300);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    if (in.Byte() & 1) {
        FeedReceiver(in);
    } else {
        RunLine(in);
    }
    return 0;
}

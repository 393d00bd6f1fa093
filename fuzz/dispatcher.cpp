// The dispatcher under a script of events from the input: messages of eight
// clients (taking and freeing sets, commands, answers), clients leaving, and
// what the registers send through the polling thread's callbacks. Nothing
// may crash or go undefined, and once every client has left no set is held.
#include "fuzz/FuzzSupport.h"
#include "tillserver/NewSrvProcs.h"
#include "tillserver/PolObj.h"
#include "tillserver/SockServer.h"
#include "tillserver/SrvSettings.h"

#include <mutex>

namespace {

constexpr int kClients = 8;

struct TWorld {
    TSockServer Server; // not listening: every reply goes nowhere
    TPolThread Poll;    // not started: the callbacks are driven by the script
    TSrvSettingsRecord Record = DefaultSrvSettings();
    std::mutex Lock;
    TDispatcher Dispatcher{Server, Poll, Record, Lock, "v1.0.8.1", [] {}};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    TWorld w;
    TDispatcher& d = w.Dispatcher;
    while (!in.Empty()) {
        const std::uint8_t op = in.Byte();
        const auto client = static_cast<std::uint16_t>(1 + in.Byte() % kClients);
        const int ecr = 1 + in.Byte() % 99; // the polling thread reports registers 1..99 only
        const int err = in.Byte() % 8;
        switch (op % 10) {
        case 0:
        case 1:
        case 2: d.Dispatch(client, in.Counted()); break;
        case 3: d.ClientGone(client); break;
        case 4: d.OnRequest(ecr, err, in.Counted()); break;
        case 5: d.OnAnswerTimeout(ecr); break;
        case 6: d.OnAnswerSent(ecr, err); break;
        case 7: d.OnInLinePoll(ecr, err, in.Counted()); break;
        case 8: d.OnCommandSent(ecr, err); break;
        default: d.OnCommandReply(ecr, err, in.Counted()); break;
        }
        if (op >= 250) d.Status(true);
    }
    for (std::uint16_t c = 1; c <= kClients; ++c) d.ClientGone(c);
    TServerStatus status = d.Status();
    for (const TEcrStatus& e : status.Ecrs)
        for (std::uint16_t holder : e.Holders) FUZZ_CHECK(holder == 0);
    return 0;
}

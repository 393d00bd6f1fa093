// A department printer of orderprinter under the server's replies: the
// input makes a queue of tickets (line widths, lines per ticket, double
// width) and the server's buffer room, then a stream of frames that the
// printer reads as replies of set 13. What must hold for every input: every
// message is built from the queue in order (no line lost, none twice but
// for a resend of the same message), a text message has exactly five
// fields and no more than the room allows beyond its first line, a ticket
// ends only on its own total and only once, and a reply that answers no
// record out changes nothing.
#include "common/MerovoMsg.h"
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "fuzz/FuzzSupport.h"
#include "orderprinter/DeptPrinter.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TFuzzInput in(data, size);
    const std::size_t maxBuff = in.Byte() & 1 ? kMaxBuffTillServer : kMaxBuffUnknown;
    const int tickets = 1 + in.Byte() % 4;
    std::vector<std::string> records; // as queued
    for (int t = 0; t < tickets; ++t) {
        const int lines = 1 + in.Byte() % 12;
        for (int l = 0; l < lines; ++l) {
            const std::size_t width = 1 + in.Byte() % 40;
            std::string text(width, static_cast<char>('a' + (l % 26)));
            if (in.Byte() & 1) text = DoubleWidth(text.substr(0, (width + 1) / 2));
            records.push_back("P;" + text + ";");
        }
        records.push_back("T;" + std::to_string(1000 + t) + ";");
    }

    TDeptPrinter p(3);
    p.Busy = true;
    p.Queue.assign(records.begin(), records.end());
    std::size_t next = 0;               // the first record not sent yet
    int ended = 0;                      // tickets ended
    std::size_t outFrom = 0, outTo = 0; // the records of the message out

    auto takeNext = [&] {
        const std::optional<TPrnMessage> m = p.TakeNext(maxBuff);
        if (!m) {
            FUZZ_CHECK(next == records.size());
            FUZZ_CHECK(!p.Sending);
            return;
        }
        FUZZ_CHECK(p.Sending);
        FUZZ_CHECK(next < records.size());
        outFrom = next;
        if (m->Cop == COP_FP_TOTAL) {
            FUZZ_CHECK(records[next][0] == 'T');
            FUZZ_CHECK(m->Buff.empty());
            FUZZ_CHECK(p.CurrentDUID == std::stoi(GetField(records[next].substr(2), 1)));
            outTo = ++next;
            return;
        }
        FUZZ_CHECK(m->Cop == COP_FP_TEXT);
        std::string joined;
        int lines = 0;
        while (next < records.size() && records[next][0] == 'P' && lines < kLinesPerText &&
               (lines == 0 || joined.size() + records[next].size() - 2 <= maxBuff)) {
            joined += records[next].substr(2);
            ++next;
            ++lines;
        }
        outTo = next;
        FUZZ_CHECK(lines >= 1);
        FUZZ_CHECK(m->Buff ==
                   joined + std::string(static_cast<std::size_t>(kLinesPerText - lines), ';'));
        FUZZ_CHECK(std::count(m->Buff.begin(), m->Buff.end(), ';') == kLinesPerText);
        FUZZ_CHECK(lines == 1 || joined.size() <= maxBuff);
    };
    takeNext();

    for (int step = 0; step < 400 && !in.Empty(); ++step) {
        TServerMsg m;
        if (!TryUnpackMsg(in.Counted(), m)) continue;
        const bool wasSending = p.Sending;
        const std::optional<TPrnMessage> last = p.LastMessage;
        const std::size_t queued = p.Queue.size();
        const TReplyOutcome outcome = p.OnReply(m);
        switch (outcome.Action) {
        case TReplyAction::None:
            FUZZ_CHECK(p.Queue.size() == queued);
            FUZZ_CHECK(p.Sending == wasSending);
            break;
        case TReplyAction::Resend:
            FUZZ_CHECK(wasSending && last && p.LastMessage == last);
            FUZZ_CHECK(m.Cop == last->Cop);
            break;
        case TReplyAction::TicketEnd:
            FUZZ_CHECK(wasSending && last && last->Cop == COP_FP_TOTAL && m.Cop == COP_FP_TOTAL);
            FUZZ_CHECK(outTo == outFrom + 1 && records[outFrom][0] == 'T');
            FUZZ_CHECK(!p.Busy);
            ++ended;
            p.Busy = true; // the next ticket
            takeNext();
            break;
        case TReplyAction::Next:
            FUZZ_CHECK(wasSending && last && last->Cop == COP_FP_TEXT && m.Cop == COP_FP_TEXT);
            takeNext();
            break;
        }
        FUZZ_CHECK(ended <= tickets);
    }
    return 0;
}

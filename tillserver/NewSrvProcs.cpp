#include "tillserver/NewSrvProcs.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/NumText.h"
#include "tillserver/PolObj.h"
#include "tillserver/SockServer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>

namespace {

// Request texts are edited without the 255-byte cap of InsertField: the one
// check of the length is made when the message is packed.
constexpr std::size_t kUncapped = std::numeric_limits<std::size_t>::max();

// The Name part of set-13 results.
constexpr std::size_t kResultOverhead = kMsgHeaderSize;
constexpr std::size_t kPrinterResultOverhead = kMsgHeaderSize + kDocBlockSize;

void InsertAt(std::string& text, const std::string& value, int n) {
    (void)InsertField(text, value, n, kUncapped);
}

void Append(std::string& text, std::int64_t value) {
    text += std::to_string(value);
    text += ';';
}

// Cuts field n, changes it and inserts it back at the same place.
template <typename F> void EditField(std::string& text, int n, F change) {
    std::string value = CutField(text, n);
    InsertAt(text, change(value), n);
}

std::string ZeroWhenEmpty(const std::string& value) {
    return value.empty() ? "0" : value;
}

// A field of a close record counts as set when it is neither empty nor "0".
bool FieldSet(const std::string& value) {
    return !value.empty() && value != "0";
}

std::int32_t Int32Or0(const std::string& text) {
    std::int64_t v;
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<std::int32_t>::min() ||
        v > std::numeric_limits<std::int32_t>::max())
        return 0;
    return static_cast<std::int32_t>(v);
}

// A serial as a reply tells it and one kept: the same register's when they
// are equal or, the six characters of an InLine reply, the first of the
// other's.
bool SameSerial(const std::string& told, std::int32_t kept) {
    const std::string known = std::to_string(kept);
    if (told == known) return true;
    const auto& shorter = told.size() < known.size() ? told : known;
    const auto& longer = told.size() < known.size() ? known : told;
    return shorter.size() >= 6 && longer.compare(0, shorter.size(), shorter) == 0;
}

// A block counter: 0..255, anything else (no number, out of range) 0.
std::uint8_t ByteOr0(const std::string& text) {
    int v;
    return TryStrToInt(text, v) && v >= 0 && v <= 255 ? static_cast<std::uint8_t>(v) : 0;
}

std::string Hex2(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "%02X", value & 0xFF);
    return text;
}

// A text for the log with its control characters shown as #nn.
std::string Printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20) {
            out += '#';
            out += Hex2(b);
        } else {
            out += c;
        }
    }
    return out;
}

std::string SlotText(int set, int cop, int ecr) {
    return "SET " + std::to_string(set) + " COP " + std::to_string(cop) + " ECR " +
           std::to_string(ecr);
}

// The command queued on a slot, and the printer result stored on it.
void DropQueued(TSetDescr& slot) {
    slot.PendingCop = 0;
    slot.Status = ST_NONE;
    slot.PendingData.clear();
}

void DropStoredResult(TSetDescr& slot) {
    slot.ResultStored = false;
    slot.ResultCop = 0;
    slot.ResultBuff.clear();
    slot.ResultName.clear();
    slot.ResultSentErr = ERR_NONE;
}

// The copy of a card request for the observer of the card set: its PIN
// blanked, as no program needs it there.
std::string WithoutPin(const std::string& msg) {
    TServerMsg m;
    if (!TryUnpackMsg(msg, m) ||
        (m.Cop != COP_PAY_PRE && m.Cop != COP_RPQ && m.Cop != COP_DISCOUNT_PRE && m.Cop != COP_RDQ) ||
        GetField(m.Buff, PayFld::Pin).empty())
        return msg;
    EditField(m.Buff, PayFld::Pin, [](const std::string&) { return std::string(); });
    std::string copy;
    return PackMsg(copy, m) ? copy : msg;
}

template <typename F> void Guarded(const char* place, F body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        WriteLogException(place, e);
    } catch (...) {
        WriteLog(std::string("EXCEPTION in ") + place);
    }
}

} // namespace

// --- Field routines ------------------------------------------------------------

std::string EnsurePoint(const std::string& text, int decimals) {
    if (text.find('.') != std::string::npos) return text;
    std::size_t signs = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    std::string digits = text.substr(signs);
    const auto need = static_cast<std::size_t>(decimals) + 1;
    if (digits.size() < need) digits = std::string(need - digits.size(), '0') + digits;
    const std::size_t point = digits.size() - static_cast<std::size_t>(decimals);
    return text.substr(0, signs) + digits.substr(0, point) + '.' + digits.substr(point);
}

std::string RemovePoint(const std::string& text) {
    std::string out = text;
    auto at = out.find('.');
    if (at != std::string::npos) out.erase(at, 1);
    return out;
}

Currency StrToCurrMon(const std::string& text) {
    if (auto v = Currency::Parse(text, '.')) return *v;
    return StrToCurrLoc(text, '.', Currency());
}

int LineErrToErr(int lineErr) {
    switch (lineErr) {
    case 0:
        return ERR_NONE;
    case 3: // no block in time
    case 4: // a gap inside the block
        return ERR_TIMEOUT;
    default: // refused nine times, or still bad after our NAKs
        return ERR_BAD_LINE;
    }
}

bool IsLineSafeText(const std::string& text) {
    return std::none_of(text.begin(), text.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// --- TDispatcher ---------------------------------------------------------------

void AgeEcrMode(TSrvEcrRow& row) {
    if (row.ModeTimer > 0)
        --row.ModeTimer;
    else
        row.Mode = kModeOff;
}

TDispatcher::TDispatcher(TSockServer& server, TPolThread& poll, TSrvSettingsRecord& record,
                         std::mutex& lock, std::string versionText, TSaveHook save)
    : server_(server), poll_(poll), record_(record), lock_(lock),
      versionText_(std::move(versionText)), save_(std::move(save)) {
    // Known from before the start: as good as seen just now.
    serialSeen_.fill(std::chrono::steady_clock::now());
}

const std::array<std::array<TDispatcher::THandler, kMaxClientCop>, kSetCount>&
TDispatcher::HandlerTable() {
    static const auto table = [] {
        std::array<std::array<THandler, kMaxClientCop>, kSetCount> t{};
        auto at = [&t](int set, int cop) -> THandler& {
            return t[static_cast<std::size_t>(set - 1)][static_cast<std::size_t>(cop - 1)];
        };
        for (int set = 1; set <= kSetCount; ++set) {
            const bool observer = IsObserverSet(set);
            at(set, COP_REQ) = observer ? &TDispatcher::DoReqObserver : &TDispatcher::DoReq;
            at(set, COP_DISC) = observer ? &TDispatcher::DoDiscObserver : &TDispatcher::DoDisc;
        }
        for (int set : {SET_SALES, SET_INLINE, SET_AUTH, SET_ORDER, SET_PRINT}) {
            at(set, COP_RESET) = &TDispatcher::DoReset;
            at(set, COP_STATUS) = &TDispatcher::DoStatus;
        }
        for (int set : {SET_SALES, SET_AUTH, SET_ORDER}) {
            at(set, COP_ANSWER) = &TDispatcher::DoAnswer;
            at(set, COP_NOANSWER) = &TDispatcher::DoNoAnswer;
        }
        for (int set : {SET_SALES, SET_AUTH})
            at(set, COP_DISCOUNT) = &TDispatcher::DoDiscount;
        at(SET_AUTH, COP_REFUSE) = &TDispatcher::DoNoAnswer;
        at(SET_SALES, COP_STAGED) = &TDispatcher::DoStaged;
        for (int cop :
             {COP_INL_R, COP_INL_P, COP_INL_W, COP_INL_T, COP_INL_I, COP_INL_C, COP_INL_Y})
            at(SET_INLINE, cop) = &TDispatcher::DoQueue;
        for (int cop : {COP_FP_SALE, COP_FP_TEXT, COP_FP_TOTAL, COP_FP_PERCENT, COP_FP_I, COP_FP_H,
                        COP_FP_FINISH, COP_FP_N})
            at(SET_PRINT, cop) = &TDispatcher::DoQueue;
        return t;
    }();
    return table;
}

// --- Client side -----------------------------------------------------------------

void TDispatcher::Dispatch(std::uint16_t client, const std::string& frame) {
    Guarded("TDispatcher.Dispatch", [&] {
        TServerMsg msg;
        if (!TryUnpackMsg(frame, msg)) {
            clientLines_.Write(TLogThrottle::Key(client, lnMalformed),
                               "Client " + std::to_string(client) + ": " + MalformedMsgText(frame));
            return;
        }
        std::lock_guard guard(lock_);
        const int set = msg.Set, cop = msg.Cop, ecr = msg.Ecr;
        if (set == SET_SERVER) return DoVersion(client, msg);
        if (!IsEcrSet(set)) return Reply(client, set, cop, ecr, ERR_UNKNOWN_SET);
        if (cop < 1 || cop > kMaxClientCop)
            return Reply(client, set, cop, ecr, ERR_UNKNOWN_COMMAND);
        if (ecr < 1 || ecr > kMaxEcr) return Reply(client, set, cop, ecr, ERR_WRONG_ECR);
        THandler handler =
            HandlerTable()[static_cast<std::size_t>(set - 1)][static_cast<std::size_t>(cop - 1)];
        if (!handler) return ReplyAndCopy(client, set, cop, ecr, ERR_UNKNOWN_COMMAND);
        (this->*handler)(client, set, cop, ecr, msg.Buff);
    });
}

void TDispatcher::DoVersion(std::uint16_t client, const TServerMsg& msg) {
    if (msg.Cop != COP_VERSION) return; // other commands of set 255 get no reply
    Reply(client, SET_SERVER, COP_VERSION, msg.Ecr, ERR_NONE,
          std::string(kServerIdent) + ";" + versionText_ + ";");
}

int TDispatcher::HeldConflict(int set, int ecr) const {
    const TEcr& e = ecrs_[ecr];
    for (int held = 1; held <= kSetCount; ++held)
        if (e.Set(held).Holder != 0 && SetConflicts(set, held)) return held;
    return 0;
}

bool TDispatcher::PasswordMatches(std::uint16_t client, int set, int ecr, const std::string& buff) {
    if (GetField(buff + ";", 1) != record_.SetPassword(set).Get()) return false;
    if (passwordHook_) passwordHook_(client, set, ecr, {});
    return true;
}

void TDispatcher::RefusePassword(std::uint16_t client, int set, int cop, int ecr,
                                 const std::string& buff) {
    const std::string msg = Pack(set, cop, ecr, ERR_WRONG_PASSWORD, {}, buff);
    if (passwordHook_)
        passwordHook_(client, set, ecr, msg);
    else
        SendTo(client, msg);
    CopyToObserver(set, ecr, msg);
}

void TDispatcher::DoReq(std::uint16_t client, int set, int cop, int ecr, const std::string& buff) {
    // The refused service names the holder to its operator: the set held and
    // the holder's address follow the server's name.
    if (int held = HeldConflict(set, ecr); held != 0)
        return ReplyAndCopy(client, set, cop, ecr, ERR_SET_TAKEN,
                            std::string(kServerIdent) + ";" + std::to_string(held) + ";" +
                                server_.PeerAddress(ecrs_[ecr].Set(held).Holder) + ";");
    if (!PasswordMatches(client, set, ecr, buff))
        return RefusePassword(client, set, cop, ecr, kServerIdent);
    TSetDescr& slot = ecrs_[ecr].Set(set);
    ClearSlot(slot);
    slot.Holder = client;
    slot.Grant = ++grants_;
    Subscribe(ecr);
    ReplyAndCopy(client, set, cop, ecr, ERR_NONE, kServerIdent);
    if (set != SET_SALES) return;
    // From now on its records are kept whenever its holder is away, even
    // before it sold anything.
    Guarded("TDispatcher.DoReq", [&] { keep_.MarkPosted(ecr); });
    HandOver(ecr);
}

void TDispatcher::DoReqObserver(std::uint16_t client, int set, int cop, int ecr,
                                const std::string& buff) {
    if (HeldConflict(set, ecr) != 0) return Reply(client, set, cop, ecr, ERR_SET_TAKEN);
    if (!PasswordMatches(client, set, ecr, buff)) return RefusePassword(client, set, cop, ecr, {});
    TSetDescr& slot = ecrs_[ecr].Set(set);
    ClearSlot(slot);
    slot.Holder = client;
    slot.Grant = ++grants_;
    Reply(client, set, cop, ecr, ERR_NONE);
}

void TDispatcher::DoDisc(std::uint16_t client, int set, int cop, int ecr, const std::string&) {
    TSetDescr& slot = ecrs_[ecr].Set(set);
    if (slot.Holder != client) return ReplyAndCopy(client, set, cop, ecr, ERR_SET_NOT_YOURS);
    // A stored printer result stays until the slot is taken again.
    slot.Holder = 0;
    DropQueued(slot);
    Unsubscribe(ecr);
    ReplyAndCopy(client, set, cop, ecr, ERR_NONE);
}

void TDispatcher::DoDiscObserver(std::uint16_t client, int set, int cop, int ecr,
                                 const std::string&) {
    TSetDescr& slot = ecrs_[ecr].Set(set);
    if (slot.Holder != client) return Reply(client, set, cop, ecr, ERR_SET_NOT_YOURS);
    ClearSlot(slot);
    Reply(client, set, cop, ecr, ERR_NONE);
}

void TDispatcher::DoReset(std::uint16_t client, int set, int cop, int ecr, const std::string&) {
    TSetDescr& slot = ecrs_[ecr].Set(set);
    if (slot.Holder != client) return ReplyAndCopy(client, set, cop, ecr, ERR_SET_NOT_YOURS);
    DropQueued(slot);
    DropStoredResult(slot);
    ReplyAndCopy(client, set, cop, ecr, ERR_NONE);
}

void TDispatcher::DoStatus(std::uint16_t client, int set, int cop, int ecr, const std::string&) {
    const TSetDescr& slot = ecrs_[ecr].Set(set);
    if (slot.Holder != client) return ReplyAndCopy(client, set, cop, ecr, ERR_SET_NOT_YOURS);
    ReplyAndCopy(client, set, cop, ecr, slot.Status);
}

void TDispatcher::DoQueue(std::uint16_t client, int set, int cop, int ecr,
                          const std::string& buff) {
    TSetDescr& slot = ecrs_[ecr].Set(set);
    if (slot.Holder != client) return ReplyAndCopy(client, set, cop, ecr, ERR_SET_NOT_YOURS);
    if (slot.PendingCop != 0) return ReplyAndCopy(client, set, cop, ecr, ERR_ECR_BUSY);
    const std::size_t overhead = set == SET_PRINT ? kPrinterResultOverhead : kResultOverhead;
    if (!AcceptLineText(client, set, cop, ecr, buff, overhead)) return;
    slot.PendingCop = static_cast<std::uint8_t>(cop);
    slot.Status = ST_QUEUED;
    slot.PendingData = buff;
}

void TDispatcher::DoAnswer(std::uint16_t client, int set, int cop, int ecr,
                           const std::string& buff) {
    const TSetDescr& slot = ecrs_[ecr].Set(set);
    if (slot.Holder != client) return ReplyAndCopy(client, set, cop, ecr, ERR_SET_NOT_YOURS);
    if (ecr != pendingEcr_ || set != pendingSet_)
        return ReplyAndCopy(client, set, cop, ecr, ERR_ANSWER_LATE);
    if (!AcceptLineText(client, set, cop, ecr, buff, kResultOverhead)) {
        // The register need not wait out the time-out for an answer that
        // will not come.
        poll_.Release();
        ClearPending();
        return;
    }
    // The wait may have ended a moment ago, its time-out callback waiting
    // for this lock: then the answer is too late and the client must know.
    if (!poll_.SetAnswer(buff)) return ReplyAndCopy(client, set, cop, ecr, ERR_ANSWER_LATE);
    ClearPending();
    SetResultContext(set, cop, ecr, {}, buff);
}

void TDispatcher::DoDiscount(std::uint16_t client, int set, int cop, int ecr,
                             const std::string& buff) {
    DoAnswer(client, set, cop, ecr, "C;" + buff);
}

void TDispatcher::DoNoAnswer(std::uint16_t client, int set, int cop, int ecr, const std::string&) {
    const TSetDescr& slot = ecrs_[ecr].Set(set);
    if (slot.Holder != client) return ReplyAndCopy(client, set, cop, ecr, ERR_SET_NOT_YOURS);
    if (ecr != pendingEcr_ || set != pendingSet_ || !poll_.Release())
        return ReplyAndCopy(client, set, cop, ecr, ERR_ANSWER_LATE);
    ClearPending();
    ReplyAndCopy(client, set, cop, ecr, ERR_NONE);
}

void TDispatcher::DoStaged(std::uint16_t client, int set, int cop, int ecr,
                          const std::string& buff) {
    const TSetDescr& slot = ecrs_[ecr].Set(set);
    if (slot.Holder != client) return ReplyAndCopy(client, set, cop, ecr, ERR_SET_NOT_YOURS);
    THandOver& h = handOvers_[ecr];
    // Every record of the ECR that its holder gets while a hand-over runs
    // goes out with it, so each one staged makes room for the next.
    if (keep_.Staged(ecr, Int32Or0(GetField(buff, 1)), Int32Or0(GetField(buff, 2))) &&
        h.Client == client && h.Unconfirmed > 0)
        HandOverStaged(ecr);
    HandOverMore(ecr);
}

void TDispatcher::HandOverStaged(int ecr) {
    THandOver& h = handOvers_[ecr];
    --h.Unconfirmed;
    const auto now = std::chrono::steady_clock::now();
    if (h.LastStaged != std::chrono::steady_clock::time_point{}) {
        // The time between two of them: the holder's work on a record,
        // with whatever else it did meanwhile (other registers' records too).
        const double ms = std::chrono::duration<double, std::milli>(now - h.LastStaged).count();
        h.StagingMs = h.StagingMs == 0 ? ms : h.StagingMs + (ms - h.StagingMs) / 4;
        const double fit = static_cast<double>(kHandOverAhead.count()) / std::max(h.StagingMs, 0.001);
        h.InFlight = static_cast<std::size_t>(
            std::clamp(fit, static_cast<double>(kHandOverLeast), static_cast<double>(kHandOverInFlight)));
    }
    h.LastStaged = now;
}

bool TDispatcher::AcceptLineText(std::uint16_t client, int set, int cop, int ecr,
                                 const std::string& text, std::size_t resultOverhead) {
    if (!IsLineSafeText(text)) {
        clientLines_.Write(TLogThrottle::Key(client, lnControlChar),
                           "Command refused, control character for the line: client " +
                               std::to_string(client) + " " + SlotText(set, cop, ecr) +
                               " Buff:" + Printable(text));
        ReplyAndCopy(client, set, cop, ecr, ERR_SYNTAX);
        return false;
    }
    if (text.size() + resultOverhead > kMaxMsgSize) {
        clientLines_.Write(TLogThrottle::Key(client, lnTooLong),
                           "Command refused, too long for its result: client " +
                               std::to_string(client) + " " + SlotText(set, cop, ecr) +
                               " Buff:" + text);
        ReplyAndCopy(client, set, cop, ecr, ERR_BUFFER_OVERFLOW);
        return false;
    }
    return true;
}

void TDispatcher::ClientGone(std::uint16_t client) {
    clientLines_.FlushConnection(client);
    Guarded("TDispatcher.ClientGone", [&] {
        std::lock_guard guard(lock_);
        for (int ecr = 1; ecr <= kMaxEcr; ++ecr) {
            for (int set = 1; set <= kSetCount; ++set) {
                TSetDescr& slot = ecrs_[ecr].Set(set);
                if (slot.Holder != client) continue;
                ClearSlot(slot);
                if (!IsObserverSet(set)) Unsubscribe(ecr);
            }
        }
        // A request of the client's that waits is left to its time-out.
    });
}

bool TDispatcher::HoldsAnySet(std::uint16_t client) {
    std::lock_guard guard(lock_);
    for (int ecr = 1; ecr <= kMaxEcr; ++ecr)
        for (int set = 1; set <= kSetCount; ++set)
            if (ecrs_[ecr].Set(set).Holder == client) return true;
    return false;
}

// --- Sending -----------------------------------------------------------------------

void TDispatcher::SendTo(std::uint16_t client, const std::string& msg) {
    if (client != 0) server_.SendData(client, msg); // a failure is logged there
}

std::string TDispatcher::Pack(int set, int cop, int ecr, int err, const std::string& name,
                              const std::string& buff, bool* fits) {
    std::string msg;
    const auto s = static_cast<std::uint8_t>(set), c = static_cast<std::uint8_t>(cop),
               e = static_cast<std::uint8_t>(ecr);
    const bool whole = PackMsg(msg, s, c, e, static_cast<std::uint8_t>(err), name, buff);
    if (fits) *fits = whole;
    if (whole) return msg;
    // Card requests carry the card number and the PIN: their text stays out of the log.
    const bool cardData = set == SET_AUTH || set == SET_AUTH_MON;
    WriteLog("Message too long for the client, sent as result 18: " + SlotText(set, cop, ecr) +
             " Err " + std::to_string(err) + " Length " +
             std::to_string(kMsgHeaderSize + name.size() + buff.size()) +
             (cardData ? std::string() : " Buff:" + buff));
    (void)PackMsg(msg, s, c, e, ERR_BUFFER_OVERFLOW, name, {});
    return msg;
}

void TDispatcher::Reply(std::uint16_t client, int set, int cop, int ecr, int err,
                        const std::string& buff) {
    SendTo(client, Pack(set, cop, ecr, err, {}, buff));
}

void TDispatcher::ReplyAndCopy(std::uint16_t client, int set, int cop, int ecr, int err,
                               const std::string& buff) {
    const std::string msg = Pack(set, cop, ecr, err, {}, buff);
    SendTo(client, msg);
    CopyToObserver(set, ecr, msg);
}

void TDispatcher::CopyToObserver(int set, int ecr, const std::string& msg) {
    if (!IsEcrSet(set) || IsObserverSet(set)) return;
    const std::uint16_t observer = ecrs_[ecr].Set(set + 1).Holder;
    if (observer != 0) SendTo(observer, set == SET_AUTH ? WithoutPin(msg) : msg);
}

void TDispatcher::SendToSlot(int set, int ecr, const std::string& msg) {
    SendTo(ecrs_[ecr].Set(set).Holder, msg);
    CopyToObserver(set, ecr, msg);
}

// --- Results, the pending pair, subscriptions ------------------------------------------

void TDispatcher::SetResultContext(int set, int cop, int ecr, const std::string& name,
                                   const std::string& buff) {
    waitRes_ = {};
    waitRes_.Set = static_cast<std::uint8_t>(set);
    waitRes_.Cop = static_cast<std::uint8_t>(cop);
    waitRes_.Ecr = static_cast<std::uint8_t>(ecr);
    waitRes_.Name = name;
    waitRes_.Buff = buff;
    waitRes_.Grant = ecrs_[ecr].Set(set).Grant;
}

void TDispatcher::SendResult(int err) {
    if (waitRes_.Set == 0) return;
    // One outcome, one result: the context is used up.
    const TWaitRes res = std::exchange(waitRes_, TWaitRes{});
    TSetDescr& slot = ecrs_[res.Ecr].Set(res.Set);
    if (slot.Grant != res.Grant) {
        // The set changed hands while the command was out: the result is
        // not the new holder's.
        WriteLog("Result for a released set dropped: " + SlotText(res.Set, res.Cop, res.Ecr) +
                 " Err " + std::to_string(err));
        return;
    }
    int cop = res.Cop;
    if (res.Store) {
        slot.ResultStored = true;
        slot.ResultBuff = res.Buff;
        slot.ResultCop = res.Cop;
        slot.ResultName = res.Name;
        slot.ResultSentErr = static_cast<std::uint8_t>(err);
        cop = res.NotifyCop;
    }
    DropQueued(slot);
    SendToSlot(res.Set, res.Ecr, Pack(res.Set, cop, res.Ecr, err, res.Name, res.Buff));
}

void TDispatcher::SendStored(int ecr, int set, bool movedOn) {
    TSetDescr& slot = ecrs_[ecr].Set(set);
    // A block whose ACK never came may have been executed all the same: a
    // counter that did not move on leaves it in doubt (10), never "not
    // executed", so that nobody prints it again.
    const int err = movedOn ? ERR_NONE : slot.ResultSentErr == ERR_TIMEOUT ? ERR_TIMEOUT : ERR_NOT_EXECUTED;
    SendToSlot(set, ecr, Pack(set, slot.ResultCop, ecr, err, slot.ResultName, slot.ResultBuff));
    DropStoredResult(slot);
}

void TDispatcher::SetPending(int ecr, int set) {
    pendingEcr_ = static_cast<std::uint8_t>(ecr);
    pendingSet_ = static_cast<std::uint8_t>(set);
}

void TDispatcher::ClearPending() {
    pendingEcr_ = 0;
    pendingSet_ = 0;
}

void TDispatcher::ClearSlot(TSetDescr& slot) {
    slot = TSetDescr{};
}

void TDispatcher::Subscribe(int ecr) {
    TEcr& e = ecrs_[ecr];
    if (e.Subscribers == 0) {
        poll_.AddEcr(ecr);
        if (!pollingActive_) {
            poll_.ResumeNoise();
            // A register still waiting from before every set was released
            // goes on; its request has no holder to answer it any more.
            poll_.Release();
            ClearPending();
            pollingActive_ = true;
        }
    }
    ++e.Subscribers;
}

void TDispatcher::Unsubscribe(int ecr) {
    TEcr& e = ecrs_[ecr];
    if (e.Subscribers == 0) return;
    if (--e.Subscribers > 0) return;
    poll_.RemoveEcr(ecr);
    const bool any = std::any_of(ecrs_.Items.begin(), ecrs_.Items.end(),
                                 [](const TEcr& other) { return other.Subscribers > 0; });
    if (!any) {
        pollingActive_ = false;
        poll_.PauseNoise();
    }
}

void TDispatcher::Release() {
    poll_.Release();
}

// --- Polling callbacks --------------------------------------------------------------------

void TDispatcher::OnRequest(int ecr, int, const std::string& text) {
    std::lock_guard guard(lock_);
    const std::string last = ecrs_[ecr].LastBlock;
    const TSalesKeep::TMark mark = keep_.Mark(ecr);
    const TSrvEcrRow row = record_.Ecr(ecr);
    const std::int32_t nextDocSrvID = record_.NextDocSrvID;
    try {
        HandleRequest(ecr, text);
    } catch (const std::exception& e) {
        // Most likely the journal could not take a sales record: the
        // register keeps it and sends it again, so it is no repeat then, and
        // it must get the numbers it would have got now.
        WriteLogException("TDispatcher.OnRequest", e);
        ecrs_[ecr].LastBlock = last;
        keep_.RollBack(mark);
        TSrvEcrRow& now = record_.Ecr(ecr);
        const bool renewed = now.DocSrvID != row.DocSrvID || record_.NextDocSrvID != nextDocSrvID;
        now.DocSrvID = row.DocSrvID;
        now.DocLine = row.DocLine;
        record_.NextDocSrvID = nextDocSrvID;
        if (renewed) SaveRecord(); // the numbers were saved as drawn
        ClearPending();
        poll_.HoldBack();
    }
}

void TDispatcher::OnAnswerTimeout(int) {
    std::lock_guard guard(lock_);
    ClearPending();
}

void TDispatcher::OnAnswerSent(int, int err) {
    std::lock_guard guard(lock_);
    ClearPending();
    SendResult(LineErrToErr(err));
    Release();
}

TPolThread::TOwner TDispatcher::OnReplyOwner(int ecr, const std::string& text, bool quiet) {
    std::lock_guard guard(lock_);
    const std::string told = GetField(text, ReqFld::Serial);
    const std::int32_t serial = Int32Or0(told);
    if (serial == 0) return TPolThread::TOwner::Own; // nothing to tell it by
    const std::string number = std::to_string(serial);
    TSrvEcrRow& row = record_.Ecr(ecr);
    const auto now = std::chrono::steady_clock::now();
    if (row.SerialNo != 0 && SameSerial(number, row.SerialNo)) {
        serialSeen_[ecr] = now;
        // The whole serial of a record in place of an InLine reply's six.
        if (number.size() > std::to_string(row.SerialNo).size()) {
            row.SerialNo = serial;
            SaveRecord();
        }
        return TPolThread::TOwner::Own;
    }
    int other = 0;
    for (int m = 1; m <= kMaxEcr && other == 0; ++m)
        if (m != ecr && record_.Ecr(m).SerialNo != 0 && SameSerial(number, record_.Ecr(m).SerialNo))
            other = m;
    auto recent = [&](int m) { return now - serialSeen_[m] < kSerialMoves; };
    if (!quiet || (other != 0 && recent(other)) || (row.SerialNo != 0 && recent(ecr)))
        return row.SerialNo != 0 || other != 0 ? TPolThread::TOwner::Other
                                               : TPolThread::TOwner::Unsure;
    // Nothing else was on the line: the taken register answered, though
    // under another serial than before (a register put in its place, or
    // moved from another number).
    if (row.SerialNo != 0 || other != 0)
        WriteLog("ECR " + std::to_string(ecr) + " answers with serial " + number +
                 (row.SerialNo != 0 ? ", it had " + std::to_string(row.SerialNo) : std::string()) +
                 (other != 0 ? ", ECR " + std::to_string(other) + " had it before" : std::string()));
    if (other != 0) record_.Ecr(other).SerialNo = 0;
    row.SerialNo = serial;
    serialSeen_[ecr] = now;
    SaveRecord();
    return TPolThread::TOwner::Own;
}

void TDispatcher::OnInLinePoll(int ecr, int, const std::string& text) {
    std::lock_guard guard(lock_);
    HandleInLinePoll(ecr, text);
}

void TDispatcher::OnCommandSent(int ecr, int err) {
    std::lock_guard guard(lock_);
    HandleCommandSent(ecr, err);
}

void TDispatcher::OnCommandReply(int ecr, int err, const std::string& text) {
    std::lock_guard guard(lock_);
    HandleCommandReply(ecr, err, text);
}

// --- ECR requests ------------------------------------------------------------------------

void TDispatcher::HandleRequest(int ecr, const std::string& request) {
    request_ = request;
    TEcr& e = ecrs_[ecr];
    TSrvEcrRow& row = record_.Ecr(ecr);
    std::string text = request;

    const std::string block = ZeroWhenEmpty(CutField(text, ReqFld::Block));
    const int previous = e.LastBlockNo;
    e.LastBlockNo = ByteOr0(block);
    InsertAt(text, block, ReqFld::Block);
    // A printer result counts as executed once the register has moved on to
    // its next block.
    const bool movedOn = e.LastBlockNo == (previous + 1) % 10;
    for (int set = 1; set <= kSetCount; ++set)
        if (e.Set(set).ResultStored) SendStored(ecr, set, movedOn);
    const bool repeated = RepeatCheck(ecr, request);

    const std::string type = ZeroWhenEmpty(CutField(text, 3));
    auto mode = [&row](std::uint8_t m) {
        row.Mode = m;
        row.ModeTimer = kModeTimerStart;
    };
    // Records that need no answer: forwarded once (not again when repeated)
    // and the register goes on at once.
    auto isNew = [&] {
        if (repeated) WriteLog("Repeated block: " + text);
        return !repeated;
    };
    auto record = [&](int cop, auto edit) {
        mode(kModeOnLine);
        if (isNew()) {
            Append(text, NextDocLine(ecr));
            Append(text, GetDocSrvID(ecr));
            ClearPending();
            edit(text);
            KeepAndForward(ecr, cop, text);
        }
        Release();
    };
    auto asIs = [](std::string&) {};
    auto wait = [&](int set, int cop) {
        mode(kModeOnLine);
        SetPending(ecr, set);
        ForwardAndWait(ecr, set, cop, text);
    };
    auto ask = [&](std::uint8_t m, TAsk kind) {
        mode(m);
        SetPending(ecr, SET_PRINT);
        PrinterAsk(ecr, kind, text);
    };

    if (type == "0" || type == "10") {
        record(COP_SALE, asIs);
    } else if (type == "B") {
        record(COP_PLU_SALE, asIs);
    } else if (type == "F") {
        record(COP_BAR_SALE, asIs);
    } else if (type == "2") {
        EditField(text, NadbFld::Kind, ZeroWhenEmpty);
        record(COP_NADBOTST, [](std::string& t) {
            EditField(t, NadbFld::Amount2, [](const std::string& v) { return EnsurePoint(v, 2); });
        });
    } else if (type == "3") {
        mode(kModeOnLine);
        if (isNew()) {
            ClearPending();
            const auto fields = std::count(text.begin(), text.end(), ';');
            std::string subtype = ZeroWhenEmpty(CutField(text, 3));
            Append(text, NextDocLine(ecr));
            CloseRecord(ecr, subtype, text, fields == 21);
        }
        Release();
    } else if (type == "1") {
        wait(SET_SALES, COP_PLU_REQ);
    } else if (type == "7") {
        wait(SET_SALES, COP_BAR_REQ);
    } else if (type == "4") {
        wait(SET_ORDER, COP_ORDER_REQ);
    } else if (type == "8" || type == "9" || type == "D" || type == "E") {
        EditField(text, PayFld::Amount, ZeroWhenEmpty);
        EditField(text, PayFld::Pin, RemovePoint);
        const int cop = type == "8"   ? COP_PAY_PRE
                        : type == "9" ? COP_RPQ
                        : type == "D" ? COP_DISCOUNT_PRE
                                      : COP_RDQ;
        wait(SET_AUTH, cop);
    } else if (type == "C") {
        EditField(text, CorrFld::Value1, ZeroWhenEmpty);
        EditField(text, CorrFld::Value2, ZeroWhenEmpty);
        EditField(text, CorrFld::Amount, [](const std::string& v) { return EnsurePoint(v, 2); });
        const Currency amount = StrToCurrLoc(GetField(text, CorrFld::Amount), '0', Currency());
        wait(SET_SALES, amount >= Currency() ? COP_C_POS : COP_C_NEG);
    } else if (type == "5") {
        ask(kModePrn, TAsk::FPSell);
    } else if (type == "6") {
        ask(kModePrn, TAsk::FPPrint);
    } else if (type == "A") {
        ask(kModeOnLine, TAsk::Rec);
    } else {
        WriteLog("Unknown message from ECR " + std::to_string(ecr) + "  Block:" + request);
        ClearPending();
        Release();
    }
}

// Against the last request of any type: a record that comes after other
// blocks is new even when its text and wrapped counter match an older one.
bool TDispatcher::RepeatCheck(int ecr, const std::string& request) {
    TEcr& e = ecrs_[ecr];
    const bool repeated = request == e.LastBlock;
    e.LastBlock = request;
    return repeated;
}

bool TDispatcher::Forward(int ecr, int set, int cop, const std::string& text) {
    bool fits = false;
    SendToSlot(set, ecr, Pack(set, cop, ecr, ERR_NONE, {}, text, &fits));
    return fits;
}

void TDispatcher::KeepAndForward(int ecr, int cop, const std::string& text) {
    std::string msg;
    if (!PackMsg(msg, SET_SALES, static_cast<std::uint8_t>(cop), static_cast<std::uint8_t>(ecr), ERR_NONE, {},
                 text)) {
        // No message can carry it, and an empty one would be posted as a
        // document without its line: given up here, whole in the log.
        WriteLog("Record too long for a message, given up: " + SlotText(SET_SALES, cop, ecr) + " Length " +
                 std::to_string(kMsgHeaderSize + text.size()) + " Buff:" + text);
        return;
    }
    const std::uint16_t holder = ecrs_[ecr].Set(SET_SALES).Holder;
    const bool held = holder != 0;
    if (held || keep_.Posted(ecr)) {
        // Its numbers were appended to it.
        const TRecordNumbers numbers = RecordNumbersOf(text).value_or(TRecordNumbers{});
        TSalesKeep::TRecord r;
        r.Ecr = ecr;
        r.DocLine = numbers.DocLine;
        r.DocSrvID = numbers.DocSrvID;
        r.Msg = msg;
        r.Request = request_;
        keep_.Keep(r, held);
        if (!held && !std::exchange(keepingSaid_[ecr], true))
            WriteLog("Records of ECR " + std::to_string(ecr) +
                     " are kept for the next holder of SET 1, which nobody holds");
        // Behind the kept ones still to go: it goes out in its turn.
        if (held && handOvers_[ecr].Client == holder) return HandOverMore(ecr);
    }
    SendToSlot(SET_SALES, ecr, msg);
}

void TDispatcher::HandOver(int ecr) {
    keepingSaid_[ecr] = false;
    const std::size_t count = keep_.Count(ecr);
    if (count == 0) return;
    const std::uint16_t holder = ecrs_[ecr].Set(SET_SALES).Holder;
    WriteLog("Kept records of ECR " + std::to_string(ecr) + " handed over to client " +
             std::to_string(holder) + ": " + std::to_string(count));
    handOvers_[ecr] = {.Client = holder};
    HandOverMore(ecr);
}

void TDispatcher::HandOverMore(int ecr) {
    THandOver& h = handOvers_[ecr];
    if (h.Client == 0) return;
    if (ecrs_[ecr].Set(SET_SALES).Holder != h.Client) {
        h = {};
        return;
    }
    const std::uint16_t observer = ecrs_[ecr].Set(SET_SALES_MON).Holder;
    auto full = [&](std::uint16_t client) {
        return client != 0 && server_.QueuedBytes(client) >= kHandOverWindow;
    };
    // Refilled in batches once half of it is staged: a few records to a
    // read of the holder, not one for each record it stages.
    if (h.Unconfirmed > h.InFlight / 2) return;
    for (;;) {
        if (h.Unconfirmed >= h.InFlight) return; // a later COP_STAGED goes on
        const bool holderFull = full(h.Client), observerFull = full(observer);
        if (holderFull || observerFull) {
            // Only a queue that holds the hand-over up is waited for: one
            // that is empty already would call back at once, again and again.
            if (holderFull) server_.NotifyWhenSent(h.Client);
            if (observerFull) server_.NotifyWhenSent(observer);
            return;
        }
        const TSalesKeep::TRecord* r = keep_.KeptFrom(ecr, h.At);
        if (!r) {
            if (h.Sent > 0)
                WriteLog("Kept records of ECR " + std::to_string(ecr) + " all went to client " +
                         std::to_string(h.Client) + ": " + std::to_string(h.Sent));
            h = {};
            return;
        }
        TServerMsg m;
        std::string again;
        // One too long for the mark goes as it came.
        if (TryUnpackMsg(r->Msg, m)) {
            m.Name = kHandedOverAgain;
            if (!PackMsg(again, m)) again = r->Msg;
        } else {
            again = r->Msg;
        }
        SendToSlot(SET_SALES, ecr, again);
        ++h.At;
        ++h.Sent;
        ++h.Unconfirmed;
    }
}

void TDispatcher::ReadyToSend(std::uint16_t client) {
    Guarded("TDispatcher.ReadyToSend", [&] {
        std::lock_guard guard(lock_);
        for (int ecr = 1; ecr <= kMaxEcr; ++ecr) {
            const THandOver& h = handOvers_[ecr];
            if (h.Client == client || (h.Client != 0 && ecrs_[ecr].Set(SET_SALES_MON).Holder == client))
                HandOverMore(ecr);
        }
    });
}

std::optional<std::size_t> TDispatcher::LetGo(int ecr) {
    std::lock_guard guard(lock_);
    if (ecr < 1 || ecr > kMaxEcr || ecrs_[ecr].Set(SET_SALES).Holder != 0) return std::nullopt;
    try {
        const std::size_t count = keep_.LetGo(ecr);
        keepingSaid_[ecr] = false;
        WriteLog("Kept records of ECR " + std::to_string(ecr) + " let go by the operator: " +
                 std::to_string(count) +
                 " records dropped; its sales are kept again once a holder takes its SET 1");
        return count;
    } catch (const std::exception& e) {
        WriteLogException("TDispatcher.LetGo", e);
        return std::nullopt;
    }
}

void TDispatcher::OpenKeep(const std::string& path, std::size_t bound) {
    std::lock_guard guard(lock_);
    keep_.Open(path, bound);
    // The journal learns every number before it goes out; the record only
    // at its saves.
    for (int ecr = 1; ecr <= kMaxEcr; ++ecr) {
        const TSalesKeep::TCounters* c = keep_.Counters(ecr);
        if (!c) continue;
        TSrvEcrRow& row = record_.Ecr(ecr);
        if (row.DocSrvID != c->DocSrvID) {
            row.DocSrvID = c->DocSrvID;
            row.DocLine = static_cast<std::uint16_t>(std::clamp(c->LineBound, 1, 65535));
        } else if (c->LineBound > row.DocLine) {
            row.DocLine = static_cast<std::uint16_t>(std::min(c->LineBound, 65535));
        }
    }
    if (keep_.NextDocSrvID() > record_.NextDocSrvID) record_.NextDocSrvID = keep_.NextDocSrvID();
    // A register that missed the ACK of its last record before the stop
    // sends it again: a repeat, not a record of its own.
    for (int ecr = 1; ecr <= kMaxEcr; ++ecr)
        ecrs_[ecr].LastBlock = keep_.LastRequest(ecr);
}

std::vector<TSalesKeep::TRecord> TDispatcher::Kept(int ecr) {
    std::lock_guard guard(lock_);
    return keep_.Kept(ecr);
}

void TDispatcher::ForwardAndWait(int ecr, int set, int cop, std::string text) {
    if (ecrs_[ecr].Set(set).Holder == 0) {
        ClearPending();
        Release();
        return;
    }
    Append(text, NextDocLine(ecr));
    Append(text, GetDocSrvID(ecr));
    if (!Forward(ecr, set, cop, text)) {
        // The holder got result 18 instead of the request: no answer will come.
        ClearPending();
        Release();
    }
}

// The document-close record, its subtype cut out and its DocLine appended.
// Fields are counted with the subtype in place.
void TDispatcher::CloseRecord(int ecr, std::string subtype, std::string text, bool longRecord) {
    const char kind = subtype[0];
    const std::string kindField(1, kind);
    if (kind == '4' || kind == '5' || kind == '6') {
        if (longRecord) InsertAt(text, kindField, 3);
        Append(text, RenewDocSrvID(ecr));
        KeepAndForward(ecr, kind == '4' ? COP_ORDER : kind == '5' ? COP_142 : COP_143, text);
        return;
    }
    if (kind == '7' || !std::isdigit(static_cast<unsigned char>(kind))) return;
    InsertAt(text, kindField, 3);
    const Currency a = StrToCurrMon(GetField(text, longRecord ? 12 : 19));
    const Currency b = StrToCurrMon(GetField(text, longRecord ? 11 : 10));
    const bool field5 = FieldSet(GetField(text, 5));
    const bool field6 = FieldSet(GetField(text, 6));
    // A part payment keeps the document open; a close renews its number.
    const bool partPayment = !a.IsZero() && a < b;
    Append(text, partPayment ? GetDocSrvID(ecr) : RenewDocSrvID(ecr));
    int cop;
    if (field5 && field6) {
        cop = partPayment ? COP_BILL_PAY : COP_BILL_CLOSE;
    } else {
        if (!longRecord) {
            CutField(text, 6);
            CutField(text, 6);
        }
        cop =
            field5 ? (partPayment ? COP_PSO : COP_CLOSE_PSO) : (partPayment ? COP_PBN : COP_CLOSE);
    }
    KeepAndForward(ecr, cop, text);
}

// A printer ECR asks for its next record: what is queued on its set 13 and
// the kind of ask decide what it gets.
void TDispatcher::PrinterAsk(int ecr, TAsk ask, std::string request) {
    TSetDescr& slot = ecrs_[ecr].Set(SET_PRINT);
    const int cop = slot.PendingCop;
    const std::string& data = slot.PendingData;
    const bool rec = ask == TAsk::Rec;
    std::string text;
    std::int32_t docSrvId = 0;
    std::int32_t docLine = 0;
    int error = ERR_NONE;
    bool store = true;
    auto nextLine = [&] {
        docLine = NextDocLine(ecr);
        docSrvId = GetDocSrvID(ecr);
    };
    auto release = [&] {
        ClearPending();
        Release();
    };

    if (holdBackPrinters_) return release(); // the server stops
    switch (cop) {
    case 0:
        return release();
    case COP_FP_SALE:
        if (ask == TAsk::FPPrint) return release();
        text = rec ? "L;" + data : data;
        nextLine();
        break;
    case COP_FP_TEXT:
        if (ask == TAsk::FPSell) return release();
        text = rec ? "X;" + data : data;
        nextLine();
        break;
    case COP_FP_TOTAL:
        if (ask == TAsk::FPPrint) return release();
        if (!rec) {
            slot.PendingData = kFPSellTotalText;
            text = slot.PendingData;
            docLine = NextDocLine(ecr);
            docSrvId = RenewDocSrvID(ecr);
        } else if (!data.empty()) {
            text = "E;" + data;
            nextLine();
        } else {
            text = "E;0;;;;;";
            docLine = NextDocLine(ecr);
            docSrvId = RenewDocSrvID(ecr);
        }
        break;
    case COP_FP_PERCENT:
    case COP_FP_I:
        if (!rec) {
            error = ERR_SYNTAX;
            break;
        }
        text = (cop == COP_FP_PERCENT ? "C;" : "I;") + data;
        nextLine();
        break;
    case COP_FP_H:
    case COP_FP_FINISH:
        if (!rec) {
            error = ERR_SYNTAX;
            break;
        }
        text = cop == COP_FP_H ? "H;;;;;;" : "F;;;;;;";
        docLine = CurDocLine(ecr);
        docSrvId = GetDocSrvID(ecr);
        break;
    case COP_FP_N: {
        if (!rec) {
            error = ERR_SYNTAX;
            break;
        }
        docSrvId = GetDocSrvID(ecr);
        docLine = CurDocLine(ecr);
        // The printer's own number goes back as a plain number, and the
        // result carries the printer's request instead of the record.
        const std::int64_t n = StrToInt64Def(CutField(request, 3), 0);
        InsertAt(request, std::to_string(n), 3);
        text = n != 0 ? "H;;;;;;" : "F;;;;;;";
        store = false;
        break;
    }
    default: {
        static const char* const kAskNames[] = {"AskFPSell", "AskFPPrint", "AskRec"};
        WriteLog(std::string(kAskNames[static_cast<int>(ask)]) + ": Unknown COP: $" + Hex2(cop));
        error = ERR_UNKNOWN_COMMAND;
        break;
    }
    }
    if (error != ERR_NONE) {
        docLine = CurDocLine(ecr);
        docSrvId = GetDocSrvID(ecr);
    }
    TDocBlock block;
    block.DocSrvID = docSrvId;
    block.DocLine = docLine;
    block.EcrSerial = Int32Or0(GetField(request, ReqFld::Serial));
    block.BlockNo = ByteOr0(GetField(request, ReqFld::Block));
    SetResultContext(SET_PRINT, cop, ecr, PackDocBlock(block), store ? slot.PendingData : request);
    if (error != ERR_NONE) {
        SendResult(error); // the record is dropped
        return release();
    }
    // Inside the request's own callback the turn always takes its answer.
    if (!poll_.SetAnswer(text)) {
        SendResult(ERR_NOT_EXECUTED);
        return release();
    }
    waitRes_.Store = store;
    waitRes_.NotifyCop = COP_NOTIFY;
    slot.Status = ST_SENT;
}

void TDispatcher::HandleInLinePoll(int ecr, const std::string&) {
    ClearPending();
    TSrvEcrRow& row = record_.Ecr(ecr);
    row.Mode = kModeInLine;
    row.ModeTimer = kModeTimerStart;
    const TSetDescr& slot = ecrs_[ecr].Set(SET_INLINE);
    if (slot.PendingCop == 0) return Release();
    SetResultContext(SET_INLINE, slot.PendingCop, ecr, {}, slot.PendingData);
    poll_.SetBlock(std::string(1, InLineLetter(slot.PendingCop)) + slot.PendingData);
}

void TDispatcher::HandleCommandSent(int ecr, int err) {
    ClearPending();
    if (err == 0) {
        ecrs_[ecr].Set(SET_INLINE).Status = ST_SENT;
        return;
    }
    SendResult(LineErrToErr(err));
    Release(); // no reply is awaited
}

void TDispatcher::HandleCommandReply(int ecr, int err, const std::string& text) {
    ClearPending();
    DropQueued(ecrs_[ecr].Set(SET_INLINE));
    waitRes_.Buff = text;
    const int result = err != 0                          ? LineErrToErr(err)
                       : !text.empty() && text[0] == 'E' ? ERR_ECR_ERROR
                                                         : ERR_NONE;
    SendResult(result);
    Release();
}

// --- Document counters ---------------------------------------------------------------------

std::int32_t TDispatcher::DrawDocSrvID() {
    const std::int32_t id = record_.NextDocSrvID > 0 ? record_.NextDocSrvID : 1;
    record_.NextDocSrvID = id == std::numeric_limits<std::int32_t>::max() ? 1 : id + 1;
    return id;
}

std::int32_t TDispatcher::GetDocSrvID(int ecr) {
    TSrvEcrRow& row = record_.Ecr(ecr);
    if (row.DocSrvID <= 0) {
        row.DocSrvID = DrawDocSrvID();
        // On disk, then saved: after a crash the number must not be handed
        // out again.
        ReserveLines(ecr, CurDocLine(ecr), true);
        SaveRecord();
    }
    return row.DocSrvID;
}

std::int32_t TDispatcher::RenewDocSrvID(int ecr) {
    TSrvEcrRow& row = record_.Ecr(ecr);
    const std::int32_t old = row.DocSrvID > 0 ? row.DocSrvID : DrawDocSrvID();
    row.DocSrvID = DrawDocSrvID();
    row.DocLine = 1;
    ReserveLines(ecr, 1, false);
    SaveRecord();
    return old;
}

std::uint16_t TDispatcher::NextDocLine(int ecr) {
    const std::uint16_t line = CurDocLine(ecr);
    ReserveLines(ecr, line, false);
    record_.Ecr(ecr).DocLine = line == std::numeric_limits<std::uint16_t>::max() ? 1 : line + 1;
    return line;
}

void TDispatcher::ReserveLines(int ecr, std::int32_t line, bool sync) {
    const TSrvEcrRow& row = record_.Ecr(ecr);
    const TSalesKeep::TCounters* c = keep_.Counters(ecr);
    if (c && c->DocSrvID == row.DocSrvID && c->LineBound > line) return;
    keep_.NoteCounters(ecr, {row.DocSrvID, line + kLineReserve}, record_.NextDocSrvID, sync);
}

std::uint16_t TDispatcher::CurDocLine(int ecr) const {
    const std::uint16_t line = record_.Ecr(ecr).DocLine;
    return line == 0 ? 1 : line; // lines count from 1
}

void TDispatcher::SaveRecord() {
    if (save_) Guarded("TDispatcher.SaveRecord", save_);
}

// --- State as a whole ------------------------------------------------------------------------

void TDispatcher::Reset() {
    std::lock_guard guard(lock_);
    ecrs_ = TEcrs{};
    handOvers_ = {};
    keepingSaid_ = {};
    waitRes_ = TWaitRes{};
    ClearPending();
    pollingActive_ = false;
}

void TDispatcher::SaveSettings() {
    std::lock_guard guard(lock_);
    SaveRecord();
}

TServerStatus TDispatcher::Status(bool ageModes) {
    std::lock_guard guard(lock_);
    TServerStatus status;
    status.PollingActive = pollingActive_;
    status.PendingEcr = pendingEcr_;
    status.PendingSet = pendingSet_;
    for (int ecr = 1; ecr <= kMaxEcr; ++ecr) {
        const TEcr& e = ecrs_[ecr];
        if (e.Subscribers == 0) continue;
        TSrvEcrRow& row = record_.Ecr(ecr);
        if (ageModes) AgeEcrMode(row);
        TEcrStatus s;
        s.Ecr = ecr;
        s.Subscribers = e.Subscribers;
        s.SerialNo = row.SerialNo;
        s.Mode = row.Mode;
        s.ModeTimer = row.ModeTimer;
        s.DocSrvID = row.DocSrvID;
        s.DocLine = row.DocLine;
        for (int set = 1; set <= kSetCount; ++set)
            s.Holders[static_cast<std::size_t>(set - 1)] = e.Set(set).Holder;
        status.Ecrs.push_back(s);
    }
    for (int ecr = 1; ecr <= kMaxEcr; ++ecr) {
        if (keep_.Count(ecr) == 0 && keep_.Dropped(ecr) == 0) continue;
        status.Kept.push_back({ecr, keep_.Count(ecr), keep_.KeptSince(ecr), keep_.Dropped(ecr),
                               ecrs_[ecr].Set(SET_SALES).Holder != 0});
    }
    status.JournalFault = keep_.Fault();
    return status;
}

// --- A stop asked for ----------------------------------------------------------------

void TDispatcher::HoldBackPrinterRecords() {
    std::lock_guard guard(lock_);
    holdBackPrinters_ = true;
}

bool TDispatcher::PrinterResultsOutstanding() {
    std::lock_guard guard(lock_);
    for (int ecr = 1; ecr <= kMaxEcr; ++ecr) {
        const TSetDescr& slot = ecrs_[ecr].Set(SET_PRINT);
        if (slot.Holder != 0 && (slot.Status == ST_SENT || slot.ResultStored)) return true;
    }
    return false;
}

void TDispatcher::GiveBackPrinterRecords() {
    std::lock_guard guard(lock_);
    for (int ecr = 1; ecr <= kMaxEcr; ++ecr) {
        TSetDescr& slot = ecrs_[ecr].Set(SET_PRINT);
        if (slot.Holder == 0 || slot.Status != ST_QUEUED) continue;
        WriteLog("Printer record given back at the stop, not handed over: " +
                 SlotText(SET_PRINT, slot.PendingCop, ecr));
        SendToSlot(SET_PRINT, ecr, Pack(SET_PRINT, slot.PendingCop, ecr, ERR_SET_NOT_YOURS, {}, slot.PendingData));
        DropQueued(slot);
    }
}

#include "tillserver/PolObj.h"

#include "common/LogFile.h"
#include "platform/Errors.h"
#include "tillserver/ProtConst.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

class EPolThreadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace

TPolThread::TPolThread() : codeTable_(CodeTableOf(1)) {}

TPolThread::~TPolThread() {
    {
        std::lock_guard guard(callbackLock_);
        callbacks_ = {};
    }
    {
        std::lock_guard list(listLock_);
        std::lock_guard turn(turnLock_);
        terminated_ = true;
    }
    listChanged_.notify_all();
    answerEvent_.notify_all();
    if (thread_.joinable()) thread_.join();
    if (com_) {
        try {
            com_->Close();
        } catch (const std::exception& e) {
            WriteLogException("TPolThread.Destroy", e);
        }
    }
}

void TPolThread::SetCodeTable(const TCodeTable& table) {
    std::lock_guard guard(turnLock_);
    codeTable_ = table;
}

void TPolThread::SetWaitTimes(int answerWaitMs, int replyWaitMs) {
    std::lock_guard guard(turnLock_);
    answerWaitMs_ = answerWaitMs;
    replyWaitMs_ = replyWaitMs;
}

template <typename F> void TPolThread::SetCallback(F TCallbacks::*slot, F handler) {
    std::lock_guard guard(callbackLock_);
    callbacks_.*slot = std::move(handler);
}

void TPolThread::SetOnRequest(TEcrTextEvent h) {
    SetCallback(&TCallbacks::OnRequest, std::move(h));
}
void TPolThread::SetOnAnswerTimeout(TEcrEvent h) {
    SetCallback(&TCallbacks::OnAnswerTimeout, std::move(h));
}
void TPolThread::SetOnAnswerSent(TEcrResultEvent h) {
    SetCallback(&TCallbacks::OnAnswerSent, std::move(h));
}
void TPolThread::SetOnInLinePoll(TEcrTextEvent h) {
    SetCallback(&TCallbacks::OnInLinePoll, std::move(h));
}
void TPolThread::SetOnCommandSent(TEcrResultEvent h) {
    SetCallback(&TCallbacks::OnCommandSent, std::move(h));
}
void TPolThread::SetOnCommandReply(TEcrTextEvent h) {
    SetCallback(&TCallbacks::OnCommandReply, std::move(h));
}
void TPolThread::SetOnReplyOwner(TOwnerEvent h) {
    SetCallback(&TCallbacks::OnReplyOwner, std::move(h));
}

TPolThread::TCallbacks TPolThread::Callbacks() {
    std::lock_guard guard(callbackLock_);
    return callbacks_;
}

// A failing callback (a client that has just gone, say) is logged and
// polling goes on.
template <typename F, typename... A>
bool TPolThread::Fire(const F& handler, const char* name, A... args) {
    if (!handler) return false;
    try {
        handler(args...);
    } catch (const std::exception& e) {
        WriteLogException(std::string("TPolThread.") + name, e);
    } catch (...) {
        WriteLog(std::string("EXCEPTION in TPolThread.") + name);
    }
    return true;
}

void TPolThread::Start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { Execute(); });
}

// --- Poll list -----------------------------------------------------------------

void TPolThread::CheckEcrNumber(int n) {
    if (n < 1 || n > kMaxEcrs)
        throw ERangeError(std::to_string(n) + "is NOT valid ECR logical number !");
}

void TPolThread::AddEcr(int n) {
    {
        std::lock_guard guard(listLock_);
        CheckEcrNumber(n);
        auto at = std::lower_bound(pollList_.begin(), pollList_.end(), n);
        if (at != pollList_.end() && *at == n) return;
        if (pollList_.size() >= static_cast<std::size_t>(kMaxEcrs))
            throw ERangeError("Too many ECRs !");
        int place = static_cast<int>(at - pollList_.begin()) + 1;
        pollList_.insert(at, n);
        // PollIndex keeps naming the ECR served last, so the round goes on
        // where it was.
        if (place <= pollIndex_) ++pollIndex_;
    }
    listChanged_.notify_all();
}

void TPolThread::RemoveEcr(int n) {
    std::lock_guard guard(listLock_);
    CheckEcrNumber(n);
    auto at = std::lower_bound(pollList_.begin(), pollList_.end(), n);
    if (at == pollList_.end() || *at != n) return;
    int place = static_cast<int>(at - pollList_.begin()) + 1;
    pollList_.erase(at);
    if (place <= pollIndex_) --pollIndex_;
}

void TPolThread::ClearList() {
    std::lock_guard guard(listLock_);
    pollList_.clear();
    pollIndex_ = 0;
}

std::vector<int> TPolThread::PollList() const {
    std::lock_guard guard(listLock_);
    return pollList_;
}

bool TPolThread::Suspended() const {
    std::lock_guard guard(listLock_);
    return suspended_;
}

int TPolThread::NextEcr() {
    std::lock_guard guard(listLock_);
    if (pollList_.empty()) return -1;
    if (++pollIndex_ > static_cast<int>(pollList_.size()) || pollIndex_ < 1) pollIndex_ = 1;
    return pollList_[static_cast<std::size_t>(pollIndex_ - 1)];
}

int TPolThread::NextAbsent(int after) const {
    const std::vector<int> list = PollList();
    auto absent = [this](int ecr) { return Absent(ecr); };
    auto at = std::find_if(std::upper_bound(list.begin(), list.end(), after), list.end(), absent);
    if (at == list.end()) at = std::find_if(list.begin(), list.end(), absent);
    return at == list.end() ? 0 : *at;
}

// The predicate makes an ECR added just before the wait count: no wake-up
// is lost between seeing the empty list and waiting.
void TPolThread::WaitForEcrs() {
    std::unique_lock guard(listLock_);
    suspended_ = true;
    listChanged_.wait(guard, [this] { return terminated_ || !pollList_.empty(); });
    suspended_ = false;
}

// --- The turn ------------------------------------------------------------------

bool TPolThread::SetAnswer(const std::string& text) {
    {
        std::lock_guard guard(turnLock_);
        if (!answerOpen_) return false;
        answer_ = PcToEcrText(codeTable_, text.substr(0, kMaxText));
        answerOpen_ = false;
        signalled_ = true;
    }
    answerEvent_.notify_all();
    return true;
}

void TPolThread::SetBlock(const std::string& text) {
    std::lock_guard guard(turnLock_);
    block_ = PcToEcrText(codeTable_, text.substr(0, kMaxText));
    blockReady_ = true;
}

bool TPolThread::Release() {
    bool endedWait;
    {
        std::lock_guard guard(turnLock_);
        released_ = true;
        endedWait = answerOpen_;
        if (answerOpen_) {
            answerOpen_ = false;
            signalled_ = true;
        }
    }
    answerEvent_.notify_all();
    return endedWait;
}

void TPolThread::HoldBack() {
    std::lock_guard guard(turnLock_);
    heldBack_ = true;
    answerOpen_ = false;
}

void TPolThread::BeginTurn(bool online) {
    std::lock_guard guard(turnLock_);
    blockReady_ = false;
    released_ = false;
    heldBack_ = false;
    signalled_ = false;
    answerOpen_ = online;
}

void TPolThread::ResumeNoise() {
    if (com_) com_->ResumeNoise();
}

void TPolThread::PauseNoise() {
    if (com_) com_->PauseNoise();
}

// --- The thread ----------------------------------------------------------------

void TPolThread::Execute() {
    try {
        if (onThreadStart_) onThreadStart_();
        if (!com_) throw EPolThreadError("Communication object not assigned !");
        com_->FreeEcr();
        int lastTake = -1;
        int previous = -1;
        int seen = -1;       // the ECR the list gave last, taken or passed over
        int absentTurn = 0;  // the absent ECR this round takes
        TLine line = TLine::Quiet;
        while (!terminated_) {
            int ecr = NextEcr();
            if (ecr <= 0) {
                WaitForEcrs();
                lastTake = -1;
                previous = -1;
                seen = -1;
                continue;
            }
            if (ecr <= seen) absentTurn = NextAbsent(absentTurn);
            seen = ecr;
            if (Absent(ecr) && ecr != absentTurn) continue;
            // The round wrapped: a register whose take failed may still
            // think itself taken.
            if (ecr <= previous && lastTake != lrOk) com_->FreeEcr();
            if (line == TLine::Busy || (line == TLine::Silent && learnQuiet_[ecr])) {
                com_->LetLineGoQuiet(line == TLine::Busy ? kQuietMs : kLearnQuietMs);
                line = TLine::Quiet;
            }
            std::string text;
            int r = TakeOwnReply(ecr, line == TLine::Quiet, text);
            lastTake = r;
            int& unanswered = unanswered_[static_cast<std::size_t>(ecr)];
            unanswered = r == lrTimeOut && text.empty() ? std::min(unanswered + 1, kAbsentAfter) : 0;
            if (r == lrByteTimeOut || r == lrBadCrc) WriteLog("Take error: " + LineResultText(r));
            if (r == lrOk) {
                if (text.size() > kInLineReplyMax) {
                    line = ServeOnLine(ecr, text);
                } else {
                    com_->AckReply();
                    line = ServeInLine(ecr, text);
                }
            } else {
                // Nothing at all came: a late answer may be on its way yet.
                line = r == lrTimeOut && text.empty() ? TLine::Silent : TLine::Busy;
            }
            if (r == lrOk) com_->FreeEcr();
            previous = ecr;
        }
    } catch (const std::exception& e) {
        WriteLogException("TPolThread.Execute", e);
    }
    finished_ = true;
}

// A block that is not the taken register's gets no ACK: its register keeps
// it, and an ACK now would be taken by the taken register as its own. On a
// failure `text` holds the last block passed over, if any: bytes came.
int TPolThread::TakeOwnReply(int ecr, bool quiet, std::string& text) {
    std::string reply;
    int r = com_->TakeEcr(ecr, reply, kMaxText, false);
    const TOwnerEvent judge = Callbacks().OnReplyOwner;
    bool unsure = false;
    for (int others = 0; r == lrOk; ++others) {
        {
            std::lock_guard guard(turnLock_);
            text = EcrToPcText(codeTable_, reply);
        }
        TOwner owner = TOwner::Own;
        if (judge) {
            try {
                owner = judge(ecr, text, quiet);
            } catch (const std::exception& e) {
                WriteLogException("TPolThread.OnReplyOwner", e);
            }
        }
        if (owner == TOwner::Own) {
            learnQuiet_[ecr] = false;
            return lrOk;
        }
        unsure = unsure || owner == TOwner::Unsure;
        // Its serial, counter and type; the rest may hold a card's number.
        std::string head;
        for (std::size_t at = 0, fields = 0; at < text.size() && fields < 3; ++at) {
            head += text[at];
            if (text[at] == ';') ++fields;
        }
        if (otherSaid_[static_cast<std::size_t>(ecr)] != head) {
            otherSaid_[static_cast<std::size_t>(ecr)] = head;
            WriteLog("Not taken in the turn of ECR " + std::to_string(ecr) +
                     (owner == TOwner::Other ? ", the serial is another ECR's: "
                                             : ", whose it is shows on a quiet line: ") +
                     head);
        }
        if (others + 1 >= kMaxOtherBlocks) {
            r = lrTimeOut;
            break;
        }
        r = com_->ReceiveFollowing(reply, kMaxText);
    }
    // The register's serial is to be learned on a quiet line.
    if (unsure) learnQuiet_[ecr] = true;
    return r;
}

// The request is handled before its ACK, so that what the register is told
// is taken has been made durable; one held back gets no ACK at all.
TPolThread::TLine TPolThread::ServeOnLine(int ecr, const std::string& text) {
    BeginTurn(true);
    // While the server stops, nobody takes the request: the register keeps
    // it for the next start.
    if (!Fire(Callbacks().OnRequest, "OnRequest", ecr, 0, text)) return TLine::Quiet;
    {
        std::lock_guard guard(turnLock_);
        if (heldBack_) return TLine::Quiet;
    }
    com_->AckReply();
    std::unique_lock guard(turnLock_);
    const int waitMs = answerWaitMs_;
    bool signalled = answerEvent_.wait_for(guard, std::chrono::milliseconds(waitMs),
                                           [this] { return signalled_ || terminated_; });
    signalled = signalled && signalled_;
    answerOpen_ = false; // a later SetAnswer is refused: the request no longer waits
    signalled_ = false;
    const bool released = released_;
    const std::string answer = answer_;
    guard.unlock();
    if (terminated_) return TLine::Quiet;
    if (!signalled) {
        Fire(Callbacks().OnAnswerTimeout, "OnAnswerTimeout", ecr);
        WriteLog("No answer from application for " + std::to_string(waitMs) + " ms)");
        return TLine::Quiet;
    }
    if (released) return TLine::Quiet;
    int d = com_->SendBlock(answer);
    if (d != lrOk) WriteLog("OnLine SndErr: " + LineResultText(d));
    Fire(Callbacks().OnAnswerSent, "OnAnswerSent", ecr, d);
    return d == lrOk ? TLine::Quiet : TLine::Busy;
}

TPolThread::TLine TPolThread::ServeInLine(int ecr, const std::string& text) {
    BeginTurn(false);
    Fire(Callbacks().OnInLinePoll, "OnInLinePoll", ecr, 0, text);
    std::string block;
    {
        std::lock_guard guard(turnLock_);
        if (released_ || !blockReady_) return TLine::Quiet; // no command for this ECR
        block = block_;
    }
    int d = com_->SendBlock(block);
    if (d != lrOk) WriteLog("InLine SndErr: " + LineResultText(d));
    {
        std::lock_guard guard(turnLock_);
        blockReady_ = false;
    }
    Fire(Callbacks().OnCommandSent, "OnCommandSent", ecr, d);
    // After a failed send the dispatcher has released the register. A command
    // that went out is answered even when a release came meanwhile (a set
    // taken again frees a register left waiting): skipping the reply would
    // leave the command's result open for good.
    if (d != lrOk) return TLine::Busy;
    int waitMs;
    {
        std::lock_guard guard(turnLock_);
        waitMs = replyWaitMs_;
    }
    std::string reply;
    int f = com_->GetBlock(reply, kMaxText, waitMs);
    if (f != lrOk) WriteLog("InLine RcvErr: " + LineResultText(f));
    {
        std::lock_guard guard(turnLock_);
        reply = EcrToPcText(codeTable_, reply);
    }
    Fire(Callbacks().OnCommandReply, "OnCommandReply", ecr, f, reply);
    return f == lrOk ? TLine::Quiet : TLine::Busy;
}

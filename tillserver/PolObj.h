// The polling thread: the one thread that talks to the registers. It visits
// the subscribed ECRs of its sorted poll list in turn, takes each, and by the
// length of the reply serves it as an OnLine ECR (a request, maybe waiting for
// a client's answer) or an InLine ECR (a queued command and its reply). Every
// event goes to the dispatcher through callbacks, which run on this
// thread; texts are translated with the code table on the way in and out.
// An OnLine request is acknowledged only once the dispatcher has handled it
// (a sales record is on disk by then): a request it holds back stays at the
// register, which sends it again.
//
// A block is acknowledged only when it is the taken register's: a register
// that answers after its take window ends up in the next register's turn.
// The dispatcher judges each reply by its serial; one that is another's is
// left without ACK (its register sends it again) and the taken register's
// own block may still follow it. After an exchange that failed while bytes
// came, the line is let go quiet before the next take, and a register whose
// serial is still to be learned is taken on a quiet line only.
//
// A register that has not answered kAbsentAfter takes in a row is absent:
// of the absent registers only one is taken in a round, each in turn, so
// that a round costs one silent take however many are switched off, and
// one that answers is present again from its next round on.
//
// The operations may be called from any thread. Lock order: the caller's
// dispatcher lock, then the poll list's lock (and the turn's lock beside it),
// then the port's lock, with the log's lock innermost. No lock of this class
// is held while a callback runs, while the thread waits for an answer or
// while it works the line.
#pragma once

#include "tillserver/BasicComObject.h"
#include "tillserver/LangTbl.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TPolThread {
public:
    using TEcrEvent = std::function<void(int ecr)>;
    using TEcrResultEvent = std::function<void(int ecr, int err)>;
    using TEcrTextEvent = std::function<void(int ecr, int err, const std::string& text)>;
    // Whose is a reply taken in ECR's turn: the taken register's, one that
    // another register's serial marks as its own, or one whose serial tells
    // nothing yet. `quiet`: the line carried nothing when the take went out,
    // so the reply can only be the taken register's.
    enum class TOwner { Own, Other, Unsure };
    using TOwnerEvent = std::function<TOwner(int ecr, const std::string& text, bool quiet)>;

    static constexpr int kMaxEcrs = 99;
    // How long an OnLine ECR waits for a client's answer, and an InLine
    // command for the ECR's reply block, in ms.
    static constexpr int kAnswerWaitMs = 6000;
    static constexpr int kReplyWaitMs = 8000;
    // Replies longer than this are OnLine requests.
    static constexpr std::size_t kInLineReplyMax = 7;
    static constexpr std::size_t kMaxText = 255;
    // The silence that makes a line quiet after a failed exchange (more than
    // a USB adapter's latency timer), and before the take of a register
    // whose serial is to be learned (more than any register answers late).
    static constexpr int kQuietMs = 50;
    static constexpr int kLearnQuietMs = 300;
    // Blocks of others passed over in one take before it counts as failed.
    static constexpr int kMaxOtherBlocks = 3;
    // Takes in a row that nothing answered before a register counts absent.
    static constexpr int kAbsentAfter = 3;

    TPolThread();
    // Clears the callbacks, ends the thread and closes Com (a free frame).
    // It waits for a callback under way, so it must not run under a lock
    // that the callbacks take (the dispatcher's).
    ~TPolThread();
    TPolThread(const TPolThread&) = delete;
    TPolThread& operator=(const TPolThread&) = delete;

    // The line; not owned, but closed by the destructor. Set before Start.
    void SetCom(TBasicCommunicationObject* com) { com_ = com; }
    void SetCodeTable(const TCodeTable& table);
    // For tests; the defaults are kAnswerWaitMs and kReplyWaitMs.
    void SetWaitTimes(int answerWaitMs, int replyWaitMs);

    // The callbacks, each fired on the polling thread:
    // an OnLine ECR sent a request (err 0, the request text), acknowledged
    // once the callback has returned unless it called HoldBack;
    void SetOnRequest(TEcrTextEvent handler);
    // no answer or release came within the answer wait;
    void SetOnAnswerTimeout(TEcrEvent handler);
    // the answer block went out (err = SendBlock's result);
    void SetOnAnswerSent(TEcrResultEvent handler);
    // an InLine ECR answered the take (err 0, its reply);
    void SetOnInLinePoll(TEcrTextEvent handler);
    // the InLine block went out (err = SendBlock's result);
    void SetOnCommandSent(TEcrResultEvent handler);
    // the InLine reply came (err = GetBlock's result, text empty on failure).
    void SetOnCommandReply(TEcrTextEvent handler);
    // Judges every good reply to a take before it is acknowledged; without
    // it every reply is the taken register's.
    void SetOnReplyOwner(TOwnerEvent handler);

    // Runs first on the thread when it starts (the program raises the
    // thread's priority there). Set before Start.
    void SetOnThreadStart(std::function<void()> handler) { onThreadStart_ = std::move(handler); }

    // Starts the thread; it polls while the list holds ECRs and waits
    // without a turn while it is empty.
    void Start();

    // ERangeError "<n>is NOT valid ECR logical number !" outside 1..99, and
    // "Too many ECRs !" when the list is full.
    void AddEcr(int n);
    void RemoveEcr(int n);
    void ClearList();
    std::vector<int> PollList() const;

    // The answer for the OnLine ECR that waits. False when no request waits
    // for one (the wait is over, or the turn is an InLine one): the caller
    // must then treat the answer as come too late.
    bool SetAnswer(const std::string& text);
    // The command block for the InLine ECR of this turn.
    void SetBlock(const std::string& text);
    // The current ECR goes without a block; ends a wait for an answer.
    // True when it did end one (false once the wait is over: the caller must
    // then treat a refusal as come too late).
    bool Release();
    // Inside OnRequest: the request goes without ACK and without an answer,
    // so the register keeps it and sends it again at a later take.
    void HoldBack();

    void ResumeNoise();
    void PauseNoise();

    // True while the thread waits for an ECR to be added.
    bool Suspended() const;
    // True when the thread has ended (an exception left its loop).
    bool Finished() const { return finished_; }

private:
    struct TCallbacks {
        TEcrTextEvent OnRequest;
        TEcrEvent OnAnswerTimeout;
        TEcrResultEvent OnAnswerSent;
        TEcrTextEvent OnInLinePoll;
        TEcrResultEvent OnCommandSent;
        TEcrTextEvent OnCommandReply;
        TOwnerEvent OnReplyOwner;
    };
    // How a turn left the line: nothing more to come, a take nobody
    // answered (a late answer may still come), or bytes that may still come.
    enum class TLine { Quiet, Silent, Busy };

    void Execute();
    int NextEcr();
    bool Absent(int ecr) const { return unanswered_[static_cast<std::size_t>(ecr)] >= kAbsentAfter; }
    // The absent register that the round after `after`'s turn takes: the
    // next one in the list after it, round the end; 0 when none is absent.
    int NextAbsent(int after) const;
    void WaitForEcrs();
    // The take and the taken register's own reply, passing over blocks of
    // others (logged once); the take's result.
    int TakeOwnReply(int ecr, bool quiet, std::string& text);
    TLine ServeOnLine(int ecr, const std::string& text);
    TLine ServeInLine(int ecr, const std::string& text);
    void BeginTurn(bool online);
    TCallbacks Callbacks();
    template <typename F> void SetCallback(F TCallbacks::*slot, F handler);
    // False when there is no handler (the thread is being stopped).
    template <typename F, typename... A> bool Fire(const F& handler, const char* name, A... args);
    static void CheckEcrNumber(int n);

    TBasicCommunicationObject* com_ = nullptr;
    std::function<void()> onThreadStart_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};

    mutable std::mutex callbackLock_;
    TCallbacks callbacks_;

    mutable std::mutex listLock_; // PollIndex and PollList
    std::condition_variable listChanged_;
    std::vector<int> pollList_;
    int pollIndex_ = 0; // 1-based place of the ECR served last
    bool suspended_ = false;

    // The current turn: the hand-over between the dispatcher and this thread.
    mutable std::mutex turnLock_;
    std::condition_variable answerEvent_; // "Wait_For_Onl_Send_Requset", auto-reset
    TCodeTable codeTable_;
    int answerWaitMs_ = kAnswerWaitMs;
    int replyWaitMs_ = kReplyWaitMs;
    bool answerOpen_ = false; // an OnLine request waits for its answer
    bool signalled_ = false;
    bool released_ = false;
    bool heldBack_ = false;
    bool blockReady_ = false;
    std::string answer_;
    std::string block_;

    // Polling thread only: ECRs to take on a quiet line, and the last block
    // of another said in each ECR's turn.
    std::vector<bool> learnQuiet_ = std::vector<bool>(kMaxEcrs + 1);
    std::vector<std::string> otherSaid_ = std::vector<std::string>(kMaxEcrs + 1);
    // Polling thread only: each ECR's takes in a row that nothing answered.
    std::vector<int> unanswered_ = std::vector<int>(kMaxEcrs + 1);
};

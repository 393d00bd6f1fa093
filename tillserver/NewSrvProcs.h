// The dispatcher between the client services and the registers. Its client
// half validates and routes every client message (sets, passwords, the
// conflict check, queued commands, answers) and sends the replies; its ECR
// half runs inside the polling thread's callbacks and turns each register's
// request into the message for the holder of its set (type table, field
// edits, repeat check, DocLine and DocSrvID), feeds queued InLine commands
// and printer records to the registers and turns every serial outcome into a
// result. Holders of an even set get a copy of whatever the holder of the odd
// set below it gets about that ECR.
//
// Threads: Dispatch, ClientGone and Status run on the main thread (the TCP
// server's events); the On* callbacks on the polling thread. One lock guards
// the ECR table, the pending pair, the result context, the document
// counters of the settings record and PollingActive; every entry holds it
// for its whole run. Lock order: this lock, then the poll list's lock, then
// the port's lock, with the log's lock innermost. Nothing here waits on the
// line or for an answer while it holds the lock.
//
// Errors: every refusal is a result code to the client; the dispatcher never
// closes a connection and nothing raises out of an entry. The log lines a
// client's messages provoke are limited to one a second per client and kind.
#pragma once

#include "common/LogThrottle.h"
#include "platform/Currency.h"
#include "tillserver/PolObj.h"
#include "tillserver/SalesKeep.h"
#include "tillserver/SrvSettings.h"
#include "tillserver/ServerStatus.h"
#include "tillserver/TheNewDefs.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class TSockServer;

class TDispatcher {
public:
    // Called, under the dispatcher lock, whenever the record's document
    // counters must reach the settings file: a DocSrvID drawn or renewed.
    // It must not call back into the dispatcher.
    using TSaveHook = std::function<void()>;
    // Called, under the dispatcher lock on the main thread, with the outcome
    // of the password check of each COP_REQ: for a wrong password with the
    // refusal for the client, which the hook then sends (at once or later)
    // instead of the dispatcher; for a right one with an empty text, before
    // the grant is sent.
    using TPasswordHook =
        std::function<void(std::uint16_t client, int set, int ecr, std::string refusal)>;

    // Records of a hand-over that may have gone to the holder of set 1
    // before its COP_STAGED (see HandOverMore): as many as the holder stages
    // in kHandOverAhead, no fewer than kHandOverLeast and no more than
    // kHandOverInFlight; kHandOverFirst until its pace is known.
    static constexpr std::size_t kHandOverInFlight = 16;
    static constexpr std::size_t kHandOverLeast = 2;
    static constexpr std::size_t kHandOverFirst = kHandOverInFlight / 2;
    static constexpr std::chrono::milliseconds kHandOverAhead{200};

    // The record and the lock must outlive the dispatcher; while the
    // dispatcher lives it changes the record's counters and ECR rows under
    // that lock, the dispatcher lock, which its owner keeps across starts.
    // `versionText` is the "v1.2.3.4" of COP_VERSION.
    TDispatcher(TSockServer& server, TPolThread& poll, TSrvSettingsRecord& record, std::mutex& lock,
                std::string versionText, TSaveHook save);
    TDispatcher(const TDispatcher&) = delete;
    TDispatcher& operator=(const TDispatcher&) = delete;

    // The TCP server's OnDataIn: one client message.
    void Dispatch(std::uint16_t client, const std::string& frame);
    // The TCP server's OnDisconnect: every set of the client is freed, its
    // queued commands and stored results dropped; nothing is sent.
    void ClientGone(std::uint16_t client);
    // The client holds a set on some ECR.
    bool HoldsAnySet(std::uint16_t client);
    void SetPasswordHook(TPasswordHook hook) { passwordHook_ = std::move(hook); }

    // Opens the journal of the kept sales records (none with an empty
    // path: they are kept in memory) and takes the document counters it
    // holds where they are ahead of the record's. Raises what failed.
    void OpenKeep(const std::string& path, std::size_t bound);
    // The records kept for ECR's holder of set 1, in their order.
    std::vector<TSalesKeep::TRecord> Kept(int ecr);
    // The operator lets the ECR's kept records go: they are dropped and the
    // ECR no longer counts as posted, until a holder takes its set 1 again.
    // Returns how many went; nothing when set 1 is held (they go to their
    // holder) or the journal cannot take it (logged).
    std::optional<std::size_t> LetGo(int ecr);
    // The TCP server's OnReadyToSend: the client's socket took what waited,
    // so a hand-over to it goes on.
    void ReadyToSend(std::uint16_t client);

    // The polling thread's callbacks. OnRequest runs before the register
    // gets its ACK: a sales record is in the journal by then, and one that
    // cannot be written is held back at the register (no ACK).
    void OnRequest(int ecr, int err, const std::string& text);
    void OnAnswerTimeout(int ecr);
    void OnAnswerSent(int ecr, int err);
    void OnInLinePoll(int ecr, int err, const std::string& text);
    void OnCommandSent(int ecr, int err);
    void OnCommandReply(int ecr, int err, const std::string& text);
    // Whose a reply taken in ECR's turn is, by its serial (field 1) and the
    // serials the registers sent before (kept in the record, saved when one
    // is learned): a serial is learned from a reply on a quiet line only.
    TPolThread::TOwner OnReplyOwner(int ecr, const std::string& text, bool quiet);

    // The ECR table, the pending pair, the result context and PollingActive
    // back to empty (the record keeps its counters).
    void Reset();
    // Calls the save hook under the lock.
    void SaveSettings();
    // A snapshot for the status window. With ageModes (the window's tick)
    // each listed ECR's ModeTimer is counted down first, and a mode whose
    // timer has run out becomes Off.
    TServerStatus Status(bool ageModes = false);

    // A stop asked for: the printers get no further record, and a record a
    // printer got is waited for until its result went to its holder.
    void HoldBackPrinterRecords();
    // A printer holds a record it got whose result has not gone out yet.
    bool PrinterResultsOutstanding();
    // The records still queued for printers go back to their holders as
    // result 4 (the stop lets their sets go): none was handed over.
    void GiveBackPrinterRecords();

private:
    using THandler = void (TDispatcher::*)(std::uint16_t client, int set, int cop, int ecr,
                                           const std::string& buff);
    static const std::array<std::array<THandler, kMaxClientCop>, kSetCount>& HandlerTable();

    // --- client commands
    void DoVersion(std::uint16_t client, const TServerMsg& msg);
    void DoReq(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    void DoReqObserver(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    void DoDisc(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    void DoDiscObserver(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    void DoReset(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    void DoStatus(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    void DoQueue(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    void DoAnswer(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    void DoDiscount(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    void DoNoAnswer(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    // COP_STAGED: the holder of set 1 staged the record of Buff
    // "DocSrvID;DocLine;"; it is forgotten. No reply.
    void DoStaged(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    // The set held on the ECR that refuses `set` (the conflict matrix), 0 when none does.
    int HeldConflict(int set, int ecr) const;
    // Tells the password hook a match.
    bool PasswordMatches(std::uint16_t client, int set, int ecr, const std::string& buff);
    // The refusal of a wrong password (with `buff`), through the password
    // hook; the observer of an odd set gets its copy at once.
    void RefusePassword(std::uint16_t client, int set, int cop, int ecr, const std::string& buff);
    // A client text bound for the register line; false (and the client
    // refused) when it would not go out whole and harmless.
    bool AcceptLineText(std::uint16_t client, int set, int cop, int ecr, const std::string& text,
                        std::size_t resultOverhead);

    // --- sending
    void SendTo(std::uint16_t client, const std::string& msg);
    // The message; one that would pass 255 bytes is logged and replaced by
    // the same header with ERR_BUFFER_OVERFLOW, the Name and an empty Buff
    // (fits is then false).
    std::string Pack(int set, int cop, int ecr, int err, const std::string& name,
                     const std::string& buff, bool* fits = nullptr);
    void Reply(std::uint16_t client, int set, int cop, int ecr, int err,
               const std::string& buff = {});
    // Reply, and the same message to the observer of an odd set.
    void ReplyAndCopy(std::uint16_t client, int set, int cop, int ecr, int err,
                      const std::string& buff = {});
    void CopyToObserver(int set, int ecr, const std::string& msg);
    // To the holder of the set and, for an odd set, of its observer.
    void SendToSlot(int set, int ecr, const std::string& msg);

    // --- results
    void SetResultContext(int set, int cop, int ecr, const std::string& name,
                          const std::string& buff);
    void SendResult(int err);
    void SendStored(int ecr, int set, bool movedOn);
    void SetPending(int ecr, int set);
    void ClearPending();
    void Subscribe(int ecr);
    void Unsubscribe(int ecr);
    void ClearSlot(TSetDescr& slot);

    // --- ECR requests
    void HandleRequest(int ecr, const std::string& request);
    // True when the request is the ECR's last one again (same block counter
    // and text: the register missed our ACK); it becomes the last one.
    bool RepeatCheck(int ecr, const std::string& request);
    // Forwards [set][cop][0][ecr][0] + text; false when it did not fit.
    bool Forward(int ecr, int set, int cop, const std::string& text);
    // A set-1 record that waits for no answer, its DocLine and DocSrvID the
    // last two fields: kept until its holder says it is staged (or, while
    // nobody holds set 1, for the next holder when the ECR was posted
    // before; dropped when it never was), then forwarded. Raises when the
    // journal cannot take it.
    void KeepAndForward(int ecr, int cop, const std::string& text);
    // Every kept record of the ECR to the new holder of its set 1, in order,
    // paced by what the holder reads (HandOverMore).
    void HandOver(int ecr);
    // Sends the next kept records of a hand-over under way while fewer than
    // its InFlight of them wait for the holder's COP_STAGED and less
    // than kHandOverWindow waits in the queues of the holder and of the
    // observer of set 2; then the COP_STAGED that leaves half of them
    // unstaged, or the socket's drain, goes on with it. Paced by what the holder staged, not by what the sockets
    // take: the kernel's buffers would take a whole backlog at once, and a
    // holder whose receive window stays full behind it for the user
    // time-out is cut as dead while it reads and posts; and another
    // register's take answer and live records would queue behind it.
    void HandOverMore(int ecr);
    // A COP_STAGED of a record of the hand-over: InFlight follows the
    // holder's pace, so that the records ahead of another register's live
    // one take the holder about kHandOverAhead whether its database is
    // quick or slow, and a quick one still always has the next at hand.
    void HandOverStaged(int ecr);
    static constexpr std::size_t kHandOverWindow = 64 * 1024;
    void ForwardAndWait(int ecr, int set, int cop, std::string text);
    void CloseRecord(int ecr, std::string subtype, std::string text, bool longRecord);
    enum class TAsk { FPSell, FPPrint, Rec };
    void PrinterAsk(int ecr, TAsk ask, std::string request);
    void HandleInLinePoll(int ecr, const std::string& text);
    void HandleCommandSent(int ecr, int err);
    void HandleCommandReply(int ecr, int err, const std::string& text);
    void Release();

    // --- document counters (on the ECR's row of the record)
    std::int32_t DrawDocSrvID();
    std::int32_t GetDocSrvID(int ecr);
    std::int32_t RenewDocSrvID(int ecr);
    std::uint16_t NextDocLine(int ecr);
    std::uint16_t CurDocLine(int ecr) const;
    // The journal knows that no line from `line` up is handed out yet: it
    // learns a new bound before the number goes out, in steps of
    // kLineReserve. Forced to disk with `sync` (a DocSrvID drawn), else
    // with the next record kept: a kept record's numbers are on disk before
    // its ACK, and a killed server loses no write; only a power cut can
    // give an item request's line number once more, which no kept record
    // carries.
    void ReserveLines(int ecr, std::int32_t line, bool sync);
    static constexpr std::int32_t kLineReserve = 32;
    void SaveRecord();

    TSockServer& server_;
    TPolThread& poll_;
    TSrvSettingsRecord& record_;
    std::mutex& lock_; // the dispatcher lock
    bool holdBackPrinters_ = false; // a stop waits: no record goes to a printer
    const std::string versionText_;
    const TSaveHook save_;
    TPasswordHook passwordHook_;

    TEcrs ecrs_;
    TSalesKeep keep_;
    std::string request_; // the request being handled, as the register sent it
    TWaitRes waitRes_;
    std::uint8_t pendingEcr_ = 0;
    std::uint8_t pendingSet_ = 0;
    bool pollingActive_ = false;
    std::uint32_t grants_ = 0; // granted COP_REQs so far
    // A hand-over under way: the holder it goes to and the place of the next
    // kept record in the keep. Records kept meanwhile go out in their turn.
    struct THandOver {
        std::uint16_t Client = 0; // 0: none under way
        std::uint64_t At = 0;
        std::size_t Sent = 0;
        std::size_t Unconfirmed = 0; // sent, and not yet staged by the holder
        std::size_t InFlight = kHandOverFirst;
        std::chrono::steady_clock::time_point LastStaged{}; // the holder's last COP_STAGED of it
        double StagingMs = 0; // the holder's time a record, smoothed; 0 until measured
    };
    std::array<THandOver, kMaxEcr + 1> handOvers_{};
    // The log said that the ECR's records are kept for an absent holder.
    std::array<bool, kMaxEcr + 1> keepingSaid_{};
    // The lines a client's garbage provokes: one a second per client and kind.
    enum TClientLine : std::uint32_t { lnMalformed = 1, lnControlChar, lnTooLong };
    TLogThrottle clientLines_;
    // When each ECR's reply last proved its serial. A number takes another
    // serial, or a serial moves to another number, only once the register
    // that had it has not answered with it for this long: a late block of a
    // register that is still there never takes its place.
    std::array<std::chrono::steady_clock::time_point, kMaxEcr + 1> serialSeen_;
    static constexpr std::chrono::seconds kSerialMoves{60};
};

// --- Field routines of the request edits ---------------------------------------

// A text without '.' gets one so that `decimals` digits follow it, padded
// with zeros after any sign: "12345" -> "123.45", "5" -> "0.05",
// "-5" -> "-0.05", "" -> "0.00". A text with a '.' stays as it is.
std::string EnsurePoint(const std::string& text, int decimals);
// Without its first '.'.
std::string RemovePoint(const std::string& text);
// A decimal number with '.', else with the user's decimal separator; 0 when
// neither reads.
Currency StrToCurrMon(const std::string& text);
// A line result of the serial exchange as a client result: 0 -> 0, a
// time-out -> ERR_TIMEOUT, a refused or bad block -> ERR_BAD_LINE.
int LineErrToErr(int lineErr);
// True when the text holds no control character (below 0x20): such a byte
// would reach the shared line as it is (the code tables keep them) and could
// start, end, take or free a block of another register.
bool IsLineSafeText(const std::string& text);

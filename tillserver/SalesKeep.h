// The sales records a register has been told are taken, kept by the server
// until the holder of set 1 says that it staged them: every record that
// waits for no answer (sales, surcharges, payments, closes, orders) is
// written to the journal and forced to disk before the register gets its
// ACK, handed to the holder of set 1 in the order the register sold, and
// handed over again to the next holder until a COP_STAGED names it. A
// record is known by its ECR, DocSrvID and DocLine, so the journal also
// keeps the document counters that give those numbers: a server killed at
// any moment never hands out a number twice.
//
// The journal is a text file of one entry a line, appended and forced to
// disk where durability matters, and rewritten whole (atomically) once
// most of its lines are spent:
//   P <ecr>                                   set-1 records of the ECR went to a holder once
//   N <ecr> <DocSrvID> <line bound> <NextDocSrvID>  the counters; no line at or above the bound was handed out
//   K <ecr> <DocSrvID> <DocLine> <message in hex> <request in hex>   a record kept
//   R <ecr> <request in hex>                  the request of the ECR's last record
//   S <ecr> <DocSrvID> <DocLine>              staged (or dropped): forgotten
//   T <ecr> <seconds since 1970>              the ECR's oldest kept record was kept then
//   U <ecr>                                   the ECR's records let go: dropped, no longer posted
// A line cut short by a stop is cut off when the journal is opened, and the
// piece a failed write left before a whole line (platform/JournalFile) is
// logged and passed over. Lines a release before the frames appended, also
// after framed ones, are read where they stand; a journal with a line that
// is none of these (damaged on the disk, or a release's this one does not
// know) is not opened at all.
//
// The rewrite runs on a thread of its own, so that a record's ACK never
// waits for it: it writes what counted when it began and then the lines
// appended meanwhile, and swaps the files under the lock that every append
// takes, for the time of the last few lines' sync.
//
// The keep is bounded: past `bound` records the oldest is dropped, with a
// log line for the first and every thousandth of an ECR. Without a path
// (tests of the dispatcher alone) nothing is written and the records are
// kept in memory.
//
// Not thread-safe: the dispatcher calls it under its lock (the rewrite's
// thread only reads the records, under a lock of the keep's own).
#pragma once

#include "platform/JournalFile.h"

#include <cstddef>
#include <cstdint>
#include <array>
#include <chrono>
#include <map>
#include <mutex>
#include <sys/types.h>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

class TSalesKeep {
public:
    static constexpr std::size_t kDefaultBound = 100000;

    struct TRecord {
        int Ecr = 0;
        std::int32_t DocSrvID = 0;
        std::int32_t DocLine = 0;
        std::string Msg;     // the packed message as the holder gets it
        std::string Request; // the register's block it came from, as it came
    };
    struct TCounters {
        std::int32_t DocSrvID = 0;
        std::int32_t LineBound = 0; // lines below it may have been handed out
    };

    TSalesKeep() = default;
    ~TSalesKeep();
    TSalesKeep(const TSalesKeep&) = delete;
    TSalesKeep& operator=(const TSalesKeep&) = delete;

    // Reads the journal (a missing one is empty) and keeps it open for
    // appending. Raises std::runtime_error when it cannot be read or opened,
    // or holds a line it cannot read.
    void Open(const std::string& path, std::size_t bound = kDefaultBound);
    // Closes the journal once a rewrite under way is done.
    void Close();
    const std::string& Path() const { return path_; }

    // A holder took the ECR's set 1 once: while nobody holds set 1 its
    // records are kept for the next holder; an ECR never posted drops them.
    bool Posted(int ecr) const;
    // Marks the ECR posted, forced to disk; raises when it cannot be written
    // (the ECR then counts as posted until the server stops).
    void MarkPosted(int ecr);
    // Drops every kept record of the ECR and ends its being posted, forced
    // to disk (raises when it cannot be). Returns how many records went.
    std::size_t LetGo(int ecr);
    // Writes and forces the record to disk; raises when it cannot, and then
    // the record is not kept. Marks the ECR posted when `posted`. Returns
    // false, after a log line, when the bound dropped the oldest record.
    bool Keep(const TRecord& record, bool posted);
    // The block of the ECR's last record kept, as the register sent it:
    // after a restart, a register that missed the ACK of that block sends
    // it again, and it must count as a repeat. Empty when none.
    std::string LastRequest(int ecr) const;
    // Forgets a kept record; false when none has these numbers.
    bool Staged(int ecr, std::int32_t docSrvID, std::int32_t docLine);
    // The ECR's kept records in the order they were kept.
    std::vector<TRecord> Kept(int ecr) const;
    // The ECR's first kept record at or after place `at` in the order kept;
    // `at` becomes its place, or the place after every record when none is.
    // A place stays valid while records are kept and staged.
    const TRecord* KeptFrom(int ecr, std::uint64_t& at) const;
    std::size_t Count() const { return records_.size(); }
    std::size_t Count(int ecr) const;
    // When the ECR's oldest kept record was kept (seconds since 1970); 0
    // when it keeps none or the journal did not say.
    std::int64_t KeptSince(int ecr) const;
    // Records the bound dropped of the ECR since the server started.
    std::size_t Dropped(int ecr) const;

    // The counters as the journal last had them, and the server-wide next
    // DocSrvID (0 when the journal holds none).
    const TCounters* Counters(int ecr) const;
    std::int32_t NextDocSrvID() const { return nextDocSrvID_; }
    // Writes the ECR's counters; forced to disk with `sync`, else with the
    // next record kept (a write survives a killed server either way).
    void NoteCounters(int ecr, const TCounters& counters, std::int32_t nextDocSrvID, bool sync);

    // A rewrite of the journal is under way on its thread.
    bool Rewriting() const;
    // Why the journal could not be written last time; empty while it can.
    // Every keep, mark and note raises meanwhile, nothing unwritten counts
    // as kept, and a journal that could not be opened is opened again at a
    // steady pace as the registers send their records again.
    std::string Fault() const;

    // The journal and the ECR's counters as they stand: a register's block
    // whose record could not be kept takes back what it wrote with RollBack,
    // so that its numbers are given again when the register sends it again.
    struct TMark {
        int Ecr = 0;
        off_t Size = -1;
        std::size_t Lines = 0;
        std::size_t Rewrites = 0;
        std::size_t Rewrite = 0;     // the rewrite under way (0: none): its tail is taken back too
        std::size_t TailBytes = 0;   // of the rewrite's whole tail, what its thread took too
        std::size_t TailLines = 0;
        std::optional<TCounters> Counters;
        std::int32_t NextDocSrvID = 0;
    };
    TMark Mark(int ecr) const;
    void RollBack(const TMark& mark);

private:
    using TKey = std::tuple<int, std::int32_t, std::int32_t>;
    // False when the line is none the journal writes.
    bool Apply(const std::string& line);
    void Insert(const TRecord& record);
    void Erase(std::map<TKey, std::uint64_t>::iterator at);
    void EraseEcr(int ecr);
    // Raises the journal's last error (errno).
    [[noreturn]] void Fail() const;
    // Under fileLock_: writes the lines or raises.
    void Append(const std::string& lines, bool sync);
    // Under fileLock_: opens the journal when it is closed, no more often
    // than at a steady pace; false with errno when it stays closed.
    bool Reopen();
    // Under fileLock_: notes and raises errno's failure to write the journal.
    [[noreturn]] void Unwritten();
    // Under fileLock_: starts the rewrite once most lines of the file are spent.
    void RewriteWhenSpent();
    // The rewrite's thread: the journal as it stood before record place
    // `upTo` (its head of counters and marks, then its records), then the
    // lines appended since; swapped in under fileLock_.
    // `head` and `requests` are framed.
    void Rewrite(std::string head, std::string requests, std::size_t headLines, std::uint64_t upTo);

    std::string path_;
    TJournalFile file_;
    std::size_t bound_ = kDefaultBound;
    std::uint64_t nextSeq_ = 1;
    std::map<std::uint64_t, TRecord> records_; // by the order kept
    std::map<TKey, std::uint64_t> bySeq_;
    std::map<int, TCounters> counters_;
    std::int32_t nextDocSrvID_ = 0;
    std::vector<bool> posted_ = std::vector<bool>(100, false);
    std::map<int, std::string> lastRequest_;
    std::array<std::size_t, 100> counts_{};
    std::array<std::int64_t, 100> since_{};
    std::array<std::size_t, 100> dropped_{};
    std::size_t lines_ = 0;          // lines in the file
    std::size_t rewriteAt_ = 0;      // after a failed rewrite: no new one before this many lines
    std::size_t rewrites_ = 0;       // rewrites swapped in: a mark of the file before one is void
    std::string fault_;              // the last write's failure; empty when it went through
    std::chrono::steady_clock::time_point nextReopen_{};
    int reopenErr_ = 0;

    // Guards file_, lines_, fault_, the rewrite's state and every change of
    // records_ against the rewrite thread's reads.
    mutable std::mutex fileLock_;
    std::thread rewriter_;
    bool rewriting_ = false;
    std::size_t rewritesBegun_ = 0;
    std::string rewriteTail_;        // lines appended since the rewrite began, not yet taken
    std::size_t rewriteTailLines_ = 0;
    std::size_t tailTakenBytes_ = 0; // of the tail, taken by the rewrite's thread so far
    std::size_t tailTakenLines_ = 0;
};

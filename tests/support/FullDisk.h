// Writes that fail as on a full disk: a test double of the journal's write
// (every TJournalFile append), failing once a budget of bytes is spent; and
// of its open, failing as a process out of file handles does. A real small
// file system that fills up is tests/support/SmallFileSystem.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <string>

class TFailingJournalWrites {
public:
    // Puts itself in as the journal's write; all goes through until FailAfter.
    TFailingJournalWrites();
    ~TFailingJournalWrites(); // write(2) again
    TFailingJournalWrites(const TFailingJournalWrites&) = delete;
    TFailingJournalWrites& operator=(const TFailingJournalWrites&) = delete;

    // The next `bytes` reach the file, a write that would pass them is cut
    // short there, and every one after fails with `err`.
    void FailAfter(std::size_t bytes, int err = ENOSPC);
    // Space again: every write goes through.
    void Heal();
    // The writes refused so far.
    int Refused() const { return refused_; }

private:
    std::atomic<long long> budget_{-1}; // -1: no bound
    std::atomic<int> err_{ENOSPC};
    std::atomic<int> refused_{0};
};

class TFailingJournalOpens {
public:
    // Puts itself in as the journal's open; all go through until Fail.
    TFailingJournalOpens();
    ~TFailingJournalOpens(); // open(2) again
    TFailingJournalOpens(const TFailingJournalOpens&) = delete;
    TFailingJournalOpens& operator=(const TFailingJournalOpens&) = delete;

    // Every open from now on fails with `err`, until Heal.
    void Fail(int err = EMFILE) {
        err_ = err;
        failing_ = true;
    }
    void Heal() { failing_ = false; }
    // The opens refused so far.
    int Refused() const { return refused_; }

private:
    std::atomic<bool> failing_{false};
    std::atomic<int> err_{EMFILE};
    std::atomic<int> refused_{0};
};

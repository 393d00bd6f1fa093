// Writes that fail as on a full disk: a test double of the journal's write
// (every TJournalFile append), failing once a budget of bytes is spent. A
// real small file system that fills up is tests/support/SmallFileSystem.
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

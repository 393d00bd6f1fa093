// Writes that fail as on a full disk, two ways: a test double of the
// journal's write (every TJournalFile append), failing once a budget of
// bytes is spent, and a real small file system (tmpfs) mounted on a folder
// of the test's own, which fills up like a shop's disk.
#pragma once

#include "tests/support/TempDir.h"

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

class TSmallFileSystem {
public:
    // A tmpfs of `kib` KiB on a fresh folder; Mounted() says whether the
    // system let the test mount it (it takes root).
    explicit TSmallFileSystem(std::size_t kib);
    ~TSmallFileSystem();
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    std::string File(const std::string& name) const { return dir_.File(name); }
    // Fills what is free with the file `name`; its removal frees it again.
    void Fill(const std::string& name) const;

private:
    TTempDir dir_;
    bool mounted_ = false;
    std::string error_;
};

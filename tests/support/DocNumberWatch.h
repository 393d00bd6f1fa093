// Watches the numbers of generator DOC_ID_GEN in a test: every number taken
// must have its DocH or OrderH row, committed or still open, by the time the
// next statement starts. A posting that takes its number in one statement
// and inserts the row in a later one is caught at that later statement, the
// very moment another program could read the number's absence.
//
// While a watch lives, every statement that this process prepares or
// executes through the client library (on any connection, any thread) first
// has the watch look at the numbers taken since its last look. The watch's
// own statements are not looked at. One watch at a time.
#pragma once

#include "tests/support/TestDatabase.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class TDocNumberWatch {
public:
    explicit TDocNumberWatch(TTestDatabase& database);
    ~TDocNumberWatch();
    TDocNumberWatch(const TDocNumberWatch&) = delete;
    TDocNumberWatch& operator=(const TDocNumberWatch&) = delete;

    // What the looks found: each number seen taken without a row, and each
    // look that could not be made. Empty when all is well.
    std::vector<std::string> Faults() const;
    // How many numbers were taken while the watch lived.
    std::int64_t Taken() const;

    // For the client library's hooks: one look before a statement starts.
    // Never raises; a look that fails is a fault.
    void Look() noexcept;

private:
    bool HasRow(std::int64_t number);

    mutable std::mutex lock_;
    TIBDatabase db_;
    std::int64_t first_ = 0, last_ = 0; // generator values at the start and at the last look
    std::vector<std::string> faults_;
};

// The relay's own memory of the documents it printed, in a file of its own
// beside the program (receiptrelay.prn), so that what the fiscal ECR
// printed is known without the database: a database restored from an
// archive has those documents unprinted again, and the relay must mark
// them printed instead of printing them a second time.
//
// A document is known by what a restored row still has and a new one does
// not: its number, its ECR, the server's document number (tillserver keeps
// its counters outside the database, so it never hands one out twice), its
// receipt number and its total. Each printed document is one line, forced
// to disk, with the moment it was printed:
//   P <unix seconds> <DocUniqID> <Ecr> <DocSrvID> <Bon> <total, raw>
// Lines older than kKeepDays are dropped at the next start (the file is then
// written anew, atomically): an archive older than that gets no protection
// from this file. A torn last line is passed over. A file that cannot be
// written is logged once and the relay prints on without it.
// Main thread only.
#pragma once

#include "platform/Currency.h"
#include "platform/JournalFile.h"

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <tuple>

struct TPrintedIdentity {
    int DocUniqID = 0;
    int Ecr = 0;
    int DocSrvID = 0;
    int Bon = 0;
    Currency Total;
    auto Key() const { return std::make_tuple(DocUniqID, Ecr, DocSrvID, Bon, Total.Raw()); }
    bool operator<(const TPrintedIdentity& o) const { return Key() < o.Key(); }
    bool operator==(const TPrintedIdentity& o) const { return Key() == o.Key(); }
};

class TPrintedDocs {
public:
    // Three monthly period closings: the oldest archive an owner restores
    // without going back to the closed periods' own.
    static constexpr int kKeepDays = 92;

    // Reads the file (a missing one is empty) and opens it for appending;
    // `now` gives the clock (tests).
    explicit TPrintedDocs(std::string path, std::time_t (*now)() = nullptr);
    TPrintedDocs(const TPrintedDocs&) = delete;
    TPrintedDocs& operator=(const TPrintedDocs&) = delete;

    const std::string& Path() const { return path_; }
    // Notes a printed document, forced to disk.
    void Printed(const TPrintedIdentity& doc);
    bool WasPrinted(const TPrintedIdentity& doc) const { return docs_.count(doc) != 0; }
    // The highest document number printed (0 for none).
    std::int64_t HighestNumber() const { return highest_; }
    std::size_t Count() const { return docs_.size(); }

private:
    std::time_t Now() const;
    void Load();

    std::string path_;
    std::time_t (*now_)();
    TJournalFile file_;
    std::set<TPrintedIdentity> docs_;
    std::int64_t highest_ = 0;
    bool failureLogged_ = false;
};

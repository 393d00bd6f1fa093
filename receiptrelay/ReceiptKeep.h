// The relay's memory of the receipts it prints, in a file beside the
// program (receiptrelay.jnl), so that a stop at any moment, a power cut of
// the whole installation included, leaves the next start what it needs:
// to end a receipt that the fiscal ECR still holds open, and to give the
// fiscal ECR's own documents every line it confirmed exactly once.
//
// A receipt is written, forced to disk, before its first record goes out:
// its records from its header to its end. Then, as they happen: the result
// of each record (forced for a text line, which must not print twice), each
// line the fiscal ECR confirmed (forced to disk before anything else is
// sent), the lines staged, its receipt numbers, the
// marking of its document and its end (its lines staged and its fiscal
// document made). What a power cut may take of the lines not forced, the
// start finds out again from the database (staged lines and the marks of
// the sales) or does again without harm (a subtotal, a closing total that
// the fiscal ECR refuses when no receipt is open). The file is written
// anew when a receipt begins and every receipt before it has ended.
//
// One line per fact, fields apart by tabs, the texts in hexadecimal
// (platform/JournalFile.h); a torn last line is cut off before the next
// write, a damaged line is passed over. A journal that cannot be written is
// logged once and the relay prints on without it; one that cannot be read
// is never written over: the relay says so and prints without it.
// Main thread only.
#pragma once

#include "platform/JournalFile.h"
#include "receiptrelay/RelayDocs.h"
#include "receiptrelay/RelayRecords.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

// The fiscal ECR's serial number and the numbers of a receipt, as last known.
struct TKeptNumbers {
    std::int32_t EcrSerial = 0;
    int OperNo = -1;
    std::int32_t Bon = 0;
    std::int32_t Zeroing = 0;
    bool operator==(const TKeptNumbers&) const = default;
};

struct TKeptLine {
    TStagedLine Line;
    bool Staged = false;
};

// A receipt as the journal holds it.
struct TKeptReceipt {
    // The result of a record that has none yet, of one the pump did not
    // send, of one a start left out because it may have printed, and of one
    // the server gave back unhanded as it stopped (it goes out again).
    static constexpr int kNoResult = -1;
    static constexpr int kNotSent = -2;
    static constexpr int kLeftOut = -3;
    static constexpr int kNotHanded = -4;

    int Seq = 0;
    int FiscalEcr = 0;
    int DocUniqID = 0;
    TKeptNumbers Numbers; // as known at its start, then from its N result
    std::vector<TRelayRecord> Records;
    std::vector<int> Results; // one per record
    std::vector<TKeptLine> Lines;
    bool Marked = false; // its document marked
    bool Ended = false;
};

class TReceiptKeep {
public:
    explicit TReceiptKeep(std::string path);
    ~TReceiptKeep();
    TReceiptKeep(const TReceiptKeep&) = delete;
    TReceiptKeep& operator=(const TReceiptKeep&) = delete;

    const std::string& Path() const { return path_; }

    // Reads the file: the receipts that have not ended, oldest first.
    // Unreadable lines are logged and passed over; a file that cannot be
    // read is logged and answers none.
    std::vector<TKeptReceipt> Load();

    // A receipt begins, forced to disk: its number, 0 when it could not be
    // written. The calls below do nothing for receipt 0.
    int Begin(int fiscalEcr, int docUniqID, const TKeptNumbers& numbers, const std::vector<TRelayRecord>& records);
    void Result(int seq, int index, int err, bool force = false);
    // The line the result of the receipt's record `index` confirmed, forced
    // to disk: it stands for that result too.
    void Confirmed(int seq, int index, const TStagedLine& line);
    void Staged(int seq, const TStagedLine& line);
    void Numbers(int seq, const TKeptNumbers& numbers);
    void Marked(int seq);
    void Ended(int seq);

private:
    bool Write(const std::string& lines, bool force);
    bool OpenFile();
    // Logs once until a write succeeds again.
    void Failed();

    std::string path_;
    TJournalFile file_;
    int nextSeq_ = 1;
    std::set<int> open_; // receipts that have not ended
    bool failureLogged_ = false;
    bool loaded_ = false; // the file was read: open_ and nextSeq_ hold
};

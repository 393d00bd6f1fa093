// The record pump: sends the queued receipt records to the fiscal ECR as
// set-13 commands through the ECR server, one at a time, the next only once
// the server reported the result of the one before. From the results it
// stages what the fiscal ECR confirmed, marks the printed lines and
// documents, makes the fiscal ECR's own document at the end of a receipt
// and keeps the receipt numbers of the fiscal ECR's N results.
//
// A sale counts as printed from the moment it goes out, and as in doubt
// until its result comes: its mark (the lines it prints, or the whole
// document for the summary sale) is committed before it is sent, so that a
// stop at any moment never has it printed twice. Its result 0 ends the
// doubt. A sale or text line the fiscal ECR says it did not execute (any
// result but 0 and 10) goes out again at once, inside its own receipt, up
// to three times more; a notice that its block was refused on the line
// (17) takes the sale's mark back meanwhile. A sale still not executed then,
// or one whose outcome is unknown (10: the ECR's ACK never came), is not
// sent again: it stays in doubt, its receipt is ended without it and its
// document is in doubt for the operator, so that no later receipt sells it
// alone; a text line is left out. After a stop before its result the sale stays in
// doubt, and so does its document, until the operator settles it
// (TRelayDocs::SettleInDoubt). A detailed document is marked printed only
// when every line was. The documents whose
// receipt left something unprinted are kept (Unprinted) for the rest of
// the run, so that the automatic print passes them over; a request can
// still print them. A locked-keyboard surcharge is sold only in a receipt
// that printed a sale.
//
// The database work of a result (staging the confirmed line, the
// document's marking at its M record) waits until the next record is at
// the server, so that the fiscal ECR prints while the database writes;
// everything is done before the pump ends and by Flush. With automatic
// print the document of the last receipt is marked once the next
// composition's first record is out (or the composition found none).
//
// With a receipt journal (ReceiptKeep.h) the pump keeps each receipt from
// its first record on, and Resume, at the start of a run, takes up what a
// stop left: it stages the confirmed lines the database lacks, ends the
// sales whose result came, makes the documents of receipts that ended and
// prints the rest of a receipt the fiscal ECR still holds open, all but a
// record that may have printed already (a text line of it too); a receipt
// so cut leaves its document in doubt unless it could be ended whole (a
// text line left out does not cut it).
//
// Main thread only; the messages go out through the sender given.
#pragma once

#include "common/ServerMsg.h"
#include "receiptrelay/ReceiptKeep.h"
#include "receiptrelay/RelayDocs.h"
#include "receiptrelay/RelayRecords.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

// What a run hands to the composition and the pump.
struct TRelayMode {
    bool KeyboardLocked = false;
    bool AutoPrint = false;
    bool Summarized = false;
    int FiscalEcr = 0;
    int FiscalModel = 0;
    int FiscalDecPoint = 2;
    TSummaryItem Summary;
    int DefTaxGroup = 2;
    TEcrSet CommandingEcrs;
};

class TRecordPump {
public:
    // A message for the server (Name empty, Err 0); it fits in one frame.
    using TSend = std::function<void(std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff)>;
    // Asks for the next automatic composition, later, from the event loop.
    using TPostNext = std::function<void()>;

    TRecordPump(TRelayDocs& docs, TFiscalDocs& fiscal, TSend send, TPostNext postNext);

    // The receipt journal, none to keep nothing.
    void SetKeep(TReceiptKeep* keep);
    // The memory of the printed documents (PrintedDocs.h), none to keep nothing.
    void SetPrinted(TPrintedDocs* printed) { printed_ = printed; }
    // At the start of a run, the pump idle: takes up what the journal holds.
    void Resume();

    void SetMode(const TRelayMode& mode) { mode_ = mode; }
    const TRelayMode& Mode() const { return mode_; }
    // The server named itself: T and C records get ";;;", S records ";;",
    // and N results are read without the fields an older server adds.
    void SetServerIdentified(bool on) { identified_ = on; }
    bool ServerIdentified() const { return identified_; }

    // A new connection: the queue is emptied, the pump idle and the
    // documents left unprinted forgotten. The sale that was at the server
    // stays in doubt (logged): the server may have handed it to the fiscal
    // ECR.
    void Reset();

    // Does the database work that waits for the next record (before the
    // connection closes).
    void Flush();
    // Appends records; an idle pump starts on them (confirmed total 0).
    // While the pump finishes its receipt they are left out (logged).
    void Append(const std::vector<TRelayRecord>& records);
    // A stop asked for: the receipt under way is printed to its end, and
    // done runs once the pump has stopped at the receipt's boundary (at once
    // when it is idle); what is queued after that receipt waits for the
    // next run. A Reset gives up the wait without calling done.
    void FinishReceipt(std::function<void()> done);
    bool Finishing() const { return static_cast<bool>(finishing_); }
    bool Busy() const { return busy_; }
    // Records of the document are queued or at the server.
    bool Holds(int docUniqID) const;
    // The sale is at the server, or printed and not yet marked so: its doubt is the pump's.
    bool AwaitsResult(const TSaleInDoubt& sale) const;
    std::size_t Queued() const { return queue_.size(); }

    // A set-13 result (Cop 4, 5, 6, 8, 11, 12) of the record at the server;
    // anything else is left alone. The pump goes on with the next record.
    void HandleResult(const TServerMsg& msg);
    // A set-13 notice (13/160) that a block went out: one that says the
    // sale at the server did not reach the fiscal ECR takes its mark back.
    void HandleNotice(const TServerMsg& msg);

    // The document marking of the mode: true when the document is now
    // marked printed; otherwise it counts as left unprinted in this run.
    bool MarkDocument(int docUniqID);
    bool LeftUnprinted(int docUniqID) const { return unprinted_.count(docUniqID) != 0; }

    // Values kept from receipt to receipt and from run to run.
    Currency ConfirmedTotal() const { return confirmedTotal_; }
    std::int32_t FiscalEcrSerial() const { return fiscalEcrSerial_; }
    int ReceiptOperNo() const { return receiptOperNo_; }
    std::int32_t ReceiptBon() const { return receiptBon_; }
    std::int32_t ReceiptZeroing() const { return receiptZeroing_; }

private:
    // A record in the queue with its place in the receipt journal.
    struct TQueued {
        TRelayRecord Record;
        int Seq = 0;    // its kept receipt, 0 for none
        int Index = -1; // among the kept receipt's records
        int Tries = 0;  // the times it went out before and did not execute
    };

    // Sends the next record, or ends the pump when none is left.
    void PumpNextRecord();
    // Ends the pump at a receipt's boundary for the stop that waits.
    void EndForTheStop();
    // The sale at the server is the first of its receipt: the receipt is
    // kept from it to its end.
    void BeginKept();
    // The line a result confirmed: kept, then staged with the next record out.
    void Confirm(TStagedLine line);
    // Resume's work on one kept receipt.
    bool RecoverLines(TKeptReceipt& kept);
    void EndKept(const TKeptReceipt& kept, bool linesWaiting);
    void ResumeReceipt(const TKeptReceipt& kept, bool linesWaiting);
    // False when nothing went out (the record was dropped).
    bool SendRecord(const TRelayRecord& record);
    bool Send(int cop, const std::string& buff);
    // The record at the server was given back unhanded (result 4).
    void GivenBack();
    // A sale or text line not executed goes out again; false when it is
    // not to be tried again.
    bool TryAgain(const TServerMsg& msg);
    std::string ReceiptLineText(const TRelayRecord& record);
    void SaleResult(const TServerMsg& msg);
    // The sale at the server was not printed: its mark goes.
    void TakeBackSale();
    void SurchargeResult(const TServerMsg& msg);
    void PercentResult(const TServerMsg& msg);
    void ReceiptNumbers(const TServerMsg& msg);
    void EndOfReceipt(int docUniqID, int seq);
    TFiscalDoc FiscalDocOf(int docUniqID, int seq) const;

    TRelayDocs& docs_;
    TFiscalDocs& fiscal_;
    TSend send_;
    TPostNext postNext_;
    TRelayMode mode_;
    bool identified_ = false;

    TReceiptKeep* keep_ = nullptr;
    TPrintedDocs* printed_ = nullptr;
    std::deque<TQueued> queue_;
    bool busy_ = false;
    std::optional<TRelayRecord> inFlight_;
    int inFlightCop_ = 0;
    int inFlightSeq_ = 0;
    int inFlightIndex_ = -1;
    int inFlightTries_ = 0;
    int currentDoc_ = 0;                  // the document of the last record taken from the queue
    std::function<void()> finishing_;     // a stop waits for the receipt under way
    bool saleMarked_ = false;              // the sale at the server is marked printed, in doubt
    std::optional<TRelayRecord> printedSale_; // a sale printed, still marked in doubt
    std::optional<TStagedLine> confirmed_; // the last confirmed line, not staged yet
    std::optional<int> endingDoc_;         // the document of an M record, not marked yet
    int endingSeq_ = 0;                    // its kept receipt
    std::set<int> cut_;                    // documents of receipts a stop cut: in doubt at their M

    // The last sale sent.
    struct TCurrentSale {
        int DocUniqID = -1;
        std::int64_t Plu = -1;
        int TaxGroup = 0;
    } currentSale_;
    Currency confirmedTotal_;
    // Documents with a sale printed in the receipt being printed: only they
    // get their surcharge sold, and a summarized one is then printed.
    std::set<int> salePrinted_;
    std::set<int> unprinted_;   // documents whose receipt left something unprinted
    std::int32_t fiscalEcrSerial_ = 0;
    int receiptOperNo_ = -1;
    std::int32_t receiptBon_ = 0;
    std::int32_t receiptZeroing_ = 0;
};

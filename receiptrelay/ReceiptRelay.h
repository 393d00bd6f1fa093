// The relay at work once a run is established: the requests of the
// commanding ECRs (11/128) are answered and their receipts composed, the
// documents marked for automatic print are composed one after the other
// while the pump is idle, and the set-13 results go to the pump.
//
// A document is composed once at a time: one whose records are queued or at
// the server is left out of both searches (a request for it is answered as
// found and queues nothing), and the automatic print passes over the
// documents that were left unprinted in this run.
//
// Main thread only; messages go out through the sender, the next automatic
// composition is asked for through the poster (the program posts it to its
// event loop).
#pragma once

#include "common/ServerMsg.h"
#include "receiptrelay/RecordPump.h"
#include "receiptrelay/RelayDocs.h"

#include <memory>
#include <string>

class TReceiptRelay {
public:
    TReceiptRelay(TIBDatabase& db, TRecordPump::TSend send, TRecordPump::TPostNext postNext);
    TReceiptRelay(const TReceiptRelay&) = delete;
    TReceiptRelay& operator=(const TReceiptRelay&) = delete;

    void SetMode(const TRelayMode& mode) { pump_.SetMode(mode); }
    const TRelayMode& Mode() const { return pump_.Mode(); }
    void SetServerIdentified(bool on) { pump_.SetServerIdentified(on); }
    // A new connection to the server (see TRecordPump::Reset).
    void Reset() { pump_.Reset(); }
    // The receipt journal in that file (ReceiptKeep.h); without one nothing is kept.
    void SetKeepFile(const std::string& path);
    // The memory of the printed documents in that file (PrintedDocs.h);
    // without one a restored database has its documents printed again.
    void SetPrintedFile(const std::string& path);
    const TPrintedDocs* Printed() const { return printed_.get(); }
    // A run's start, the pump idle: the document numbers raised to the
    // highest one printed (a restored database may have them back), then
    // what a stop left is taken up (TRecordPump::Resume).
    void Resume();

    // 11/128 and the set-13 results and notices; false for every other message.
    bool HandleMessage(const TServerMsg& msg);
    // The automatic composition (the next-receipt message): the oldest
    // waiting document of the commanding ECRs, when the pump is idle.
    void NextReceipt();

    // The sales in doubt as last read, the one at the server left out.
    const std::vector<TSaleInDoubt>& SalesInDoubt() const { return inDoubt_; }
    // Reads them again from the database; with log each is logged. False
    // (logged) when the database could not say.
    bool ReadSalesInDoubt(bool log);
    // The operator settles a sale in doubt: printed, or not printed, when it
    // is unprinted again and, with printNow, its document's receipt is
    // queued at once (otherwise the next print of the document prints it).
    bool SettleInDoubt(const TSaleInDoubt& sale, bool printed, bool printNow);

    TRecordPump& Pump() { return pump_; }
    TRelayDocs& Docs() { return docs_; }
    TFiscalDocs& FiscalDocs() { return fiscal_; }

private:
    enum class TComposed { Queued, NothingLeft, Failed };

    void HandleRequest(const TServerMsg& msg);
    void ComposeNext();
    // Reads the document and queues its receipt; the failures are logged
    // under place + " - Selecting ...".
    TComposed Compose(int docUniqID, TReceiptPath path, const std::string& place);
    // The document is one printed before the database was restored: it is
    // marked printed, logged, instead of being printed again.
    bool PrintedBefore(int docUniqID, const std::string& place);
    void Answer(int ecr, TRequestAnswer answer);
    // A request found no unprinted document: the log names those of the
    // receipt that wait for the operator.
    void LogInDoubt(int bon, int ecr, const std::string& place);
    // The handler's name in the log texts.
    std::string HandlerName() const;

    TRecordPump::TSend send_;
    TRecordPump::TPostNext postNext_;
    TRelayDocs docs_;
    TFiscalDocs fiscal_;
    TRecordPump pump_;
    std::unique_ptr<TReceiptKeep> keep_;
    std::unique_ptr<TPrintedDocs> printed_;
    std::vector<TSaleInDoubt> inDoubt_;
};

// The log line of a server message with a result other than 0 (set 255 aside).
void LogServerError(const TServerMsg& msg, bool summarized);

// The sales posting service without any window: the handler of every
// message the ECR server forwards on set 1 for the taken ECRs (sale lines,
// item requests, surcharges, payments, receipt, order and bill closes), the
// per-ECR receipt states, the answers to item requests, the staging in
// TrnLines and the posting of documents (DocH/DocL, OrderH/OrderL).
//
// The database belongs to the caller: connect it, check its version, then
// call DatabaseReady (starts the long-lived transactions, purges the log as
// the switches say, loads the coded-barcode templates) and InitEcrs.
// Messages go out through the sender given to SetSender (one packed message
// each). Everything runs on the main thread, one message at a time.
//
// Errors: a message whose handling fails for its own content is given up
// (its rows already committed stay); the failure goes to the log file and
// to OnException. Any other failure halts the core (OnDatabaseFailed).
// Postings (a receipt, an order, a bill) commit whole or not at all.
#pragma once

#include "common/IBDBDefs.h"
#include "common/MerovoMsg.h"
#include "common/ServerMsg.h"
#include "platform/Currency.h"
#include "platform/IBClient.h"
#include "salesposter/BarCodeUtils.h"
#include "salesposter/CustomEcr.h"
#include "salesposter/SlspSettings.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TParamList;

class TSalesposterCore {
public:
    using TSend = std::function<void(const std::string& msg)>;

    explicit TSalesposterCore(TIBDatabase& db);
    ~TSalesposterCore();
    TSalesposterCore(const TSalesposterCore&) = delete;
    TSalesposterCore& operator=(const TSalesposterCore&) = delete;

    // [Options] of the program's own INI file, read at every start: a
    // barcode missing from NomenBarCodes also tried as an item code; item
    // requests answered at all.
    TSalesposterOptions Options;
    // The server named itself in its answer to a take: the longer item answers.
    bool ServerIdentified = false;
    // The program's file name, in front of the Log rows of the run.
    std::string ProgramName = "salesposter";
    // The pause between two attempts of a bill posting that met a lock conflict.
    int LockRetryPauseMs = 1100;

    void SetSender(TSend send) { send_ = std::move(send); }
    // Answers to take requests (Cop 1) that reach DataIn, after TakeAnswered.
    std::function<void(const TServerMsg&)> OnTakeAnswer;
    // A message whose handling failed, after the log-file line.
    std::function<void(const std::exception&)> OnException;
    // The database failed a message for a reason that is not the message's
    // own (FailsForGood says no: a full disk, an I/O error, a lock time-out,
    // a lost connection): the record is not confirmed, so the server keeps
    // it, and no further message is handled until DatabaseReady runs after
    // the next connect, so that no later record is staged before it. The
    // service ends the run, as after a lost database.
    std::function<void(const std::exception&)> OnDatabaseFailed;
    bool Halted() const { return halted_; }

    // --- Connection and start --------------------------------------------------
    // Runs after every connect to a database of the right version: starts
    // the transactions, applies the log switches of `params` (NOLOG, DELLOG
    // or LOGDAY, LOGREC), prepares the item queries and loads the templates.
    // Raises what failed after a log-file line.
    void DatabaseReady(const TParamList& params);
    // One state per ECR described in Kasi (1..99); ERangeError for a DecPoint
    // above 255 or a Model outside 1..10.
    void InitEcrs();
    // The selected ECRs without a state, joined by ","; empty when none.
    std::string UndescribedEcrs(const TEcrSet& selected) const;
    TCustomEcr* State(int ecr) { return ecr >= 1 && ecr <= 99 ? states_[static_cast<std::size_t>(ecr)].get() : nullptr; }
    TBarCodeMaskList& BarcodeTemplates() { return templates_; }
    TDBLogQuery& LogQuery() { return log_; }

    // Log purges on the database log query; each commits with retained context.
    static void PurgeLogByAge(TIBSQL& query, int days);
    static void PurgeLogByCount(TIBSQL& query, int count);

    // The tables that grow with every record, trimmed while the service
    // runs, as DatabaseReady trims them after a connect: StagedRecords'
    // rows older than a month, and Log's older than the DELLOG (LOGDAY)
    // days when given. One step deletes at most kPurgeBatch rows of each,
    // through the tables' time indexes, in a transaction of its own that
    // waits on no lock: a posting never waits for it, and rows another
    // transaction holds wait for a later step. True when a table has more
    // rows to go; a failure is logged and gives false.
    static constexpr int kPurgeBatch = 500;
    static constexpr int kStagedRecordsDays = 31;
    bool PurgeStep();

    // --- Messages --------------------------------------------------------------
    // One message from the server; a failure is logged and reported to
    // OnException. IPClientDataIn unpacks it first.
    void DataIn(const TServerMsg& m);
    // Every message so far is handled (nothing waits in the socket): the
    // transactions end, so that none holds the database's oldest snapshot
    // while the service waits. Ending them after each record instead costs
    // a catch-up a quarter of its pace; a stream of records that never
    // leaves the input empty ends them every kWorkSpan.
    void EndWork() noexcept;
    static constexpr std::chrono::milliseconds kWorkSpan{500};
    void IPClientDataIn(const std::string& data);
    // An answer to a take: its Log row, and ServerIdentified follows it.
    void TakeAnswered(const TServerMsg& m);

    // A sales record the server keeps until it hears that it is staged, by
    // the server's numbers (its last two fields), and none for the other
    // messages. Such a record is staged once however often it comes: its
    // row in StagedRecords commits with its staging, and one that the
    // server hands over again (Name kHandedOverAgain) found there with the
    // same text is skipped. Either way the server is told (COP_STAGED),
    // unless the database connection was lost.
    struct TRecordId {
        int Ecr = 0;
        int DocSrvID = 0;
        int DocLine = 0;
    };
    static std::optional<TRecordId> KeptRecordId(const TServerMsg& m);

    // --- Postings (also reached through the messages) --------------------------
    void AddCommDoc(int ecr, const std::string& record);
    void AddOrdDoc(int ecr, const std::string& record);
    void AddRestDoc(int ecr, const std::string& record);
    bool MarkZReport(int ecr, int z);
    void CloseOpenOrders(int ecr, int z);

private:
    void HandleMessage(const TServerMsg& m);
    // A connect's or a record's work begins trnNomen and trnDocOrd (each
    // posting commits retaining as it goes); EndWork ends them.
    void BeginWork();
    void Halt(const TServerMsg& m, const std::exception& e);
    bool StagedBefore(const TRecordId& id, const std::string& buff);
    // The record's row in StagedRecords, in trnDocOrd right before the
    // statement that stages the record, so that both commit together.
    void ClaimRecord();
    void PurgeStagedRecords();
    void Send(std::uint8_t cop, std::uint8_t ecr, std::uint8_t err, const std::string& buff);
    void NoAnswer(const TServerMsg& m) { Send(5, m.Ecr, m.Err, {}); }
    void LogRow(const TServerMsg& m, const TCustomEcr& s, const std::string& buff, int errc, int cop);
    // An item request's Log row, written as soon as its answer or refusal
    // is out (or its handling ended), so that no flush of the log delays
    // the waiting register; rows after it keep their order.
    void LogRequestAfterAnswer(const TServerMsg& m, const TCustomEcr& s, const std::string& buff);
    void WritePendingLogRow();
    void LogRow(const TServerMsg& m, const TCustomEcr& s, const std::string& buff) {
        LogRow(m, s, buff, m.Err, m.Cop);
    }
    void StageLine(const TCustomEcr& s, int ecr, std::int64_t plu, Currency cena, double qty, int trnCode, int vat);

    void OnItemAnswerResult(const TServerMsg& m, TCustomEcr& s);
    void OnSale(const TServerMsg& m, TCustomEcr& s);
    void OnPluSale(const TServerMsg& m, TCustomEcr& s);
    void OnBarcodeSale(const TServerMsg& m, TCustomEcr& s);
    void OnSurcharge(const TServerMsg& m, TCustomEcr& s);
    void OnPartPayment(const TServerMsg& m, TCustomEcr& s);
    void OnBillPartPayment(const TServerMsg& m, TCustomEcr& s);
    void OnClose(const TServerMsg& m, TCustomEcr& s, int lineField, int zField);

    void PluParams(TCustomEcr& s, std::int64_t plu);
    void PBN_PSO_Corection(int docSrvID, int ecr);
    void CloseStagedPayments(int ecr, int trnCode);
    // Spreads the state's held surcharge over the lines of its receipt and
    // commits; nothing of it remains when a step fails.
    void ApplyHeldSurcharge(int ecr, TCustomEcr& s);

    // Item requests.
    void OnPluRequest(const TServerMsg& m, TCustomEcr& s);
    void OnBarcodeRequest(const TServerMsg& m, TCustomEcr& s);
    std::string GetItemPrice(TCustomEcr& s, TIBSQL& query, bool alreadyRun, std::int64_t code);
    bool IsForbiddenItem(int ecr, std::int64_t code);
    // The whole-quantity rule: false (refused and logged) for a fraction of
    // an item sold in whole quantities only.
    bool WholeQuantityAllowed(const TServerMsg& m, TCustomEcr& s, const TIBSQL& item);
    // The answer (or the refusal) from the item's row and its price text.
    void AnswerItem(const TServerMsg& m, TCustomEcr& s, const TIBSQL& item, const std::string& price);
    void OnCodedBarcodeRequest(const TServerMsg& m, TCustomEcr& s);
    // qryBarCod run for the barcode; false when it failed (logged).
    bool FindBarcode(const std::string& barcode);

    // Postings: the body in trnDocOrd; a failure rolls back what it did since
    // the last commit, is logged under the name and passed on.
    void Posting(const char* name, const std::function<void()>& body);
    void TryAddRestDoc(int ecr, const std::string& record);
    void PostLeftovers(int ecr, int ecrId, int z);
    void DropLeftoversPostedBefore(int ecr);
    void CloseOrders(TIBDatabase& db, int ecr, int z);
    TCustomEcr& RequireState(int ecr);

    TIBDatabase& db_;
    TIBTransaction trnNomen_, trnDocOrd_, trnKasi_;
    TIBTransaction trnPurge_; // PurgeStep's own
    int logDays_ = -1;        // DELLOG or LOGDAY of the connect; -1: none
    TDBLogQuery log_; // trnLog and qryLog
    TIBSQL qryKasi_, qryByPlu_, qryPluCod_, qryBarCod_, qryForbid_;
    TIBSQL qryPBN_, qryProcess_, ibsql_, sql0Nadb_, sql1Nadb_, qryZReport_;
    TIBSQL qryLogKept_; // the Log rows of kept records, on trnDocOrd
    TIBStatementCache docOrd_; // the postings' statements on trnDocOrd
    std::array<std::unique_ptr<TCustomEcr>, 100> states_; // [1..99]
    // Per ECR [1..99], the document last found without staged part
    // payments (135, 140); 0: not known. Only this service stages them, so
    // the later lines of that document need not ask again until it does.
    std::array<int, 100> noStagedPayments_{};
    TBarCodeMaskList templates_;
    TSend send_;
    struct TPendingLogRow {
        TServerMsg Msg;
        int EcrId, BlockNo, DocLine, DocSrvID;
        std::string Buff;
    };
    std::optional<TPendingLogRow> pendingLog_;
    // The kept record being handled, its text, and whether its row is written
    // in the open part of trnDocOrd.
    std::optional<TRecordId> record_;
    std::string recordBuff_;
    bool claimed_ = false;
    bool halted_ = false; // OnDatabaseFailed: until DatabaseReady
    // When the running transactions were begun: a stream of records that
    // never leaves the input empty still ends them this often.
    std::chrono::steady_clock::time_point workBegan_{};
    // Records staged before that came again in a row: the first is logged,
    // the others counted and said once the run ends.
    std::size_t stagedAgainInRow_ = 0;
    void SayStagedAgain();
};

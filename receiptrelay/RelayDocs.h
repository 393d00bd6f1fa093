// The relay's work on the database: finding the documents to print, reading
// a document for its receipt, marking printed lines and documents, the
// fiscal ECR's zeroing number in Kasi, the start checks (the fiscal ECR, the
// summary item, the keyboard type of a model), and the fiscal ECR's own
// documents made from the lines it confirmed.
//
// The transactions of the run, each read_committed, rec_version, nowait:
// `process` (lookups, composition, document marking and the Kasi update)
// and `temp` (staged lines), kept open with retained context; and `mark`
// for the marks of the sales, each committed at once. Every value reaches
// the statements as a parameter.
//
// Errors: the lookups and reads raise EIBError for the caller to log under
// its step; the marking routines log and answer what they could do; the
// start checks answer a stop reason. Main thread only.
#pragma once

#include "common/MerovoMsg.h"
#include "platform/IBClient.h"
#include "receiptrelay/PrintedDocs.h"
#include "receiptrelay/RelayRecords.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The body of an SQL IN list of the ECRs as parameters, "0, :Ecr3, :Ecr4"
// (the leading 0 as EcrSetToList writes it, so an empty set selects ECR 0),
// and the binding of those parameters once the statement is set.
std::string EcrInList(const TEcrSet& ecrs);
void BindEcrInList(TIBSQL& query, const TEcrSet& ecrs);

// The stored states of a fiscal print: DocH.FiscPrinted 0 not printed, 1
// printed (or not needed), 2 a sale of the document is in doubt: it went to
// the fiscal ECR and its result never came. DocL.Obrab bit 1: the line was
// printed; bit 2 (with bit 1): its sale is in doubt.
inline constexpr int kFiscInDoubt = 2;

// A sale in doubt: a detailed sale (the lines of one item, price and tax
// group) or a document's summary sale.
struct TSaleInDoubt {
    int DocUniqID = 0;
    int Bon = 0;
    int Ecr = 0;
    std::optional<TLineKey> Line; // none: the summary sale of the whole document
    Currency Qty;                 // of the detailed sale's lines
    Currency Amount;              // the sale's amount
    bool operator==(const TSaleInDoubt&) const = default;
};
// "document 12 (receipt 5 of ECR 3): item 62, 1 x 1.00" as the log and the
// status window name it.
std::string SaleInDoubtText(const TSaleInDoubt& sale);

class TRelayDocs {
public:
    explicit TRelayDocs(TIBDatabase& db);
    TRelayDocs(const TRelayDocs&) = delete;
    TRelayDocs& operator=(const TRelayDocs&) = delete;

    TIBDatabase& Database() { return db_; }

    // --- Lookups (raise) ------------------------------------------------------
    // The unprinted documents with that receipt number on that ECR, smallest first.
    std::vector<int> UnprintedByReceipt(int bon, int ecr);
    // The documents with that receipt number on that ECR that hold a sale in doubt.
    std::vector<int> InDoubtByReceipt(int bon, int ecr);
    // The smallest unprinted document marked for automatic print of one of
    // the ECRs (none when the set is empty) that `skip` does not refuse.
    std::optional<int> NextAutomatic(const TEcrSet& ecrs, const std::function<bool(int)>& skip);
    // The header of the document; nullopt when it has no row.
    std::optional<TReceiptDoc> ReadHeader(int docUniqID);
    // The unprinted lines, one per item, price and tax group, by item code;
    // with printedBefore also whether a line was printed already.
    void ReadLines(TReceiptDoc& doc, bool printedBefore);
    // After a composition: closes the statements and commits `process` and
    // `temp` with retained context. Never raises.
    void EndComposition();

    // --- Marking ---------------------------------------------------------------
    // A sale counts as printed from the moment it goes to the fiscal ECR,
    // and as in doubt until its result comes: what it sells is marked, and
    // committed, before it is sent, so that no stop can have it printed
    // twice. A detailed sale marks the document's lines of its item, price
    // and tax group printed and in doubt (Obrab bits 1 and 2), the summary
    // sale the whole document; the document is in doubt meanwhile
    // (FiscPrinted 2), so that no print takes it up by itself. False
    // (logged) when the mark could not be written: the sale is not sent.
    // printedBefore: a sale printed before it whose doubt ends in the same
    // commit (ConfirmSold), so that no stop in between leaves it in doubt.
    bool MarkSold(const TRelayRecord& sale, const TRelayRecord* printedBefore = nullptr);
    // The fiscal ECR printed the sale: no longer in doubt. The document
    // counts as printed once nothing of it is left unprinted or in doubt.
    // When that fails (logged) the sale stays in doubt.
    void ConfirmSold(const TRelayRecord& sale);
    // The ECR did not print the sale: its mark is taken back. When that
    // fails (logged) the sale stays in doubt, unprinted but never sold twice.
    void UnmarkSold(const TRelayRecord& sale);
    // FiscPrinted = 1 when the document has no line left unprinted or in
    // doubt; true when it was set. An exception is logged and answers false.
    bool MarkDocDetailed(int docUniqID);
    // The summary sale's own mark set FiscPrinted when it went out: true when
    // it was printed. Commits `process` (an N result's Kasi update).
    bool MarkDocSummarized(bool salePrinted);
    // Kasi's zeroing number of the ECR when it changed, in `process` (which
    // the next document marking commits). Raises.
    void UpdateZeroing(int ecr, int zeroing);
    // What identifies the document across a restore (PrintedDocs.h);
    // nullopt when it has no row. Raises.
    std::optional<TPrintedIdentity> Identity(int docUniqID);
    // The document was printed before the database was restored: every
    // line and the document itself marked printed, committed. An exception
    // is logged and answers false.
    bool MarkPrintedBefore(int docUniqID);
    // A stop cut the document's receipt short: it is in doubt (FiscPrinted
    // 2) for the operator to settle. An exception is logged and answers false.
    bool MarkDocInDoubt(int docUniqID);

    // What the database holds of a sale record: none of its lines (or, the
    // summary sale, its document) marked, printed, or in doubt (raises).
    enum class TSaleState { Unprinted, Printed, InDoubt };
    TSaleState SaleState(const TRelayRecord& sale);

    // --- Sales in doubt -----------------------------------------------------------
    // Every sale in doubt, by document and item (raises).
    std::vector<TSaleInDoubt> SalesInDoubt();
    // The operator settles a sale in doubt: printed (the fiscal journal
    // holds it) or not printed, when it is unprinted again and printed by
    // the next receipt of its document. False (logged) when it could not be
    // written or the sale is no longer in doubt.
    bool SettleInDoubt(const TSaleInDoubt& sale, bool printed);

    // The statement of the staged lines (AddTrnLine), on `temp`.
    TIBSQL& StagingQuery() { return temp_; }
    // Commits `process` and `temp` when active (before the connection
    // closes); errors are ignored.
    void CommitAll();

private:
    // The documents of a receipt number on an ECR with that FiscPrinted,
    // smallest first.
    std::vector<int> ByReceipt(int bon, int ecr, int fiscPrinted);
    // The document's FiscPrinted := 1 in `process`, uncommitted. Raises.
    void SetFiscPrinted(int docUniqID);
    // Printed: by its result; Settled: printed by the operator's word.
    enum class TSaleMark { Sent, Printed, Settled, NotPrinted };
    struct TMarkStep {
        int DocUniqID;
        const std::optional<TLineKey>* Line; // of a detailed sale
        TSaleMark Mark;
        bool Document = true; // a detailed sale's document follows its lines
    };
    // The marking statement of that text on `mark`, prepared once.
    TIBSQL& MarkStatement(const std::string& sql);
    // Runs one step's statements in `mark` (raises).
    void ApplySaleMark(const TMarkStep& step);
    // Writes the steps' marks and commits them together; false after an
    // exception (nothing written), logged under `place` with what then holds.
    bool WriteSaleMarks(const std::vector<TMarkStep>& steps, const char* place, const char* failed);

    TIBDatabase& db_;
    TIBTransaction trnProcess_;
    TIBTransaction trnTemp_;
    TIBTransaction trnMark_;
    TIBSQL process_;
    TIBSQL temp_;
    std::map<std::string, std::unique_ptr<TIBSQL>> markStatements_;
};

// --- Start checks (each in a transaction of its own) --------------------------

// Stop reasons of the checks.
enum : int {
    kReasonNoFiscalEcr = 4,
    kReasonBadModel = 10,
    kReasonFiscalEcrUnknown = 11,
    kReasonFiscalEcrError = 12,
    kReasonNoSummaryItem = 14,
};

struct TFiscalEcrInfo {
    int Model = 0;
    int DecPoint = 2;
};
// 0 and the fiscal ECR's model and DecPoint, or a stop reason: 4 for ECR 0,
// 11 when Kasi has no row, 10 for a model outside 1..10, 12 on an error.
int ReadFiscalEcr(TIBDatabase& db, int ecr, TFiscalEcrInfo& info);
// 0 and the summary item (its name cut to 255 characters), 14 when Nomen
// has no row, 12 on an error.
int ReadSummaryItem(TIBDatabase& db, std::int64_t plu, TSummaryItem& item);
// Whether the ECR's model has a locked keyboard (model kinds 1..6); false,
// logged, for an ECR missing from Kasi, an unknown model or an error.
bool IsKeyBoardLocked(TIBDatabase& db, int ecr);

// --- The fiscal ECR's documents ----------------------------------------------

// A line the fiscal ECR confirmed, for TrnLines (AddTrnLine).
struct TStagedLine {
    int Ecr = 0;
    bool PriceHasDecimals = true;
    int DocSrvID = 0;
    int DocLine = 0;
    std::int64_t Plu = 0;
    Currency Cena;
    Currency Qty;
    int TrnCode = 0;
    int TrnVAT = 0;
    int KeptSeq = 0; // its receipt in the receipt journal (ReceiptKeep.h), 0 for none
};

// The document of a printed receipt (AddTrnLinesToDoc); without Make the
// receipt's lines are only staged (the fiscal ECR's own close posts them).
struct TFiscalDoc {
    int DocSrvID = 0;
    int Ecr = 0;
    int EcrID = 0;
    int Nulirane = 0;
    int OperNo = 0;
    int Bon = 0;
    int KeptSeq = 0;
    bool Make = true;
};

// Stages the confirmed lines and makes each printed receipt's document from
// them, in order. AddTrnLinesToDoc takes every staged line of the ECR, so a
// receipt whose document could not be made holds back the lines of the
// next one until it is made: two receipts never fold into one document.
// What failed (logged) is tried again at the next line or receipt; a line
// the database refuses for its values (not a conflict, not a lost
// connection) is left out, so that it never holds back the rest.
class TReceiptKeep;
class TFiscalDocs {
public:
    TFiscalDocs(TIBDatabase& db, TIBSQL& stagingQuery) : db_(db), staging_(stagingQuery) {}

    // The journal told of every line staged and every receipt ended.
    void SetKeep(TReceiptKeep* keep) { keep_ = keep; }
    // Forgets what waits: the journal holds it, and a start does it again.
    void Clear();
    // The line is in TrnLines (raises).
    bool IsStaged(const TStagedLine& line);

    void Stage(const TStagedLine& line);
    void CloseReceipt(const TFiscalDoc& doc);
    // Tries again what waits; true when nothing waits any more.
    bool Flush();
    // Receipts closed whose document is not made yet.
    std::size_t WaitingDocs() const { return docs_.size(); }
    // Lines not staged yet.
    std::size_t WaitingLines() const;

private:
    struct TWaitingDoc {
        std::vector<TStagedLine> Lines; // those not staged yet
        TFiscalDoc Doc;
    };
    // Stages lines from the front; false at the first that fails.
    bool StageLines(std::vector<TStagedLine>& lines);

    TIBDatabase& db_;
    TIBSQL& staging_;
    TReceiptKeep* keep_ = nullptr;
    std::deque<TWaitingDoc> docs_;
    std::vector<TStagedLine> open_; // of the receipt being printed
};

// The export object: one per connection, run on every trigger. It turns the
// sale lines not yet exported into records of the export file and marks the
// lines exported (bit 0 of Obrab) so that every sale reaches the file once.
//
// A run writes and marks in units (a document; a group of the summarised
// kind; the whole run of the super-summarised kind): the unit's records are
// written and handed to the disk, and then its marks are committed. When
// anything fails before the commit, the marks are rolled back and the
// unit's records are taken back out of the file, so the file and the marks
// never disagree; what earlier units committed stays. A run that was cut
// short where nothing could clean up (killed, a commit with no answer) left
// its note (ExportJournal.h); the next run first settles that: a last unit
// whose marks are not in the database is taken back out of the file.
//
// The lock file "FORBID" in the export file's folder suspends the runs: a
// run that finds it does nothing at all. An empty ECR mask exports nothing.
// Failures are raised to the caller (the main window logs them).
#pragma once

#include "accountingfeed/ExportJournal.h"
#include "accountingfeed/ExportTarget.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What the recovery reads out of a record: the keys of the lines it stands for.
struct TRecordKey {
    std::int64_t DocUniqID = 0;
    std::int64_t Plu = 0;
    int Kind = 0;
    int Ecr = 0;
    int Nulirane = 0;
    Currency Cena;
    TDateTime Day;
};

// One export kind as the recovery of an unfinished run sees it.
class TExportKind {
public:
    virtual ~TExportKind() = default;
    virtual const TExportLayout& Layout() const = 0;
    virtual TRecordKey KeyOf(const TStoredRecord& record) const = 0;
    // Both records belong to one unit (they are committed together).
    virtual bool SameUnit(const TRecordKey& a, const TRecordKey& b) const = 0;
    // How many of the lines the record stands for are still unexported: 0
    // once the unit's marks are committed.
    virtual std::int64_t Unmarked(TIBTransaction& transaction, const TRecordKey& key,
                                  const TExportJournal& run) const = 0;
};

// Test seams: called at the named points of a run.
struct TExportHooks {
    std::function<void()> AfterSelection; // the selection has run
    std::function<void()> AfterRecord;    // a record is in the file, not yet committed
    std::function<void()> AfterCommit;    // a unit's marks are committed
};

// The texts of the FORBID rule: the lock file beside an export file.
std::string ForbidFileName(const std::string& exportFileName);
bool ForbidPresent(const std::string& exportFileName);

// A per-row marking statement run for up to kSlots rows in one execution:
// its text repeated in an EXECUTE BLOCK, each copy with its own parameters,
// each giving back the lines it changed (the row count the server reports).
// A document's rows are marked in one round trip, their counts included,
// instead of two round trips a row. Every parameter is a whole number.
class TMarkingBlock {
public:
    static constexpr std::size_t kSlots = 8;
    struct TParam {
        const char* Name; // as the statement names it after ":"
        const char* Type; // "INTEGER", "BIGINT"
    };
    TMarkingBlock(TIBTransaction& transaction, const std::string& marking,
                  std::vector<TParam> params);
    std::size_t ParamCount() const { return params_.size(); }
    // Marks the lines of every row (rows[i]: its parameter values in order)
    // with the retries on lock and update conflicts; the lines each changed.
    std::vector<std::int64_t> Mark(const std::vector<std::vector<std::int64_t>>& rows);

private:
    std::vector<TParam> params_;
    TIBSQL block_;
};

class TExport {
public:
    virtual ~TExport();
    TExport(const TExport&) = delete;
    TExport& operator=(const TExport&) = delete;

    // One run: skipped (returns) while FORBID exists; raises what failed.
    void Execute();
    // The database events that trigger a run: "NEW_DOC".
    virtual void RegisterEvents(std::vector<std::string>& events) const;

    TIBDatabase& Database() const { return database_; }
    std::uint16_t EcrMask() const { return ecrMask_; }
    const std::string& FormatId() const { return formatId_; }

    std::string FileName;
    // Where the run note is kept; empty: runs keep none (and so cannot
    // repair a run that was cut short).
    std::string JournalFileName;
    // Where the record of what the file holds is kept, by register, outside
    // the database; empty: nowhere, so every start reads each register from
    // its first unexported line, and a restored database has its documents
    // exported again. See TakeUpExportedBefore.
    std::string ExportedFileName;
    // The document from which the selection starts: set by the first run
    // (each register of the mask from where the record of the file ends,
    // or from its first unexported line), then moved on by the runs.
    std::int32_t StartId = 0;
    TExportHooks Hooks;

    // Settles the note of a run that was cut short; false while FORBID
    // keeps its file. Execute does this first.
    bool RecoverUnfinishedRun();

protected:
    // Reads the highest document; raises when the database cannot be read.
    TExport(TIBDatabase& database, std::uint16_t ecrMask, const std::string& formatId,
            std::unique_ptr<TExportTarget> target);

    // The kind's run, inside the run's transaction, with the target open.
    virtual void Run() = 0;

    TExportTarget& Target() { return *target_; }
    TIBTransaction& Transaction() { return transaction_; }
    bool InMask(int ecr) const;
    // The highest document committed when the run began, read once every
    // posting with a lower number has ended: the run reads and marks
    // nothing above it, and everything below it is in its reach.
    std::int32_t Bound() const { return bound_; }

    // A unit begins: what follows in the file is taken back on a failure.
    void BeginUnit();
    void WriteRecord(const TLayoutRow& row);
    // The unit's records go to the disk, then its marks are committed (with
    // retained context).
    void CommitUnit();
    // A marking statement with the retries on lock and update conflicts.
    void MarkLines(TIBSQL& marking);
    void Selected();
    // The selection's range: documents StartId (MDUID) to the bound
    // (MAXDUID) of the mask's registers (E1..E16).
    void BindRange(TIBSQL& selection);

    // Marks exported, in the run's transaction, the unexported lines of the
    // register's documents up to upTo.Highest and posted by upTo.At: the
    // database was restored and the file holds them already. The lines it
    // marked. Kinds that export more extend it.
    virtual std::int64_t MarkExportedBefore(int ecr, const TExportedUpTo& upTo);

    // The per-row run by documents: rows of ECRs outside the mask are
    // skipped; each row's lines are marked (DUID, inPlu and, when the
    // marking has three parameters, DocLine) and its record written when
    // the marking found lines; the marks of a document are committed once
    // all its rows are written. `movesStartId`: StartId follows the
    // committed documents.
    void RunByDocument(TIBSQL& selection, TMarkingBlock& marking, int kind, bool movesStartId);

private:
    void Fail() noexcept;
    // At the first run: reads the record of what the file holds. The
    // database may have been restored from an archive made before the last
    // runs: of a register whose last marked document is unmarked again, the
    // documents the file holds already are marked exported instead of being
    // written again, and the document numbers are raised past them, so that
    // none is given twice. A register the record does not name (one added to
    // the mask) has nothing in the file: its history is exported.
    void TakeUpExportedBefore();
    // The register's last marked document (upTo.Last) is unmarked again.
    bool Restored(const TExportedUpTo& upTo);
    // The lowest document a run must read: of each register of the mask the
    // one after the record's, or its first unexported one; `none` when no
    // register has any. In the run's transaction.
    std::int32_t FirstUnsettled(std::int32_t none);
    // After a whole run, in its transaction: each register's highest
    // document in the run's range with lines marked.
    void ReadLastMarked();
    // After a whole run: what the file now holds of each register is kept.
    void KeepExported();

    TIBDatabase& database_;
    std::uint16_t ecrMask_;
    std::string formatId_;
    std::unique_ptr<TExportTarget> target_;
    TIBTransaction transaction_;
    std::int32_t bound_ = 0;
    bool started_ = false;     // the first run has set StartId
    std::int32_t settled_ = 0; // every document up to it is settled: the bound of the run before
    TExportedRecord exported_; // as ExportedFileName holds it
    std::uint16_t restored_ = 0; // the registers found restored at the first run
    std::map<int, std::int32_t> lastMarked_; // by register, of the last run
    TDateTime runStart_;       // the server's time as this run began
    TExportJournal run_;       // this run, as its note holds it
    bool unitOpen_ = false;
    bool committing_ = false;
    std::int64_t unitMark_ = 0;
};

// Helpers of the kinds: a key column of a stored record (0, zero, no day
// when it does not read as one); the bound ECR list "(:E1,...,:E16)" of a
// mask (NULL for each ECR not in it); the single count of a query.
std::int64_t KeyInteger(const TStoredRecord& record, const char* source);
Currency KeyCurrency(const TStoredRecord& record, const char* source);
TDateTime KeyDate(const TStoredRecord& record, const char* source);
std::string EcrListParams();
void BindEcrList(TIBSQL& statement, std::uint16_t mask);
std::int64_t CountOf(TIBSQL& query);

// Settles a note: takes back the last unit of that run when its marks are
// not committed, and a partly written record. False while FORBID keeps
// the file (the note stays); raises when the file or the database fails.
bool SettleUnfinishedRun(TIBDatabase& database, const TExportJournal& run);

#include "accountingfeed/ClExport.h"

#include "accountingfeed/EcrMask.h"
#include "accountingfeed/ExFormats.h"
#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "common/NumberFloor.h"
#include "platform/NumText.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace {

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Two programs post documents (salesposter, and receiptrelay for the
// fiscal ECR's own), so a posting may still be open with a lower number
// than one already committed. Every posting takes its number in the
// statement that inserts its row, so such a posting always has a row here.
// Read without record versions, a row of an open transaction is a lock
// conflict: the read is tried again until such postings have ended (10 s
// at the most; then the run fails and the next one tries). Only documents
// above `settled`, the bound of the run before, are read.
std::int32_t HighestSettledDocument(TIBDatabase& database, std::int32_t settled) {
    TIBTransaction transaction(database, kTpbReadCommittedNoRecVersion);
    transaction.StartTransaction();
    TIBSQL q(transaction);
    // "+ 0": the range is read row by row, not the top of the index alone.
    q.SetSQL("SELECT MAX(DocUniqID + 0) AS MaxDUID FROM DocH WHERE DocUniqID > :Settled");
    q.ParamByName("Settled").SetInteger(settled);
    TryExecQuery(q, 100, 100, false);
    const std::int32_t highest = q.Fields(0).IsNull() ? settled : q.Fields(0).AsInteger();
    q.Close();
    transaction.Commit();
    return highest;
}

// The first document of the register with a line not exported, read in
// the register's number order: 0 when there is none.
std::int32_t LowestUnexportedDocument(TIBTransaction& transaction, int ecr) {
    TIBSQL q(transaction);
    q.SetSQL("SELECT FIRST 1 H.DocUniqID FROM DocH H WHERE H.Ecr = :Ecr AND EXISTS (SELECT 1 FROM "
             "DocL L WHERE L.DocUniqID = H.DocUniqID AND BitTST(L.Obrab,0)=0) ORDER BY H.Ecr, "
             "H.DocUniqID");
    q.ParamByName("Ecr").SetInteger(ecr);
    q.ExecQuery();
    const std::int32_t lowest = q.Eof() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return lowest;
}

// The highest document there is, from the top of the descending index.
std::int32_t HighestDocument(TIBTransaction& transaction) {
    TIBSQL q(transaction);
    q.SetSQL("SELECT MAX(DocUniqID) FROM DocH");
    q.ExecQuery();
    const std::int32_t highest = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
    q.Close();
    return highest;
}

} // namespace

std::string ForbidFileName(const std::string& exportFileName) {
    // The folder part with its "/" (none for a bare name), then "FORBID".
    const std::size_t slash = exportFileName.rfind('/');
    return (slash == std::string::npos ? std::string() : exportFileName.substr(0, slash + 1)) +
           "FORBID";
}

bool ForbidPresent(const std::string& exportFileName) {
    struct stat st {};
    return ::stat(ForbidFileName(exportFileName).c_str(), &st) == 0;
}

TExport::TExport(TIBDatabase& database, std::uint16_t ecrMask, const std::string& formatId,
                 std::unique_ptr<TExportTarget> target)
    : database_(database), ecrMask_(ecrMask), formatId_(formatId), target_(std::move(target)),
      transaction_(database, kTpbReadCommitted) {
    // The start query: a database without the sales tables makes no export.
    // Where the runs start is settled by the first run, once the record of
    // what the file holds is known.
    transaction_.StartTransaction();
    HighestDocument(transaction_);
    transaction_.Commit();
}

TExport::~TExport() = default;

void TExport::RegisterEvents(std::vector<std::string>& events) const {
    events.clear();
    events.emplace_back("NEW_DOC");
}

bool TExport::InMask(int ecr) const {
    return EcrInMask(ecrMask_, ecr);
}

void TExport::Execute() {
    if (ForbidPresent(FileName)) return;
    if (!RecoverUnfinishedRun()) return;
    if (ecrMask_ == 0) return;
    if (!started_) TakeUpExportedBefore();
    target_->Open(FileName);
    try {
        // Before the bound: every document posted before this moment has a
        // number the run reaches.
        if (!ExportedFileName.empty()) runStart_ = ServerNow(database_).value_or(TDateTime());
        bound_ = HighestSettledDocument(database_, settled_);
        transaction_.StartTransaction();
        if (!started_) {
            // Now that every posting below the bound has ended, a register
            // the file holds nothing of starts at its first unexported line.
            StartId = FirstUnsettled(bound_ + 1);
            started_ = true;
        }
        settled_ = bound_;
        run_ = {target_->ResolveFileName(FileName),
                formatId_,
                target_->Mark(),
                StartId,
                bound_,
                ecrMask_};
        if (!JournalFileName.empty()) WriteExportJournal(JournalFileName, run_);
        Run();
        if (!ExportedFileName.empty()) ReadLastMarked();
        transaction_.Rollback(); // everything wanted is committed already
    } catch (...) {
        Fail();
        throw;
    }
    target_->Close();
    if (!JournalFileName.empty()) RemoveExportJournal(JournalFileName);
    KeepExported();
    // Every document of the mask up to the bound is settled: the next run
    // reads above it.
    StartId = std::max(StartId, bound_ + 1);
}

std::int32_t TExport::FirstUnsettled(std::int32_t none) {
    std::int32_t first = none;
    for (int n = NextEcrInMask(ecrMask_, 0); n != 0; n = NextEcrInMask(ecrMask_, n)) {
        // After a restore, documents sold since may have numbers the file
        // holds already: the register is read from its first unexported one.
        const auto held = exported_.find(n);
        const std::int32_t from = held != exported_.end() && !EcrInMask(restored_, n)
                                      ? held->second.Highest + 1
                                      : LowestUnexportedDocument(transaction_, n);
        if (from != 0) first = std::min(first, from);
    }
    return first;
}

void TExport::TakeUpExportedBefore() {
    exported_.clear();
    restored_ = 0;
    if (!ExportedFileName.empty()) {
        if (std::optional<TExportedRecord> record = ReadExportedUpTo(ExportedFileName)) {
            exported_ = *record;
            // The earlier record held one document for the whole mask.
            if (const auto whole = exported_.find(0); whole != exported_.end()) {
                for (int n = NextEcrInMask(ecrMask_, 0); n != 0; n = NextEcrInMask(ecrMask_, n))
                    exported_.emplace(n, whole->second);
                exported_.erase(whole);
            }
        }
    }
    transaction_.StartTransaction();
    try {
        std::int32_t highest = 0;
        std::int64_t marked = 0;
        for (auto& [ecr, upTo] : exported_) {
            highest = std::max(highest, upTo.Highest);
            if (!EcrInMask(ecrMask_, ecr) || !Restored(upTo)) continue;
            marked += MarkExportedBefore(ecr, upTo);
            restored_ |= static_cast<std::uint16_t>(1u << (ecr - 1));
        }
        // Only what is above the lowest register's start is read for the bound.
        settled_ = std::max(0, FirstUnsettled(HighestDocument(transaction_) + 1) - 1);
        transaction_.Commit();
        if (highest > 0) RaiseGenerator(database_, kDocNumberGenerator, highest);
        if (marked > 0)
            WriteLog(std::to_string(marked) + " unexported lines of documents up to " +
                     std::to_string(highest) +
                     ", which the export file holds already (the database was restored from an "
                     "archive): marked"
                     " exported, not written again");
    } catch (...) {
        if (transaction_.InTransaction()) transaction_.Rollback();
        throw;
    }
}

bool TExport::Restored(const TExportedUpTo& upTo) {
    // A record of the earlier form cannot tell: as then, it is taken up.
    if (upTo.Last < 0) return true;
    if (upTo.Last == 0) return false; // the runs marked nothing of the register
    TIBSQL q(transaction_);
    q.SetSQL("SELECT COUNT(*) FROM DocL WHERE DocUniqID = :Last AND BitTST(Obrab,0)=1");
    q.ParamByName("Last").SetInteger(upTo.Last);
    return CountOf(q) == 0;
}

std::int64_t TExport::MarkExportedBefore(int ecr, const TExportedUpTo& upTo) {
    // The register's documents by its index, their lines by theirs.
    TIBSQL q(transaction_);
    q.SetParamCheck(false);
    q.SetSQL("EXECUTE BLOCK (Ecr INTEGER = ?, Highest INTEGER = ?, RunStart TIMESTAMP = ?) RETURNS (Marked BIGINT) AS DECLARE ID INTEGER; BEGIN Marked = 0; "
             "FOR SELECT H.DocUniqID FROM DocH H WHERE H.Ecr = :Ecr AND H.DocUniqID <= :Highest "
             "AND H.Vreme <= :RunStart INTO :ID DO BEGIN "
             "UPDATE DocL L SET L.Obrab = BitSet(L.Obrab, 0) WHERE L.DocUniqID = :ID AND "
             "BitTST(L.Obrab, 0) = 0; Marked = Marked + ROW_COUNT; END SUSPEND; END");
    q.Prepare();
    q.Params(0).SetInteger(ecr);
    q.Params(1).SetInteger(upTo.Highest);
    q.Params(2).SetDateTime(upTo.At);
    return CountOf(q);
}

void TExport::ReadLastMarked() {
    lastMarked_.clear();
    TIBSQL q(transaction_);
    // "+ 0": grouped after the range is read, not by walking the register
    // index through the whole history.
    q.SetSQL("SELECT H.Ecr + 0, MAX(H.DocUniqID) FROM DocH H WHERE H.Ecr IN " + EcrListParams() +
             " AND H.DocUniqID BETWEEN :StartId AND :Bound AND EXISTS (SELECT 1 FROM DocL L WHERE "
             "L.DocUniqID = H.DocUniqID AND BitTST(L.Obrab,0)=1) GROUP BY 1");
    BindEcrList(q, ecrMask_);
    q.ParamByName("StartId").SetInteger(run_.StartId);
    q.ParamByName("Bound").SetInteger(bound_);
    for (q.ExecQuery(); !q.Eof(); q.Next())
        lastMarked_[q.Fields(0).AsInteger()] = q.Fields(1).AsInteger();
    q.Close();
}

void TExport::KeepExported() {
    if (ExportedFileName.empty()) return;
    TExportedRecord record = exported_;
    bool changed = false;
    for (int n = NextEcrInMask(ecrMask_, 0); n != 0; n = NextEcrInMask(ecrMask_, n)) {
        TExportedUpTo& upTo = record[n];
        if (bound_ <= upTo.Highest) continue;
        upTo.Highest = bound_;
        upTo.At = runStart_;
        if (upTo.Last < 0) upTo.Last = 0;
        if (const auto last = lastMarked_.find(n); last != lastMarked_.end()) upTo.Last = last->second;
        changed = true;
    }
    if (!changed) return;
    try {
        WriteExportedUpTo(ExportedFileName, record);
        exported_ = std::move(record);
    } catch (const std::exception& e) {
        WriteLogException("KeepExported", e);
    }
}

void TExport::Fail() noexcept {
    const bool inCommit = committing_;
    committing_ = false;
    try {
        if (transaction_.InTransaction()) transaction_.Rollback();
    } catch (const std::exception& e) {
        WriteLogException("TExport.Rollback", e);
    }
    bool settled = !unitOpen_;
    if (unitOpen_ && !inCommit) {
        // The unit's marks are rolled back: its records go too.
        try {
            target_->CutBack(unitMark_);
            settled = true;
        } catch (const std::exception& e) {
            WriteLogException("TExport.CutBack", e);
        }
    }
    unitOpen_ = false;
    target_->Close();
    if (!settled && inCommit) {
        // A commit that failed may have committed all the same: the marks
        // in the database decide whether the unit's records stay.
        try {
            settled = SettleUnfinishedRun(database_, run_);
        } catch (const std::exception& e) {
            WriteLogException("TExport.Settle", e);
        }
    }
    if (settled && !JournalFileName.empty()) RemoveExportJournal(JournalFileName);
}

void TExport::BeginUnit() {
    unitMark_ = target_->Mark();
    unitOpen_ = true;
}

void TExport::WriteRecord(const TLayoutRow& row) {
    target_->Write(row);
    if (Hooks.AfterRecord) Hooks.AfterRecord();
}

void TExport::CommitUnit() {
    target_->Flush();
    committing_ = true;
    transaction_.CommitRetaining();
    committing_ = false;
    unitOpen_ = false;
    if (Hooks.AfterCommit) Hooks.AfterCommit();
}

void TExport::MarkLines(TIBSQL& marking) {
    TryExecQuery(marking, 200, 10, false);
}

void TExport::Selected() {
    if (Hooks.AfterSelection) Hooks.AfterSelection();
}

void TExport::BindRange(TIBSQL& selection) {
    selection.ParamByName("MDUID").SetInteger(StartId);
    selection.ParamByName("MAXDUID").SetInteger(bound_);
    BindEcrList(selection, ecrMask_);
}

void TExport::RunByDocument(TIBSQL& selection, TMarkingBlock& marking, int kind,
                            bool movesStartId) {
    selection.ExecQuery();
    Selected();
    TLayoutRow row(target_->Layout(), selection, kind);
    const int ecrColumn = selection.FieldIndex("ECR");
    const int docColumn = selection.FieldIndex("DOCUNIQID");
    const int pluColumn = selection.FieldIndex("PLU");
    const bool byLine = marking.ParamCount() == 3;
    const int lineColumn = byLine ? selection.FieldIndex("DOCLINE") : -1;
    std::int32_t doc = 0;
    bool inDocument = false;
    // A document's rows wait until all of them are read: then one marking
    // takes their lines and the rows whose marking found lines are written.
    // Without DocLine the marking takes every line of the item in the
    // document, whatever its price, so an item's rows share one marking.
    std::vector<TLayoutRow> rows;
    std::vector<std::size_t> markingOfRow;
    std::vector<std::vector<std::int64_t>> markings;
    auto endDocument = [&] {
        BeginUnit();
        const std::vector<std::int64_t> found = marking.Mark(markings);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (found[markingOfRow[i]] > 0) WriteRecord(rows[i]);
        CommitUnit();
        if (movesStartId) StartId = doc;
        rows.clear();
        markingOfRow.clear();
        markings.clear();
    };
    for (; !selection.Eof(); selection.Next()) {
        if (!InMask(selection.Fields(static_cast<std::size_t>(ecrColumn)).AsInteger())) continue;
        const std::int32_t duid = selection.Fields(static_cast<std::size_t>(docColumn)).AsInteger();
        if (inDocument && duid != doc) endDocument();
        doc = duid;
        inDocument = true;
        std::vector<std::int64_t> key{
            duid, FieldAsInt64(selection.Fields(static_cast<std::size_t>(pluColumn)))};
        if (byLine)
            key.push_back(selection.Fields(static_cast<std::size_t>(lineColumn)).AsInteger());
        auto same = byLine ? markings.end() : std::find(markings.begin(), markings.end(), key);
        markingOfRow.push_back(static_cast<std::size_t>(same - markings.begin()));
        if (same == markings.end()) markings.push_back(std::move(key));
        rows.push_back(row.Kept());
    }
    if (inDocument) endDocument();
    selection.Close();
}

namespace {

// The marking statement with each parameter ":Name" turned into ":Name_<slot>".
std::string SlotStatement(const std::string& marking,
                          const std::vector<TMarkingBlock::TParam>& params, std::size_t slot) {
    auto isNameChar = [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    };
    std::string out;
    for (std::size_t i = 0; i < marking.size();) {
        out += marking[i];
        if (marking[i++] != ':') continue;
        std::size_t end = i;
        while (end < marking.size() && isNameChar(marking[end]))
            ++end;
        const std::string name = marking.substr(i, end - i);
        out += name;
        if (std::any_of(params.begin(), params.end(),
                        [&](const auto& p) { return name == p.Name; }))
            out += "_" + std::to_string(slot);
        i = end;
    }
    return out;
}

} // namespace

TMarkingBlock::TMarkingBlock(TIBTransaction& transaction, const std::string& marking,
                             std::vector<TParam> params)
    : params_(std::move(params)), block_(transaction) {
    std::string inputs, outputs, body;
    for (std::size_t slot = 1; slot <= kSlots; ++slot) {
        const std::string n = std::to_string(slot);
        for (const TParam& p : params_)
            inputs +=
                std::string(inputs.empty() ? "" : ", ") + p.Name + "_" + n + " " + p.Type + " = ?";
        outputs += std::string(slot > 1 ? ", " : "") + "N_" + n + " BIGINT";
        body += "N_" + n + " = 0; IF (" + params_.front().Name + "_" + n +
                " IS NOT NULL) THEN BEGIN " + SlotStatement(marking, params_, slot) + "; N_" + n +
                " = ROW_COUNT; END ";
    }
    block_.SetParamCheck(false);
    block_.SetSQL("EXECUTE BLOCK (" + inputs + ") RETURNS (" + outputs + ") AS BEGIN " + body +
                  "SUSPEND; END");
}

std::vector<std::int64_t> TMarkingBlock::Mark(const std::vector<std::vector<std::int64_t>>& rows) {
    std::vector<std::int64_t> counts;
    block_.Prepare();
    for (std::size_t first = 0; first < rows.size(); first += kSlots) {
        const std::size_t used = std::min(kSlots, rows.size() - first);
        for (std::size_t slot = 0; slot < kSlots; ++slot)
            for (std::size_t j = 0; j < params_.size(); ++j) {
                TIBValue& p = block_.Params(slot * params_.size() + j);
                if (slot < used)
                    p.SetInt64(rows[first + slot].at(j));
                else
                    p.Clear();
            }
        TryExecQuery(block_, 200, 10, false); // as TExport::MarkLines
        for (std::size_t slot = 0; slot < used; ++slot)
            counts.push_back(block_.Fields(slot).AsInt64());
        block_.Close();
    }
    return counts;
}

bool TExport::RecoverUnfinishedRun() {
    if (JournalFileName.empty()) return true;
    std::optional<TExportJournal> run = ReadExportJournal(JournalFileName);
    if (run && !SettleUnfinishedRun(database_, *run)) return false;
    RemoveExportJournal(JournalFileName);
    return true;
}

bool SettleUnfinishedRun(TIBDatabase& database, const TExportJournal& run) {
    if (ForbidPresent(run.FileName)) return false;
    if (!IsFile(run.FileName)) return true; // taken away: nothing of it is left to settle
    const TSalesExportFormat& format =
        SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(run.Format))];
    const TExportKind& kind = format.Kind();
    std::unique_ptr<TExportTarget> target = format.MakeTarget();
    target->Open(run.FileName, true);
    const std::int64_t end = target->Mark();
    if (end < run.Mark) return true; // the reader took the file and began a new one
    std::vector<TStoredRecord> records = target->ReadAfter(run.Mark);
    std::int64_t keep = records.empty() ? run.Mark : records.back().End;
    if (!records.empty()) {
        const TRecordKey last = kind.KeyOf(records.back());
        std::size_t first = records.size() - 1;
        while (first > 0 && kind.SameUnit(kind.KeyOf(records[first - 1]), last))
            --first;
        TIBTransaction transaction(database, kTpbReadCommitted);
        transaction.StartTransaction();
        if (kind.Unmarked(transaction, last, run) > 0) keep = records[first].Start;
        transaction.Commit();
    }
    if (keep < end)
        WriteLog("Export run not finished: " + run.FileName + " cut back from " +
                 std::to_string(end) + " to " + std::to_string(keep));
    target->CutBack(keep);
    target->Close();
    return true;
}

// --- Keys -------------------------------------------------------------------------

std::int64_t KeyInteger(const TStoredRecord& record, const char* source) {
    return StrToInt64Def(record.Value(source), 0);
}

Currency KeyCurrency(const TStoredRecord& record, const char* source) {
    return Currency::Parse(record.Value(source)).value_or(Currency());
}

TDateTime KeyDate(const TStoredRecord& record, const char* source) {
    const std::string text = record.Value(source);
    int y = 0, m = 0, d = 0;
    TDateTime day;
    if (text.size() == 8 && TryStrToInt(text.substr(0, 4), y) &&
        TryStrToInt(text.substr(4, 2), m) && TryStrToInt(text.substr(6, 2), d))
        TryEncodeDate(y, m, d, day);
    return day;
}

std::string EcrListParams() {
    std::string list = "(";
    for (int n = 1; n <= 16; ++n)
        list += (n > 1 ? ",:E" : ":E") + std::to_string(n);
    return list + ")";
}

void BindEcrList(TIBSQL& statement, std::uint16_t mask) {
    for (int n = 1; n <= 16; ++n) {
        TIBValue& p = statement.ParamByName("E" + std::to_string(n));
        if (EcrInMask(mask, n))
            p.SetInteger(n);
        else
            p.Clear(); // NULL matches no ECR
    }
}

std::int64_t CountOf(TIBSQL& query) {
    query.ExecQuery();
    const std::int64_t n = query.Fields(0).AsInt64();
    query.Close();
    return n;
}

// The base of every import and export: the counters and times of a run, the
// error list with its ".ERR" file beside the import file, and the run's
// transaction. An import is one transaction (read committed, no wait):
// it changes the table completely or not at all. An export reads in one
// snapshot (concurrency, no wait).
//
// Failures are exceptions: EImportError for what the import itself refuses,
// and whatever the database layer (EIBError) or the DBF engine (EVazidError,
// EDatabaseError) raised. RunImport and RunExport pass them on after the
// transaction was rolled back and the error list written.
#pragma once

#include "platform/IBClient.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

class EImportError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Code pages of the import and export files.
enum : int { encWindows = 0, encDos = 1 };

class TImportExport {
public:
    // The database stays the caller's; it must be connected for a run.
    explicit TImportExport(TIBDatabase& database) : Database(database) {}
    virtual ~TImportExport();
    TImportExport(const TImportExport&) = delete;
    TImportExport& operator=(const TImportExport&) = delete;

    // One import or export with a transaction of its own; the error list
    // goes to its file whether the run succeeded or not.
    void RunImport();
    void RunExport();

    void AddError(const std::string& text) { errors_.push_back(text); }
    const std::vector<std::string>& Errors() const { return errors_; }
    // The error list, each line ended by CR LF, in the file named like the
    // import file with the extension ".ERR" (replaced). An empty list writes
    // nothing, so the file of an earlier run stays. A file that cannot be
    // written is logged: the run's result stands.
    void WriteErrors();
    std::string ErrorFileName() const;

    // Rows the merge inserted, updated and deleted, as the database counted them.
    std::int32_t Inserts = 0, Updates = 0, Deletes = 0;
    // Records loaded from the file, and item records whose code came again.
    std::int32_t ReadCount = 0, DoubledCount = 0;
    // Milliseconds: reading the file, sorting, merging, the whole run.
    std::int64_t LoadTime = 0, SortTime = 0, ProcessTime = 0, TotalTime = 0;

    TIBDatabase& Database;
    std::string ImportFileName, ExportFileName;
    int ImportEncoding = encWindows, ExportEncoding = encWindows;

protected:
    virtual void DoImport() = 0;
    virtual void DoExport() = 0;

    // The transaction of the run in progress.
    TIBTransaction& Transaction() { return *transaction_; }

    // The steps of an import: starts the transaction, loads the file
    // (LoadTime), refuses a file that gave no record (the merge would empty
    // the table), merges and commits. Any failure rolls back and passes on.
    void ImportSteps(const std::function<void()>& load, const std::function<std::size_t()>& loaded,
                     const std::function<void()>& merge);
    // The steps of an export: a statement on the run's transaction, which
    // is started, handed to `save` and committed; rolled back on a failure.
    void ExportSteps(const std::function<void(TIBSQL&)>& save);

    using TClock = std::chrono::steady_clock;
    static std::int64_t MsSince(TClock::time_point start);

private:
    void Run(const std::vector<std::string>& params, void (TImportExport::*body)());

    std::vector<std::string> errors_;
    std::unique_ptr<TIBTransaction> transaction_;
};

// The position of a column in the rows of a statement; EImportError when
// the statement has no such column.
std::size_t ColumnIndex(const TIBSQL& statement, const char* name);

// The whole content of an import file; EImportError when it cannot be read.
std::string ReadImportFile(const std::string& fileName);

// A file written in one piece by an export: the content goes to the file
// (created or replaced) and a failure to write any of it is an EImportError.
void WriteExportFile(const std::string& fileName, const std::string& content);

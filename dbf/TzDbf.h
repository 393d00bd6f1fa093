// The published DBF table component and its two middle classes:
// TTzCDataSet adds the file name, the field definitions, the modify test and
// Locate; TTzFileDataSet opens files (creating missing ones) and writes under
// the engine's locks with the lock-failure events; TTzDbf publishes them.
#pragma once

#include "dbf/TzDataSet.h"

#include <string>
#include <vector>

enum TCreateIndexType { ciNotFound, ciAlways, ciVerifyHeader, ciNever };

enum TLocateOption : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };

class TTzCDataSet : public TTzDataSet {
public:
    // Stored trimmed; a name without an extension gets ".DBF" (one ending in
    // "." keeps it). Closes an open dataset and opens it again.
    void SetDbfFileName(const std::string& name);
    const std::string& DbfFileName() const { return dbfFileName_; }
    // "name,type,length,decimals" texts used only to create a missing file.
    std::vector<std::string>& DbfFields() { return dbfFields_; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }
    bool GetCanModify() const override { return !readOnly_; }

    // The first record (from the top) whose field holds the value; the
    // record becomes current. Without loPartialKey the whole field must
    // match. False (and no move) when there is none.
    bool Locate(const std::string& fieldName, const dbf::TSearchValue& value, unsigned options = 0);

protected:
    const std::string& FileNameToOpen() const override { return dbfFileName_; }

private:
    std::string dbfFileName_;
    std::vector<std::string> dbfFields_;
    bool readOnly_ = false;
};

// Sender and the Retry flag the handler may set to try once more.
using TTzLockFailedEvent = std::function<void(TTzDataSet& sender, bool& retry)>;

class TTzFileDataSet : public TTzCDataSet {
public:
    bool Exclusive() const { return exclusive_; }
    bool CreateIfNotFound() const { return createIfNotFound_; }
    void SetCreateIfNotFound(bool on) { createIfNotFound_ = on; }
    bool AutoFixRecCount() const { return autoFixRecCount_; }
    void SetAutoFixRecCount(bool on) { autoFixRecCount_ = on; }
    TCreateIndexType CreateIndex() const { return createIndex_; }
    void SetCreateIndex(TCreateIndexType type) { createIndex_ = type; }
    std::vector<std::string>& IndexList() { return indexList_; }

    TTzLockFailedEvent OnALockFailedOnInsert, OnRLockFailedOnPost, OnRLockFailedOnDelete,
        OnRLockFailedOnRestore;

    bool SelectArea(const std::string& label) override;

protected:
    void StoreExclusive(bool on) { exclusive_ = on; }
    bool OpenTable(const std::string& fileName) override;
    bool AppendWithLock() override;
    bool DeleteWithLock() override;
    bool RestoreWithLock() override;
    bool ReplaceWithLock() override;

private:
    // lock(), then write(), then the lock released; the event decides on a
    // lock that cannot be taken.
    bool WithLock(const char* label, const char* operation, bool (*lock)(), bool (*write)(),
                  const TTzLockFailedEvent& onFailed);

    bool exclusive_ = false;
    bool createIfNotFound_ = true;
    bool autoFixRecCount_ = false;
    TCreateIndexType createIndex_ = ciNotFound;
    std::vector<std::string> indexList_;
};

class TTzDbf : public TTzFileDataSet {
public:
    TTzDbf() = default;
    ~TTzDbf() override;
    // Stores the flag; an open table is closed and opened again at once.
    void SetExclusive(bool on);
};

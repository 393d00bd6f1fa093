#include "dbf/TzDbf.h"

#include "dbf/DbfError.h"
#include "dbf/DbfFile.h"
#include "dbf/DbfUtil.h"

// --- TTzCDataSet -------------------------------------------------------------

void TTzCDataSet::SetDbfFileName(const std::string& name) {
    bool wasOpen = Active();
    Close();
    std::string trimmed = DbfAllTrim(name);
    dbfFileName_ = trimmed.empty() ? trimmed : DbfDefaultExtension(trimmed, "DBF");
    if (wasOpen) Open();
}

bool TTzCDataSet::Locate(const std::string& fieldName, const dbf::TSearchValue& value, unsigned options) {
    CheckActive();
    if (State() == TDataSetState::dsEdit || State() == TDataSetState::dsInsert) {
        if (!Post()) return false;
    }
    SelectArea("Locate");
    std::uint32_t before = dbf::RecNo();
    std::string spec = fieldName;
    if (options & loCaseInsensitive) spec += " NOCASE";
    if (!(options & loPartialKey)) spec += " EXACT";
    if (dbf::Locate(spec, value)) {
        // The dataset now stands on the found record.
        SetRecNo(dbf::RecNo());
        return true;
    }
    if (!IsEmpty() && before >= 1 && before <= dbf::CurrentTable()->RecordCount) dbf::Dbf4RawGo(before);
    return false;
}

// --- TTzFileDataSet ----------------------------------------------------------

bool TTzFileDataSet::SelectArea(const std::string& label) { return TTzDataSet::SelectArea(label); }

bool TTzFileDataSet::OpenTable(const std::string& fileName) {
    DbfClearError();
    if (fileName.empty()) {
        DbfSetError(1103, "DBF file name has not been specified for " + Name());
        return false;
    }
    int previous = dbf::CurrentArea();
    if (!dbf::Select(0)) {
        dbf::Select(previous);
        return false;
    }
    int area = dbf::CurrentArea();
    // Known before USE: a USE that fails after it took the area (a table
    // shorter than its header says) leaves it to Open to give back.
    SetWorkArea(area);
    if (createIfNotFound_ && !DbfFileExists(fileName)) {
        if (!CreateTableFromFields(fileName, DbfFields()))
            DbfShowMessage("Could not create '" + fileName + "'");
    }
    std::string command = fileName;
    if (exclusive_) command += " EXCLUSIVE";
    std::string alias = Name().empty() ? DbfUpper(DbfSplitPath(fileName).Name) : Name();
    command += " ALIAS " + alias;
    dbf::EngineSettings().ReadOnlyNextOpen = ReadOnly();
    dbf::EngineSettings().AutoFixNextOpen = autoFixRecCount_;
    dbf::EngineSettings().HideDeleted = HideDeletedRecs();
    dbf::EngineSettings().Ansi = TableLanguage() == tlAnsi;
    bool ok = dbf::USE(command);
    // A production index mark (header byte 28) is ignored: no index units.
    return ok;
}

bool TTzFileDataSet::WithLock(const char* label, const char* operation, bool (*lock)(),
                              bool (*write)(), const TTzLockFailedEvent& onFailed) {
    if (!GetCanModify()) return false;
    for (;;) {
        SelectArea(label);
        if (lock()) {
            bool ok = false;
            try {
                ok = write();
            } catch (...) {
                bool saved = DbfExceptionsOff();
                dbf::Unlock();
                if (saved) DbfExceptionsOn();
                throw;
            }
            std::uint16_t code = DbfError();
            bool saved = DbfExceptionsOff();
            dbf::Unlock();
            if (saved) DbfExceptionsOn();
            if (code) DbfRestoreErrorCode(code);
            return ok && code == 0;
        }
        bool retry = false;
        if (onFailed) {
            onFailed(*this, retry);
            if (retry) continue;
        }
        // Not written: the caller must hear of it, not only the user.
        std::string detail = std::string("Lock failed [") + operation + "]";
        if (!onFailed && !DbfExceptionsEnabled()) DbfShowMessage(detail);
        DbfSetError(33, detail);
        return false;
    }
}

bool TTzFileDataSet::AppendWithLock() {
    return WithLock("s_AppendWithLock", "Insert", dbf::ALock, dbf::Append, OnALockFailedOnInsert);
}

bool TTzFileDataSet::DeleteWithLock() {
    return WithLock("s_DeleteWithLock", "Delete", dbf::RLock, dbf::DeleteRec, OnRLockFailedOnDelete);
}

bool TTzFileDataSet::RestoreWithLock() {
    return WithLock("s_RestoreWithLock", "Restore", dbf::RLock, dbf::RecallRec, OnRLockFailedOnRestore);
}

bool TTzFileDataSet::ReplaceWithLock() {
    return WithLock("s_ReplaceWithLock", "Post", dbf::RLock, dbf::Replace, OnRLockFailedOnPost);
}

// --- TTzDbf ------------------------------------------------------------------

TTzDbf::~TTzDbf() {
    try {
        Close();
    } catch (...) {
        // The failure stays in DbfError().
    }
}

void TTzDbf::SetExclusive(bool on) {
    StoreExclusive(on);
    if (Active()) {
        Close();
        Open();
    }
}

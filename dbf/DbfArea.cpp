#include "dbf/DbfArea.h"

#include "dbf/DbfError.h"
#include "dbf/DbfUtil.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <utility>

namespace dbf {

namespace {

struct TSearch {
    bool Active = false;
    int Field = 0;
    std::string Key;
    bool NoCase = false, Exact = false, Contained = false;
};

struct TWorkArea {
    TDbfTable Table;
    std::string Alias;
    std::vector<std::uint8_t> OwnWork;
    std::uint8_t* Work = nullptr;
    std::uint32_t RecNo = 0;
    bool Eof = true, Bof = true;
    bool Exclusive = false;
    bool FileLocked = false;   // lock state 1: only honoured, never set by a command
    bool AppendLocked = false; // lock state 2
    std::vector<std::uint32_t> Locks; // lock state 3
    std::function<void()> OnMove;
    std::function<void(char*, int)> AfterRead, BeforeWrite;
    TSearch Search;
    std::vector<char> PeekBuffer;
};

struct TEngine {
    std::array<std::unique_ptr<TWorkArea>, kAllAreas + 1> Areas;
    int Current = 1;
    TEngineSettings Settings;

    TEngine() { DbfError(); } // the error state must outlive the engine
    ~TEngine() {
        // Shutdown: the engine's own areas first, then the tables; an engine
        // failure stops the closing.
        try {
            bool saved = DbfExceptionsOn();
            for (int n : {35, 34}) CloseArea(n);
            for (int n = 1; n <= kTableAreas; ++n) CloseArea(n);
            if (!saved) DbfExceptionsOff();
        } catch (...) {
        }
    }
    void CloseArea(int n);
};

TEngine& Engine() {
    static TEngine engine;
    return engine;
}

std::string Quoted(const std::string& s) {
    std::string q(1, '"');
    q += s;
    q += '"';
    return q;
}

// The current area when it holds a table; otherwise 215 and null.
TWorkArea* Open(const char* operation) {
    TEngine& e = Engine();
    TWorkArea* a = e.Areas[static_cast<std::size_t>(e.Current)].get();
    if (a && a->Table.IsOpen()) return a;
    DbfSetError(215, std::string("No database in use [") + operation + "]  WorkArea = " +
                         std::to_string(e.Current));
    return nullptr;
}

TWorkArea* Start(const char* operation) {
    DbfClearError();
    return Open(operation);
}

void Refresh(TWorkArea& a) {
    if (a.Table.Shared) RefreshDbfRecCount(a.Table);
}

bool Visible(const TWorkArea& a) {
    return !(Engine().Settings.HideDeleted && a.Table.Raw[0] == '*');
}

void BlankWork(TWorkArea& a) {
    BlankDbfRecord(a.Table);
    DecodeDbfRecord(a.Table, a.Work);
}

// Reads record n into the raw buffer, through the area's read filter.
bool ReadRaw(TWorkArea& a, std::uint32_t n, bool sequential) {
    if (!GetDbfRecord(a.Table, n, sequential)) return false;
    if (a.AfterRead) a.AfterRead(a.Table.Raw.data(), a.Table.RecordLength);
    return true;
}

void Land(TWorkArea& a, std::uint32_t n) {
    a.RecNo = n;
    a.Eof = a.Bof = false;
    DecodeDbfRecord(a.Table, a.Work);
}

void AtEof(TWorkArea& a) {
    a.RecNo = a.Table.RecordCount + 1;
    a.Eof = true;
    BlankWork(a);
}

void Notify(TWorkArea& a) {
    if (!a.OnMove) return;
    std::uint32_t before = a.RecNo;
    a.OnMove();
    if (a.RecNo != before)
        DbfSetError(224, "Move notification changed the record of " + Quoted(a.Alias));
}

// The first visible record from `from` on in the direction `step`; 0 when
// there is none (or a read failed).
std::uint32_t FindVisible(TWorkArea& a, std::uint32_t from, int step) {
    for (std::int64_t n = from; n >= 1 && n <= a.Table.RecordCount; n += step) {
        if (!ReadRaw(a, static_cast<std::uint32_t>(n), step > 0)) return 0;
        if (Visible(a)) return static_cast<std::uint32_t>(n);
    }
    return 0;
}

bool TopOrBottom(bool top) {
    TWorkArea* a = Start(top ? "GoTop" : "GoBottom");
    if (!a) return false;
    if (!top) Refresh(*a);
    if (a->Table.RecordCount == 0) return true;
    std::uint32_t n = FindVisible(*a, top ? 1 : a->Table.RecordCount, top ? 1 : -1);
    if (DbfError()) return false;
    if (n == 0) {
        AtEof(*a);
        a->Bof = true;
    } else {
        Land(*a, n);
    }
    Notify(*a);
    return true;
}

// One lock call with the engine's retries.
bool TryLock(TWorkArea& a, std::int64_t offset, std::int64_t length) {
    const TEngineSettings& s = Engine().Settings;
    for (;;) {
        for (int i = 0; i <= s.LockRetries; ++i) {
            if (a.Table.File.Lock(offset, length)) return true;
            if (i < s.LockRetries && s.LockRetryWaitSeconds > 0)
                std::this_thread::sleep_for(std::chrono::seconds(s.LockRetryWaitSeconds));
        }
        if (!s.LockRetryCallback || !s.LockRetryCallback()) return false;
    }
}

std::int64_t RecordLockOffset(const TWorkArea& a, std::uint32_t n) {
    return kDbfLockBase + a.Table.RecordOffset(n);
}

bool HoldsRecord(const TWorkArea& a, std::uint32_t n) {
    return a.FileLocked || std::find(a.Locks.begin(), a.Locks.end(), n) != a.Locks.end();
}

bool ReleaseRecord(TWorkArea& a, std::uint32_t n) {
    auto it = std::find(a.Locks.begin(), a.Locks.end(), n);
    if (it == a.Locks.end()) return true;
    a.Locks.erase(it);
    if (a.Exclusive) return true;
    return a.Table.File.Unlock(RecordLockOffset(a, n), a.Table.RecordLength);
}

void ReportUnlockFailure(const TWorkArea& a) {
    DbfSetError(DbfOsErrorCode(errno), "Error attempting to UNLOCK file " + a.Table.Path +
                                           " in Workarea " + std::to_string(Engine().Current));
}

bool ReleaseAll(TWorkArea& a) {
    bool ok = true;
    while (!a.Locks.empty()) ok = ReleaseRecord(a, a.Locks.back()) && ok;
    if (a.AppendLocked && !a.Exclusive) ok = a.Table.File.Unlock(kDbfLockBase + 1, 1) && ok;
    a.AppendLocked = false;
    a.FileLocked = false;
    return ok;
}

void AfterWrite(TWorkArea& a, bool appended) {
    if (!Engine().Settings.FlushAfterWrite) return;
    int err = 0;
    if (appended && !WriteDbfHeader(a.Table, false, err)) {
        DbfSetError(DbfOsErrorCode(err, true), "File:  " + a.Table.Path + " [APPEND]");
        return;
    }
    if (!a.Table.File.Flush()) DbfSetError(DbfOsErrorCode(errno, true), "Unable to flush file [FlushFile]");
}

int CheckedField(const char* operation, int n) {
    TWorkArea* a = Start(operation);
    if (!a) return 0;
    if (n < 1 || n > static_cast<int>(a->Table.Fields.size())) {
        DbfSetError(220, std::string("Invalid field number. [") + operation + "(" +
                             std::to_string(n) + ")]");
        return 0;
    }
    return n;
}

const TDbfFieldInfo& Info(int n) {
    return CurrentTable()->Fields[static_cast<std::size_t>(n - 1)];
}

// The key in the field's text form, as Peek returns the field.
std::string SearchKey(const TDbfFieldInfo& f, const TSearchValue& value) {
    std::vector<std::uint8_t> work(static_cast<std::size_t>(f.WorkOffset + f.WorkSize), 0);
    std::uint8_t* w = work.data() + f.WorkOffset;
    auto asDouble = [&]() -> double {
        if (auto d = std::get_if<double>(&value)) return *d;
        if (auto i = std::get_if<std::int64_t>(&value)) return static_cast<double>(*i);
        if (auto s = std::get_if<std::string>(&value)) return DbfStrToFloat(*s);
        return 0;
    };
    switch (f.Type) {
    case 'C':
        if (auto s = std::get_if<std::string>(&value)) return *s;
        return {};
    case 'D':
        if (auto d = std::get_if<TDateTime>(&value)) {
            if (d->Value == 0) return std::string(8, ' ');
            int y, m, dd;
            DecodeDate(*d, y, m, dd);
            char buf[16];
            std::snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, dd);
            return buf;
        }
        if (auto s = std::get_if<std::string>(&value)) return DbfPictureToEight(*s);
        return std::string(8, ' ');
    case 'L':
        if (auto b = std::get_if<bool>(&value)) return *b ? "T" : "F";
        return "F";
    default:
        if (f.IsInteger() || f.Type == 'M') {
            auto v = static_cast<std::int64_t>(asDouble());
            if (auto i = std::get_if<std::int64_t>(&value)) v = *i;
            if (f.Type == 'M') {
                auto v32 = static_cast<std::int32_t>(v);
                std::memcpy(w, &v32, 4);
            } else {
                std::memcpy(w, &v, 8);
            }
        } else {
            double v = asDouble();
            std::memcpy(w, &v, 8);
        }
        return EncodeDbfField(f, work.data());
    }
}

bool Matches(const TSearch& s, std::string field) {
    std::string key = s.Key;
    if (s.NoCase) {
        field = DbfUpper(field);
        key = DbfUpper(key);
    }
    if (s.Contained) return field.find(key) != std::string::npos;
    if (!s.Exact && field.size() > key.size()) field.resize(key.size());
    return field == key;
}

bool RunSearch(TWorkArea& a, std::uint32_t from) {
    const TDbfFieldInfo& f = a.Table.Fields[static_cast<std::size_t>(a.Search.Field - 1)];
    a.PeekBuffer.resize(static_cast<std::size_t>(a.Table.RecordLength));
    for (std::uint32_t n = from; n <= a.Table.RecordCount; ++n) {
        if (!ReadDbfRecord(a.Table, n, a.PeekBuffer.data(), true)) return false;
        if (Engine().Settings.HideDeleted && a.PeekBuffer[0] == '*') continue;
        if (Matches(a.Search, std::string(a.PeekBuffer.data() + f.Offset,
                                          static_cast<std::size_t>(f.Length)))) {
            if (!ReadRaw(a, n, false)) return false;
            Land(a, n);
            Notify(a);
            return true;
        }
    }
    AtEof(a);
    return false;
}

} // namespace

void TEngine::CloseArea(int n) {
    std::unique_ptr<TWorkArea>& slot = Areas[static_cast<std::size_t>(n)];
    if (!slot) return;
    std::unique_ptr<TWorkArea> a = std::move(slot);
    if (!a->Table.IsOpen()) return;
    Refresh(*a);
    bool unlocked = ReleaseAll(*a);
    int err = errno;
    CloseDbf(a->Table);
    if (!unlocked) {
        errno = err;
        ReportUnlockFailure(*a);
    }
}

TEngineSettings& EngineSettings() { return Engine().Settings; }

bool Select(int n) {
    DbfClearError();
    TEngine& e = Engine();
    if (n == 0) {
        for (int i = 1; i <= kTableAreas; ++i) {
            if (!AreaInUse(i)) {
                e.Current = i;
                return true;
            }
        }
        DbfSetError(220, "No free workarea available [Select(0)]");
        return false;
    }
    if (n < 1 || n > kTableAreas) {
        DbfSetError(220, "Invalid workarea selected = [Select(" + std::to_string(n) + ")]");
        return false;
    }
    e.Current = n;
    return true;
}

int CurrentArea() { return Engine().Current; }

bool AreaInUse(int n) {
    if (n < 1 || n > kAllAreas) return false;
    const auto& a = Engine().Areas[static_cast<std::size_t>(n)];
    return a && a->Table.IsOpen();
}

bool USE(const std::string& command, std::uint8_t* work, int workSize) {
    DbfClearError();
    TEngine& e = Engine();
    TEngineSettings& s = e.Settings;
    bool readOnly = std::exchange(s.ReadOnlyNextOpen, false);
    bool autoFix = std::exchange(s.AutoFixNextOpen, false);
    e.CloseArea(e.Current);
    if (DbfError()) return false;
    std::string original = DbfAllTrim(command);
    if (original.empty()) return true;
    std::string upper = DbfUpper(original);
    if (upper.find(" VIRTUAL FILE") != std::string::npos ||
        upper.find(" LINKED LIST") != std::string::npos) {
        DbfSetError(1101, "In-memory tables are not available [USE]");
        return false;
    }
    bool exclusive = DbfRemoveOption(upper, " EXCLUSIVE", &original);
    std::string alias;
    std::size_t at = upper.find(" ALIAS ");
    if (at != std::string::npos) {
        std::string rest = DbfAllTrim(std::string_view(original).substr(at + 7));
        alias = DbfUpper(rest.substr(0, rest.find(' ')));
        original.resize(at);
    }
    std::string name = DbfAllTrim(original);
    if (alias.empty()) alias = DbfUpper(DbfSplitPath(DbfDefaultExtension(name, "DBF")).Name);
    alias = alias.substr(0, 64);
    for (int i = 1; i <= kAllAreas; ++i) {
        if (i != e.Current && AreaInUse(i) && e.Areas[static_cast<std::size_t>(i)]->Alias == alias) {
            DbfSetError(220, "Alias name " + Quoted(alias) + " already in use. [USE]");
            return false;
        }
    }
    if (!s.Locking) exclusive = true;
    TDbfOpenMode mode = exclusive ? (readOnly ? TDbfOpenMode::ReadOnlyExclusive : TDbfOpenMode::ReadWriteExclusive)
                                  : (readOnly ? TDbfOpenMode::ReadOnlyShared : TDbfOpenMode::ReadWriteShared);
    auto a = std::make_unique<TWorkArea>();
    a->Alias = alias;
    a->Exclusive = exclusive;
    if (!OpenDbf(a->Table, name, mode, autoFix, !s.Ansi)) return false;
    // Tables opened without locking count as exclusive but share the file.
    if (!s.Locking) a->Table.Shared = false;
    a->Table.ReadAhead = s.ReadCacheSize > 0 ? std::min(s.ReadCacheSize, kDbfReadAheadLimit)
                         : a->Table.Shared   ? 0
                                             : kDbfReadAheadLimit;
    if (work == nullptr && workSize == 0) {
        a->OwnWork.assign(static_cast<std::size_t>(a->Table.WorkSize), 0);
        a->Work = a->OwnWork.data();
    } else if (work == nullptr || workSize == 0) {
        CloseDbf(a->Table);
        DbfSetError(220, "Work record buffer and size do not go together [USE]");
        return false;
    } else if (workSize != a->Table.WorkSize) {
        int need = a->Table.WorkSize;
        CloseDbf(a->Table);
        DbfSetError(266, "Database record/buffer size mismatch: " + std::to_string(workSize) +
                             " given, " + std::to_string(need) + " needed [USE]");
        return false;
    } else {
        a->Work = work;
    }
    TWorkArea& area = *a;
    e.Areas[static_cast<std::size_t>(e.Current)] = std::move(a);
    if (area.Table.RecordCount == 0) {
        area.RecNo = 0;
        area.Eof = area.Bof = true;
        BlankWork(area);
        return true;
    }
    return GoTop();
}

bool GO(std::int64_t n) {
    TWorkArea* a = Start("GO");
    if (!a) return false;
    if (n > a->Table.RecordCount) Refresh(*a);
    if (n < 1 || n > a->Table.RecordCount) {
        AtEof(*a);
        a->Bof = a->Table.RecordCount == 0;
        DbfSetError(212, "Invalid record number = " + std::to_string(n) + " Database " +
                             Quoted(a->Alias) + " [GO]");
        return false;
    }
    // Someone else may have changed the record: read it afresh.
    a->Table.DropCache();
    if (!ReadRaw(*a, static_cast<std::uint32_t>(n), false)) return false;
    Land(*a, static_cast<std::uint32_t>(n));
    Notify(*a);
    return true;
}

bool Dbf4RawGo(std::int64_t n) {
    TWorkArea* a = Start("Dbf4RawGo");
    if (!a) return false;
    if (n < 1) {
        DbfSetError(212, "Invalid record number = " + std::to_string(n) + " Database " +
                             Quoted(a->Alias) + " [Dbf4RawGo]");
        return false;
    }
    if (n > a->Table.RecordCount) Refresh(*a);
    if (n > a->Table.RecordCount) {
        AtEof(*a);
        return true;
    }
    if (!ReadRaw(*a, static_cast<std::uint32_t>(n), false)) return false;
    Land(*a, static_cast<std::uint32_t>(n));
    return true;
}

bool SKIP(std::int64_t n) {
    TWorkArea* a = Start("SKIP");
    if (!a) return false;
    TDbfTable& t = a->Table;
    if (t.RecordCount == 0) Refresh(*a);
    if (t.RecordCount == 0) {
        a->Eof = a->Bof = true;
        BlankWork(*a);
        DbfSetError(212, "Database " + Quoted(a->Alias) + " is empty. [SKIP]");
        return false;
    }
    if (n > 0 && a->Eof) {
        DbfSetError(212, "Database " + Quoted(a->Alias) + " is past EOF. [SKIP]");
        return false;
    }
    if (n == 0) {
        if (a->Eof || a->RecNo < 1) {
            BlankWork(*a);
            return true;
        }
        if (!ReadRaw(*a, a->RecNo, false)) return false;
        Land(*a, a->RecNo);
        return true;
    }
    if (n < 0 && a->Bof) return true;
    std::int64_t pos = a->Eof ? static_cast<std::int64_t>(t.RecordCount) + 1 : a->RecNo;
    std::int64_t passed = 0, want = n > 0 ? n : -n;
    int step = n > 0 ? 1 : -1;
    while (passed < want) {
        pos += step;
        if (step > 0 && pos > t.RecordCount) Refresh(*a);
        if (pos > t.RecordCount) {
            AtEof(*a);
            a->Bof = false;
            Notify(*a);
            return true;
        }
        if (pos < 1) {
            bool ok = TopOrBottom(true);
            a->Bof = true;
            return ok;
        }
        if (!ReadRaw(*a, static_cast<std::uint32_t>(pos), step > 0)) return false;
        if (Visible(*a)) ++passed;
    }
    Land(*a, static_cast<std::uint32_t>(pos));
    Notify(*a);
    return true;
}

bool GoTop() { return TopOrBottom(true); }
bool GoBottom() { return TopOrBottom(false); }

bool dEOF() {
    TWorkArea* a = Start("dEOF");
    if (!a) return false;
    Refresh(*a);
    if (a->RecNo > a->Table.RecordCount) a->Eof = true;
    return a->Eof;
}

bool AtEof() {
    TWorkArea* a = Start("dEOF");
    return a ? a->Eof : false;
}

bool dBOF() {
    TWorkArea* a = Start("dBOF");
    return a ? a->Bof : false;
}

std::uint32_t RecNo() {
    TWorkArea* a = Start("RecNo");
    return a ? a->RecNo : 0;
}

std::uint32_t RecCount() {
    TWorkArea* a = Start("RecCount");
    if (!a) return 0;
    Refresh(*a);
    return a->Table.RecordCount;
}

int RecSize() {
    TWorkArea* a = Start("RecSize");
    return a ? a->Table.RecordLength : 0;
}

void ClearRecord() {
    if (TWorkArea* a = Start("ClearRecord")) BlankWork(*a);
}

bool Append() {
    TWorkArea* a = Start("APPEND");
    if (!a) return false;
    if (!a->Exclusive && !a->FileLocked && !a->AppendLocked) {
        DbfSetError(5, "File must be locked to append: " + a->Table.Path + " [APPEND]");
        return false;
    }
    Refresh(*a);
    EncodeDbfRecord(a->Table, a->Work);
    if (a->BeforeWrite) a->BeforeWrite(a->Table.Raw.data(), a->Table.RecordLength);
    if (!PutDbfRecord(a->Table, a->Table.RecordCount + 1)) return false;
    Land(*a, a->Table.RecordCount);
    AfterWrite(*a, true);
    return true;
}

bool Replace() {
    TWorkArea* a = Start("REPLACE");
    if (!a) return false;
    if (a->Table.RecordCount == 0 || a->RecNo < 1) {
        DbfSetError(212, "Database " + Quoted(a->Alias) + " is empty. [REPLACE]");
        return false;
    }
    if (a->Eof || a->RecNo > a->Table.RecordCount) {
        DbfSetError(212, "Database " + Quoted(a->Alias) + " is at EOF. [REPLACE]");
        return false;
    }
    if (!a->Exclusive && !HoldsRecord(*a, a->RecNo)) {
        DbfSetError(1200, "Record #" + std::to_string(a->RecNo) + " in " + a->Alias + " [REPLACE]");
        return false;
    }
    EncodeDbfRecord(a->Table, a->Work);
    if (a->BeforeWrite) a->BeforeWrite(a->Table.Raw.data(), a->Table.RecordLength);
    if (!PutDbfRecord(a->Table, a->RecNo)) return false;
    if (!ReadRaw(*a, a->RecNo, false)) return false;
    Land(*a, a->RecNo);
    AfterWrite(*a, false);
    return true;
}

namespace {

bool SetDeleted(bool deleted) {
    const char* label = deleted ? "DeleteRec" : "RecallRec";
    TWorkArea* a = Start(label);
    if (!a) return false;
    if (!deleted) Refresh(*a);
    if (a->RecNo < 1 || a->RecNo > a->Table.RecordCount || a->Eof) {
        DbfSetError(1103, a->Alias + " at EOF [" + label + "]");
        return false;
    }
    if (!a->Exclusive && !HoldsRecord(*a, a->RecNo)) {
        DbfSetError(1200, deleted ? a->Alias + " Record not locked [DeleteRec]"
                                  : std::string("Record not locked [RecallRec]"));
        return false;
    }
    if (!PutDbfDeleteFlag(a->Table, a->RecNo, deleted, label)) return false;
    a->Work[0] = deleted ? 1 : 0;
    a->Table.Raw[0] = deleted ? '*' : ' ';
    AfterWrite(*a, false);
    return true;
}

} // namespace

bool DeleteRec() { return SetDeleted(true); }
bool RecallRec() { return SetDeleted(false); }

bool Deleted() {
    TWorkArea* a = Start("Deleted");
    return a ? a->Work[0] != 0 : false;
}

bool TakeBack(std::uint32_t keep) {
    TWorkArea* a = Start("TakeBack");
    if (!a) return false;
    if (!a->Exclusive) {
        DbfSetError(225, "Exclusive Use() required to take records back: " + a->Table.Path + " [TakeBack]");
        return false;
    }
    // Locks noted for the records that go would outlive them.
    a->Locks.erase(std::remove_if(a->Locks.begin(), a->Locks.end(), [keep](std::uint32_t n) { return n > keep; }),
                   a->Locks.end());
    if (!TruncateDbf(a->Table, keep)) return false;
    AtEof(*a);
    return true;
}

bool ALock() {
    TWorkArea* a = Start("ALock");
    if (!a) return false;
    if (a->FileLocked || !a->Locks.empty()) return false;
    if (a->AppendLocked) return true;
    if (!a->Exclusive) {
        if (!TryLock(*a, kDbfLockBase + 1, 1)) return false;
        // Whatever was read ahead may be older than the lock.
        a->Table.DropCache();
    }
    a->AppendLocked = true;
    return true;
}

bool RLock() {
    TWorkArea* a = Start("RLock");
    if (!a) return false;
    std::uint32_t n = a->RecNo;
    if (a->FileLocked) return true;
    if (n < 1 || n > a->Table.RecordCount || a->Eof) return false;
    if (std::find(a->Locks.begin(), a->Locks.end(), n) != a->Locks.end()) return true;
    int limit = Engine().Settings.RecordLockLimit;
    if (limit > 0 && static_cast<int>(a->Locks.size()) >= limit) {
        DbfSetError(212, "Record lock limit of " + std::to_string(limit) + " reached [RLock]");
        return false;
    }
    if (!a->Exclusive) {
        if (!TryLock(*a, RecordLockOffset(*a, n), a->Table.RecordLength)) return false;
        a->Table.DropCache();
    }
    a->Locks.push_back(n);
    return true;
}

bool Unlock() {
    TWorkArea* a = Start("Unlock");
    if (!a) return false;
    if (!ReleaseAll(*a)) {
        ReportUnlockFailure(*a);
        return false;
    }
    return true;
}

bool UnlockRec(std::int64_t n) {
    TWorkArea* a = Start("UnlockRec");
    if (!a) return false;
    if (n == -3) return Unlock();
    std::uint32_t rec = 0;
    if ((n == -1 || n == -2) && !a->Locks.empty())
        rec = n == -1 ? a->Locks.back() : a->Locks.front();
    else if (n > 0 && std::find(a->Locks.begin(), a->Locks.end(), n) != a->Locks.end())
        rec = static_cast<std::uint32_t>(n);
    if (rec == 0) {
        DbfSetError(220, "Record " + std::to_string(n) + " is not locked [UnlockRec]");
        return false;
    }
    if (!ReleaseRecord(*a, rec)) {
        ReportUnlockFailure(*a);
        return false;
    }
    return true;
}

bool IsLocked(std::int64_t n) {
    TWorkArea* a = Start("IsLocked");
    if (!a) return false;
    return n > 0 && HoldsRecord(*a, static_cast<std::uint32_t>(n));
}

int LockState() {
    TWorkArea* a = Start("LockState");
    if (!a) return lsNone;
    if (a->FileLocked) return lsFile;
    if (!a->Locks.empty()) return lsRecords;
    return a->AppendLocked ? lsAppend : lsNone;
}

int FieldCount() {
    TWorkArea* a = Start("FieldCount");
    return a ? static_cast<int>(a->Table.Fields.size()) : 0;
}

std::string Field(int n) {
    n = CheckedField("Field", n);
    return n ? Info(n).Name : std::string();
}

int FieldNo(const std::string& name) {
    TWorkArea* a = Start("FieldNo");
    if (!a) return 0;
    std::string key = DbfTrimRight(name).substr(0, 10);
    key = DbfUpper(key);
    for (std::size_t i = 0; i < a->Table.Fields.size(); ++i)
        if (a->Table.Fields[i].Name == key) return static_cast<int>(i) + 1;
    return 0;
}

char FieldType(int n) {
    n = CheckedField("FieldType", n);
    return n ? Info(n).Type : ' ';
}
char FieldType(const std::string& name) { return FieldType(FieldNo(name)); }

int FieldLen(int n) {
    n = CheckedField("FieldLen", n);
    if (!n) return 0;
    if (Info(n).Type == 'D') return DbfSettings().Century ? 10 : 8;
    return Info(n).Length;
}
int FieldLen(const std::string& name) { return FieldLen(FieldNo(name)); }

int FieldDec(int n) {
    n = CheckedField("FieldDec", n);
    return n ? Info(n).Decimals : 0;
}
int FieldDec(const std::string& name) { return FieldDec(FieldNo(name)); }

int FieldAddress(int n) {
    n = CheckedField("FieldAddress", n);
    return n ? Info(n).WorkOffset : 0;
}
int FieldAddress(const std::string& name) { return FieldAddress(FieldNo(name)); }

std::string Peek(int field, std::int64_t recNo) {
    TWorkArea* a = Start("Peek");
    if (!a) return {};
    if (field < 0 || field > static_cast<int>(a->Table.Fields.size())) {
        DbfSetError(220, "Invalid field number. [Peek(" + std::to_string(field) + ")]");
        return {};
    }
    if (recNo < 1 || recNo > a->Table.RecordCount) {
        DbfSetError(212, "Invalid record number = " + std::to_string(recNo) + " Database " +
                             Quoted(a->Alias) + " [Peek]");
        return {};
    }
    a->PeekBuffer.resize(static_cast<std::size_t>(a->Table.RecordLength));
    if (!ReadDbfRecord(a->Table, static_cast<std::uint32_t>(recNo), a->PeekBuffer.data(), true))
        return {};
    if (field == 0) return std::string(1, a->PeekBuffer[0]);
    const TDbfFieldInfo& f = a->Table.Fields[static_cast<std::size_t>(field - 1)];
    return std::string(a->PeekBuffer.data() + f.Offset, static_cast<std::size_t>(f.Length));
}

bool Locate(const std::string& fieldSpec, const TSearchValue& value) {
    TWorkArea* a = Start("Locate/Count/Sum");
    if (!a) return false;
    std::string upper = DbfUpper(" " + DbfAllTrim(fieldSpec));
    TSearch s;
    s.NoCase = DbfRemoveOption(upper, " NOCASE");
    s.Exact = DbfRemoveOption(upper, " EXACT");
    s.Contained = DbfRemoveOption(upper, " CONTAINED");
    std::string name = DbfAllTrim(upper);
    if (name.empty()) {
        DbfSetError(220, "No field name specified [Locate/Count/Sum]");
        return false;
    }
    s.Field = FieldNo(name);
    if (s.Field == 0) {
        DbfSetError(220, "Unrecognized field name [Locate/Count/Sum(" + name + ")]");
        return false;
    }
    const TDbfFieldInfo& f = a->Table.Fields[static_cast<std::size_t>(s.Field - 1)];
    if (f.Type == 'M') {
        DbfSetError(220, "MEMO unit not linked in [Count/Sum/Continue]");
        return false;
    }
    s.Key = SearchKey(f, value);
    if (f.Type == 'C' && !s.Exact) s.Key = DbfTrimRight(s.Key);
    s.Active = true;
    a->Search = s;
    Refresh(*a);
    a->Table.DropCache();
    return RunSearch(*a, 1);
}

bool Continue() {
    TWorkArea* a = Start("Continue");
    if (!a) return false;
    if (!a->Search.Active) {
        DbfSetError(220, "Call to CONTINUE not preceeded by call to LOCATE. [Continue]");
        return false;
    }
    Refresh(*a);
    return RunSearch(*a, a->Eof ? a->Table.RecordCount + 1 : a->RecNo + 1);
}

void CloseDatabases() {
    TEngine& e = Engine();
    for (int n = 1; n <= kTableAreas; ++n) e.CloseArea(n);
    e.Current = 1;
}

TDbfTable* CurrentTable() {
    TEngine& e = Engine();
    TWorkArea* a = e.Areas[static_cast<std::size_t>(e.Current)].get();
    return a && a->Table.IsOpen() ? &a->Table : nullptr;
}

std::uint8_t* WorkRecord() {
    TEngine& e = Engine();
    TWorkArea* a = e.Areas[static_cast<std::size_t>(e.Current)].get();
    return a && a->Table.IsOpen() ? a->Work : nullptr;
}

std::string Alias() {
    TEngine& e = Engine();
    TWorkArea* a = e.Areas[static_cast<std::size_t>(e.Current)].get();
    return a && a->Table.IsOpen() ? a->Alias : std::string();
}

bool IsExclusive() {
    TEngine& e = Engine();
    TWorkArea* a = e.Areas[static_cast<std::size_t>(e.Current)].get();
    return a && a->Exclusive;
}

void SetMoveNotification(std::function<void()> callback) {
    TEngine& e = Engine();
    if (auto& a = e.Areas[static_cast<std::size_t>(e.Current)]) a->OnMove = std::move(callback);
}

std::function<void()> MoveNotification() {
    TEngine& e = Engine();
    auto& a = e.Areas[static_cast<std::size_t>(e.Current)];
    return a ? a->OnMove : std::function<void()>();
}

void SetRecordFilters(std::function<void(char*, int)> afterRead,
                      std::function<void(char*, int)> beforeWrite) {
    TEngine& e = Engine();
    if (auto& a = e.Areas[static_cast<std::size_t>(e.Current)]) {
        a->AfterRead = std::move(afterRead);
        a->BeforeWrite = std::move(beforeWrite);
    }
}

} // namespace dbf

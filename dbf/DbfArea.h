// The engine's dBASE-style command set over numbered work areas. A table is
// opened into the current work area with USE; every command acts on the
// current area. Each area holds one record in decoded form, the work record
// (layout in dbf/DbfTable.h), through which values are read and written.
// Slots 1..33 are for tables, 34 and 35 for the engine's own use.
//
// Commands reset DbfError() when they start and report failures through the
// error routine (an EVazidError while exceptions are on); they leave the area
// usable after an error, and a failed read keeps the previous record current.
//
// Shared tables refresh their record count from the file size where records
// appended by other processes must become visible, and are written under
// byte-range locks at kDbfLockBase: the append byte at the base + 1, each
// record at the base + its file offset. On an exclusive table the locks are
// only noted.
#pragma once

#include "dbf/DbfTable.h"
#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace dbf {

inline constexpr int kTableAreas = 33;
inline constexpr int kAllAreas = 35;

// Lock states of a work area.
enum : int { lsNone = 0, lsFile = 1, lsAppend = 2, lsRecords = 3 };

// Engine-wide switches.
struct TEngineSettings {
    bool HideDeleted = false;     // SET DELETED
    bool Ansi = false;            // the next table opened is ANSI (no OEM conversion)
    bool ReadOnlyNextOpen = false; // one open only; USE clears it
    bool AutoFixNextOpen = false;  // one open only; USE clears it
    bool Locking = true;          // off: tables open read/write and count as exclusive
    int LockRetries = 0;
    int LockRetryWaitSeconds = 0;
    std::function<bool()> LockRetryCallback; // answers true to start the tries again
    int RecordLockLimit = 0;      // 0 = none
    bool FlushAfterWrite = false;
    // Bytes of the read-ahead block (at most kDbfReadAheadLimit). 0: an
    // exclusive table reads ahead the limit; a shared one, whose records
    // others may change at any time, reads each record afresh.
    int ReadCacheSize = 0;
};
TEngineSettings& EngineSettings();

// A value to search for: as text, number, flag or date.
using TSearchValue = std::variant<std::string, double, std::int64_t, bool, TDateTime>;

// 1..33 makes n current; 0 takes the first free slot. The engine's own
// areas 34 and 35 are not for selecting (220).
bool Select(int n);
int CurrentArea();
// Whether the area holds an open table.
bool AreaInUse(int n);
// Closes the current area, then opens "file[ EXCLUSIVE][ ALIAS name]".
// `work`/`workSize`: a caller's buffer for the work record (size must fit).
bool USE(const std::string& command, std::uint8_t* work = nullptr, int workSize = 0);
bool GO(std::int64_t n);
bool Dbf4RawGo(std::int64_t n);
bool SKIP(std::int64_t n = 1);
bool GoTop();
bool GoBottom();
bool dEOF();
bool dBOF();
// The EOF flag as the last move left it, without refreshing the count.
bool AtEof();
std::uint32_t RecNo();
std::uint32_t RecCount();
int RecSize();
void ClearRecord();
bool Append();
bool Replace();
bool DeleteRec();
bool RecallRec();
bool Deleted();

bool ALock();
bool RLock();
bool Unlock();
// n: a record number, or -1 the last locked, -2 the first, -3 all.
bool UnlockRec(std::int64_t n);
bool IsLocked(std::int64_t n);
int LockState();

int FieldCount();
std::string Field(int n);
int FieldNo(const std::string& name);
char FieldType(int n);
char FieldType(const std::string& name);
int FieldLen(int n);
int FieldLen(const std::string& name);
int FieldDec(int n);
int FieldDec(const std::string& name);
int FieldAddress(int n);
int FieldAddress(const std::string& name);
// The field's bytes as record n holds them in the file (field 0: the deletion
// flag), without moving.
std::string Peek(int field, std::int64_t recNo);

// Sequential search for the first record whose field matches: `field` is the
// name followed by the options " NOCASE", " EXACT" or " CONTAINED". The match
// becomes current; without one the table ends at EOF.
bool Locate(const std::string& field, const TSearchValue& value);
bool Continue();

// Takes back the records of the current area after the first `keep`
// (TruncateDbf) and leaves the area at EOF. Needs exclusive use (225), as
// other users could have appended behind the records taken back; `keep`
// beyond the count is 212.
bool TakeBack(std::uint32_t keep);

// Closes areas 1..33 and selects area 1.
void CloseDatabases();

// The current area's table, work record and alias (null/empty when none).
TDbfTable* CurrentTable();
std::uint8_t* WorkRecord();
std::string Alias();
// Whether the current area was opened exclusively.
bool IsExclusive();
// A callback run after every move of the current area; empty removes it.
void SetMoveNotification(std::function<void()> callback);
std::function<void()> MoveNotification();
// Character filters of the current area, run on the raw record after
// reading and before writing it.
void SetRecordFilters(std::function<void(char*, int)> afterRead,
                      std::function<void(char*, int)> beforeWrite);

} // namespace dbf

// The DBF file format: header and field descriptors of the dBASE II, III/IV
// and 7 layouts on open, the plain dBASE III layout on create, the record
// area with its deletion flags and end byte, the field encodings between the
// file's text and the decoded work record, and the OEM <-> ANSI conversion of
// the records of OEM tables. Multi-byte numbers are little-endian.
//
// Every failure goes through the error routine (dbf/DbfError.h) with the
// codes and detail texts the readers of the engine's messages know; a
// function that fails returns false.
#pragma once

#include "dbf/DbfFile.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

enum class TDbfLayout { DBase2, DBase3, DBase7 };

// The largest block the read-ahead reads at once, in bytes.
inline constexpr int kDbfReadAheadLimit = 65520;

// Closed, open unchanged, changed (a record replaced, deleted or recalled),
// appended-to. Only the last two rewrite the header on close.
enum class TDbfWriteState { Closed, Unchanged, Changed, Appended };

// A field as a caller defines it for CreateDBF.
struct TDbfFieldDef {
    std::string Name;
    char Type = 'C';
    int Length = 0;
    int Decimals = 0;
};

// A field of an open table.
struct TDbfFieldInfo {
    std::string Name; // upper case, at most 10 characters
    char Type = 'C';  // C, D, F, L, M or N
    int Length = 0;
    int Decimals = 0;
    int Offset = 0;     // in the raw record; the first field at 1
    int WorkOffset = 0; // in the work record; 0 is the deletion flag
    int WorkSize = 0;
    bool IsInteger() const { return (Type == 'N' || Type == 'F') && Decimals == 0; }
};

// Work record: byte 0 the deletion flag (1 = deleted), then per field
//   C  length + 1  length byte, then the text
//   D  11          length byte, then the date picture (up to 10 characters)
//   N, F with decimals     8  double
//   N, F without decimals  8  int64 (a 13-digit barcode fits)
//   M  4           int32 memo block number
//   L  1           Boolean
int DbfWorkFieldSize(char type, int length, int decimals);

class TDbfTable {
public:
    std::string Path; // full file name
    TDbfFile File;
    TDbfLayout Layout = TDbfLayout::DBase3;
    std::uint8_t Version = 0x03;
    std::array<std::uint8_t, 32> Header{}; // the prolog image (8 bytes used for dBASE II)
    std::string LastUpdate;                // YYYYMMDD
    int HeaderLength = 0;
    int RecordLength = 0;
    std::vector<TDbfFieldInfo> Fields;
    std::uint32_t RecordCount = 0;
    TDbfWriteState WriteState = TDbfWriteState::Closed;
    bool Oem = true;     // records are OEM text in the file
    bool Shared = false; // others may have the file open
    bool Memo = false;
    int WorkSize = 1;       // size of the decoded work record
    std::vector<char> Raw;  // the current record as the program sees it (ANSI)

    // Read-ahead of sequential reads: a block of consecutive records as the
    // file holds them, of at most ReadAhead bytes (0: none). Writes keep it
    // current; the work areas drop it wherever another process may have
    // written (locks, random reads).
    int ReadAhead = kDbfReadAheadLimit;
    std::vector<char> Cache;
    std::uint32_t CacheFirst = 0; // first record in the block; 0 = empty
    std::uint32_t CacheCount = 0;
    void DropCache() { CacheFirst = CacheCount = 0; }

    bool IsOpen() const { return WriteState != TDbfWriteState::Closed; }
    std::int64_t RecordOffset(std::uint32_t n) const {
        return static_cast<std::int64_t>(n - 1) * RecordLength + HeaderLength;
    }
};

// Version bytes registered at run time besides the built-in ones (0 = none).
void DbfRegisterVersions(std::uint8_t withoutMemo, std::uint8_t withMemo);
// The version CreateDBF starts from (0x8B unless changed); returns the old one.
std::uint8_t SetDbfCreateVersion(std::uint8_t version);
// Forces the date stamped into headers (0, 0, 0 restores today).
void SetDbfTodayForTesting(int year, int month, int day);

// Opens a table file (the name gets ".DBF" when it has no extension) and
// reads and checks its header. The record count is the header's; it comes
// from the file size with `autoFix` (the whole records after the header)
// and for shared tables. The header stays as it is until a record is written.
bool OpenDbf(TDbfTable& table, const std::string& fileName, TDbfOpenMode mode, bool autoFix,
             bool oem);
// Creates (or truncates) a table with the given fields: header and end byte.
bool CreateDBF(const std::string& fileName, const std::vector<TDbfFieldDef>& fields);
// Reads record n (1..count) into table.Raw, converted to ANSI for OEM
// tables. `sequential`: may be served from, and fill, the read-ahead block.
bool GetDbfRecord(TDbfTable& table, std::uint32_t n, bool sequential = false);
// The same into a buffer of the record length (the current record stays).
bool ReadDbfRecord(TDbfTable& table, std::uint32_t n, char* dest, bool sequential);
// Writes table.Raw as record n; above the count it becomes count + 1. The
// count grows only once the whole record is in the file.
bool PutDbfRecord(TDbfTable& table, std::uint32_t n);
// Writes only the deletion flag of record n.
bool PutDbfDeleteFlag(TDbfTable& table, std::uint32_t n, bool deleted, const char* label);
// Refreshes the record count from the file size (shared tables).
bool RefreshDbfRecCount(TDbfTable& table);
// Writes the header with today's date and the count, and the end byte after
// appends. A shared table's count is refreshed first, under the append lock
// unless the caller holds it (`takeLock` false). False with `err` on failure.
bool WriteDbfHeader(TDbfTable& table, bool takeLock, int& err);
// Rewrites the header (and end byte) of a written table and closes the file.
bool CloseDbf(TDbfTable& table);
// Takes back the records after the first `count`: the file is cut behind
// record `count` (whatever lay beyond, a partly written record included,
// goes), then the header gets the count and the end byte follows the last
// record. The cut comes first, so a crash between the two steps leaves a
// header that counts too many records, never records that count again.
bool TruncateDbf(TDbfTable& table, std::uint32_t count);

// Field encodings between table.Raw and a work record of table.WorkSize bytes.
void DecodeDbfRecord(const TDbfTable& table, std::uint8_t* work);
void EncodeDbfRecord(TDbfTable& table, const std::uint8_t* work);
// One field's file text of a work record value (the search uses it).
std::string EncodeDbfField(const TDbfFieldInfo& field, const std::uint8_t* work);
// Blanks table.Raw (all spaces).
void BlankDbfRecord(TDbfTable& table);

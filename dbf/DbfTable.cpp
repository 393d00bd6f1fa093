#include "dbf/DbfTable.h"

#include "dbf/DbfError.h"
#include "dbf/DbfUtil.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/NumText.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <thread>
#include <utility>

namespace {

std::uint8_t g_customWithoutMemo = 0;
std::uint8_t g_customWithMemo = 0;
std::uint8_t g_createVersion = 0x8B;
int g_todayYear = 0, g_todayMonth = 0, g_todayDay = 0;

// How long a closing process waits for another one's append to finish.
constexpr int kCloseLockTries = 300;
constexpr auto kCloseLockWait = std::chrono::milliseconds(10);

struct TConversionTables {
    std::array<std::uint8_t, 256> oemToAnsi{};
    std::array<std::uint8_t, 256> ansiToOem{};
    TConversionTables() {
        std::string all(256, '\0');
        for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<char>(i);
        std::string a = OemToAnsi(all), o = AnsiToOem(all);
        for (std::size_t i = 0; i < 256; ++i) {
            oemToAnsi[i] = static_cast<std::uint8_t>(a[i]);
            ansiToOem[i] = static_cast<std::uint8_t>(o[i]);
        }
    }
};

const TConversionTables& Conversion() {
    static const TConversionTables tables;
    return tables;
}

// Bytes 1 .. length - 1: the deletion flag stays as it is.
void ConvertRecord(char* record, int length, const std::array<std::uint8_t, 256>& table) {
    for (int i = 1; i < length; ++i)
        record[i] = static_cast<char>(table[static_cast<std::uint8_t>(record[i])]);
}

bool KnownVersion(std::uint8_t v) {
    switch (v) {
    case 0x02:
    case 0x03:
    case 0x04:
    case 0x83:
    case 0x8B:
    case 0x8C:
    case 0xF5: return true;
    default: return v != 0 && (v == g_customWithoutMemo || v == g_customWithMemo);
    }
}

void Today(int& y, int& m, int& d) {
    if (g_todayYear) {
        y = g_todayYear, m = g_todayMonth, d = g_todayDay;
        return;
    }
    DecodeDate(Date(), y, m, d);
}

std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t Get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
void Put16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string FileNameOnly(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string EightDigits(int y, int m, int d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", y % 10000, m % 100, d % 100);
    return buf;
}

// Name of a descriptor: up to the first zero byte, at most 10 characters.
std::string DescriptorName(const std::uint8_t* p, int size) {
    std::string name;
    for (int i = 0; i < size && p[i] != 0 && name.size() < 10; ++i) name += static_cast<char>(p[i]);
    return DbfUpper(name);
}

// The table's fields from its descriptors, checked against the record
// length, so that no decoding reads or writes beside its buffers.
bool TakeFields(TDbfTable& t, const std::vector<std::uint8_t>& desc, int descSize,
                int maxFields, bool terminatorRequired) {
    const std::string name = FileNameOnly(t.Path);
    int offset = 1, work = 1;
    bool terminated = false;
    for (int i = 0; i < maxFields; ++i) {
        const std::uint8_t* d = desc.data() + static_cast<std::size_t>(i) * descSize;
        if (d[0] == 0x0D) {
            terminated = true;
            break;
        }
        TDbfFieldInfo f;
        int typeAt = 11, lenAt = 16, decAt = 17, nameSize = 11;
        if (t.Layout == TDbfLayout::DBase7) typeAt = 32, lenAt = 33, decAt = 34, nameSize = 32;
        if (t.Layout == TDbfLayout::DBase2) lenAt = 12, decAt = 15;
        f.Name = DescriptorName(d, nameSize);
        char type = static_cast<char>(d[typeAt]);
        if (std::strchr("BGPbgp", type) && type) type = 'M';
        f.Type = type;
        f.Length = d[lenAt];
        f.Decimals = type == 'N' || type == 'F' ? d[decAt] : 0;
        if (!type || !std::strchr("CDFLMN", type)) {
            DbfSetError(211, "Field: " + f.Name + " [" + std::string(1, static_cast<char>(d[typeAt])) +
                                 "] in " + t.Path + " is not a valid field type");
            return false;
        }
        if (f.Length == 0 || (type == 'D' && f.Length != 8)) {
            DbfSetError(211, "Field: " + f.Name + " [" + std::string(1, type) + "] in " + t.Path +
                                 " has an invalid length " + std::to_string(f.Length));
            return false;
        }
        f.Offset = offset;
        f.WorkOffset = work;
        f.WorkSize = DbfWorkFieldSize(type, f.Length, f.Decimals);
        offset += f.Length;
        work += f.WorkSize;
        t.Fields.push_back(std::move(f));
    }
    if (t.Fields.empty()) {
        if (t.Layout == TDbfLayout::DBase2 || !terminated) {
            DbfSetError(210, name + " is not a dBASE database." +
                                 (t.Layout == TDbfLayout::DBase2 ? "" : " ") +
                                 "(Number of fields is out of range) [Use/OpenDbf]");
        } else {
            DbfSetError(222, t.Path + " has no field descriptors [Use/OpenDbf]");
        }
        return false;
    }
    if (terminatorRequired && !terminated) {
        DbfSetError(210, name + " is not a dBASE database.(Number of fields is out of range) [Use/OpenDbf]");
        return false;
    }
    if (offset != t.RecordLength) {
        DbfSetError(210, t.Path + " is not a dBASE database. (Record length " +
                             std::to_string(t.RecordLength) + " does not match its fields, " +
                             std::to_string(offset) + ") [Use/OpenDbf]");
        return false;
    }
    t.WorkSize = work;
    return true;
}

bool ReadHeader(TDbfTable& t, bool autoFix) {
    std::uint8_t prolog[32];
    long got = t.File.ReadAt(0, prolog, sizeof prolog);
    if (got < 0) {
        DbfSetError(DbfOsErrorCode(errno), "Error reading " + t.Path + " [Use/OpenDbf]");
        return false;
    }
    if (got < 32) {
        DbfSetError(210, t.Path + " is not a dBASE database. (Prolog is less than 32 bytes) [USE/OpenDBF]");
        return false;
    }
    std::memcpy(t.Header.data(), prolog, 32);
    t.Version = prolog[0];
    if (!KnownVersion(t.Version)) {
        DbfSetError(210, t.Path + " is not a dBASE database.(Invalid version byte)+ [USE/OpenDBF]");
        return false;
    }
    std::int64_t size = t.File.Size();
    std::uint32_t headerCount = 0;
    if (t.Version == 0x02) {
        t.Layout = TDbfLayout::DBase2;
        if (size <= 520) {
            DbfSetError(210, t.Path + " is not a dBASE database.(Header is less than 521 bytes) [Use/OpenDBF]");
            return false;
        }
        t.HeaderLength = 521;
        t.RecordLength = Get16(prolog + 6);
        headerCount = Get16(prolog + 1);
        t.LastUpdate = EightDigits(1900 + prolog[5], prolog[3], prolog[4]);
        std::vector<std::uint8_t> desc(512);
        if (t.File.ReadAt(8, desc.data(), desc.size()) != 512) {
            DbfSetError(100, "Error reading " + t.Path + " [Use/OpenDbf]");
            return false;
        }
        if (!TakeFields(t, desc, 16, 32, true)) return false;
        t.Memo = false;
    } else {
        bool v7 = t.Version == 0x04 || t.Version == 0x8C;
        t.Layout = v7 ? TDbfLayout::DBase7 : TDbfLayout::DBase3;
        t.HeaderLength = Get16(prolog + 8);
        t.RecordLength = Get16(prolog + 10);
        headerCount = Get32(prolog + 4);
        t.LastUpdate = EightDigits(1900 + prolog[1], prolog[2], prolog[3]);
        int prologSize = v7 ? 68 : 32, descSize = v7 ? 48 : 32;
        int fieldCount = t.HeaderLength >= prologSize ? (t.HeaderLength - prologSize) / descSize : 0;
        if (fieldCount < 1 || fieldCount > 255) {
            DbfSetError(210, FileNameOnly(t.Path) +
                                 " is not a dBASE database. (Number of fields is out of range) [Use/OpenDbf]");
            return false;
        }
        std::vector<std::uint8_t> desc(static_cast<std::size_t>(t.HeaderLength - prologSize));
        if (t.File.ReadAt(prologSize, desc.data(), desc.size()) != static_cast<long>(desc.size())) {
            DbfSetError(100, "Error reading " + t.Path + " [Use/OpenDbf]");
            return false;
        }
        if (!TakeFields(t, desc, descSize, fieldCount, false)) return false;
        t.Memo = t.Version == 0x30 ? (prolog[28] & 0x02) != 0 : (t.Version & 0x80) != 0;
    }
    std::int64_t inFile = size > t.HeaderLength ? (size - t.HeaderLength) / t.RecordLength : 0;
    std::uint32_t maxCount = t.Layout == TDbfLayout::DBase2 ? 0xFFFF : 0xFFFFFFFF;
    std::uint32_t present = static_cast<std::uint32_t>(std::min<std::int64_t>(inFile, maxCount));
    // The header says how many records there are; what follows them
    // (padding, a record written in part) is none. The file size counts only
    // when the caller asks, and in a shared table, as every refresh does.
    t.RecordCount = autoFix || t.Shared ? present : headerCount;
    return true;
}

// Fixed notation as FormatFixed writes it, without its allocations in the
// common case; FormatFixed itself decides near ties and for large values.
// Returns the length, which may pass `cap` (then nothing usable is written).
std::size_t FormatNumber(double v, int dec, char* out, std::size_t cap) {
    static const double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (dec >= 0 && dec <= 15 && std::isfinite(v)) {
        double scaled = std::fabs(v) * kPow10[dec];
        double whole = std::trunc(scaled);
        double frac = scaled - whole;
        if (scaled < 4e15 && std::fabs(frac - 0.5) > 1e-6) {
            auto value = static_cast<std::uint64_t>(frac > 0.5 ? whole + 1 : whole);
            char digits[40];
            std::size_t n = static_cast<std::size_t>(
                std::to_chars(digits, digits + sizeof digits, value).ptr - digits);
            std::size_t d = static_cast<std::size_t>(dec);
            std::size_t total = std::max(n, d + 1); // at least one digit before the point
            std::size_t length = (v < 0 && value != 0 ? 1 : 0) + total + (d > 0 ? 1 : 0);
            if (length > cap) return length;
            std::size_t pos = 0;
            if (v < 0 && value != 0) out[pos++] = '-';
            for (std::size_t i = 0; i < total; ++i) {
                if (i == total - d && d > 0) out[pos++] = '.';
                out[pos++] = i < total - n ? '0' : digits[i - (total - n)];
            }
            return pos;
        }
    }
    std::string s = FormatFixed(v, dec);
    if (s.size() <= cap) std::memcpy(out, s.data(), s.size());
    return s.size();
}

// Right-aligns a number text in the field; too long a text fills it with "*".
void PutNumberText(char* dest, int width, const char* text, std::size_t n) {
    if (n > static_cast<std::size_t>(width)) {
        std::memset(dest, '*', static_cast<std::size_t>(width));
        return;
    }
    std::size_t pad = static_cast<std::size_t>(width) - n;
    std::memset(dest, ' ', pad);
    std::memcpy(dest + pad, text, n);
}

// Numbers in the file: blanks, a sign, digits, "." and decimals.
double ParseFileFloat(const char* p, int len) {
    const char* e = p + len;
    while (p < e && (*p == ' ' || *p == '+')) ++p;
    double v = 0;
    if (p < e) std::from_chars(p, e, v);
    return v;
}

std::int64_t ParseFileInt(const char* p, int len) {
    const char* e = p + len;
    while (p < e && (*p == ' ' || *p == '+')) ++p;
    std::int64_t v = 0;
    if (p < e) {
        auto res = std::from_chars(p, e, v);
        if (res.ec == std::errc::result_out_of_range) v = *p == '-' ? INT64_MIN : INT64_MAX;
    }
    return v;
}

void WriteEmptyMemoFile(const std::string& dbfName, std::uint8_t version) {
    bool fpt = version == 0xF5 || version == 0x30;
    std::string name = DbfChangeExtension(dbfName, fpt ? ".FPT" : ".DBT");
    std::array<std::uint8_t, 512> h{};
    if (fpt) {
        h[3] = 8; // next free block, big-endian: the 512-byte header is 8 blocks of 64
        h[7] = 64; // block size, big-endian
    } else {
        Put32(h.data(), 1); // next free block
        if (version == 0x8B || version == 0x8C) {
            std::string base = DbfSplitPath(dbfName).Name.substr(0, 8);
            std::memcpy(h.data() + 8, base.data(), base.size());
            Put16(h.data() + 20, 512);
        }
    }
    TDbfFile f;
    if (!f.Create(name) || !f.WriteAt(0, h.data(), h.size()))
        DbfSetError(DbfOsErrorCode(errno, true), "Error writing " + name + ". [CreateDbf]");
}

} // namespace

int DbfWorkFieldSize(char type, int length, int decimals) {
    switch (type) {
    case 'C': return length + 1;
    case 'D': return 11;
    case 'N':
    case 'F': (void)decimals; return 8;
    case 'M': return 4;
    case 'L': return 1;
    default: return 0;
    }
}

void DbfRegisterVersions(std::uint8_t withoutMemo, std::uint8_t withMemo) {
    g_customWithoutMemo = withoutMemo;
    g_customWithMemo = withMemo;
}

std::uint8_t SetDbfCreateVersion(std::uint8_t version) { return std::exchange(g_createVersion, version); }

void SetDbfTodayForTesting(int year, int month, int day) {
    g_todayYear = year, g_todayMonth = month, g_todayDay = day;
}

bool OpenDbf(TDbfTable& t, const std::string& fileName, TDbfOpenMode mode, bool autoFix, bool oem) {
    t = TDbfTable();
    t.Path = DbfExpandFileName(DbfDefaultExtension(fileName, "DBF"));
    t.Shared = mode == TDbfOpenMode::ReadWriteShared || mode == TDbfOpenMode::ReadOnlyShared;
    t.Oem = oem;
    if (!t.File.Open(t.Path, mode)) {
        int err = errno;
        std::string path = t.Path;
        t = TDbfTable();
        DbfSetError(DbfOsErrorCode(err), "Failure to open " + path + " [USE/OpenDbf]");
        return false;
    }
    bool ok = false;
    try {
        ok = ReadHeader(t, autoFix);
    } catch (...) {
        t = TDbfTable();
        throw;
    }
    if (!ok) {
        t = TDbfTable();
        return false;
    }
    t.Raw.assign(static_cast<std::size_t>(t.RecordLength), ' ');
    // Only a write changes the header, whatever count the open took.
    t.WriteState = TDbfWriteState::Unchanged;
    return true;
}

bool CreateDBF(const std::string& fileName, const std::vector<TDbfFieldDef>& defs) {
    DbfClearError();
    const std::string bad = "Invalid dBASE field definition [CreateDBF]";
    std::uint8_t version = g_createVersion;
    bool memo = false;
    std::vector<TDbfFieldDef> fields;
    std::set<std::string> names;
    int recordLength = 1;
    for (const TDbfFieldDef& in : defs) {
        TDbfFieldDef f = in;
        f.Name = DbfUpper(DbfAllTrim(f.Name).substr(0, 10));
        char type = static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(f.Type)));
        if (type == 'F' && version == 0x83) type = 'N';
        bool blobType = type == 'B' || type == 'G' || type == 'P';
        if (blobType && version != 0x8B && version != 0x8C) type = 0;
        if (!type || !std::strchr("CDFLMNBGP", type) || f.Name.empty() || !names.insert(f.Name).second) {
            DbfSetError(211, bad);
            return false;
        }
        f.Type = type;
        switch (type) {
        case 'C':
        case 'F':
        case 'N':
            if (f.Length <= 0 || f.Length > 255) {
                DbfSetError(211, bad);
                return false;
            }
            break;
        case 'D': f.Length = 8; break;
        case 'L': f.Length = 1; break;
        default: f.Length = 10; memo = true; break;
        }
        if (type == 'N' || type == 'F') {
            if (f.Decimals < 0 || f.Decimals > 255) {
                DbfSetError(211, bad);
                return false;
            }
        } else {
            f.Decimals = 0;
        }
        recordLength += f.Length;
        fields.push_back(f);
    }
    if (fields.empty() || fields.size() > 255 || recordLength > 0xFFFF) {
        DbfSetError(211, bad);
        return false;
    }
    bool v7 = version == 0x8C;
    int descSize = v7 ? 48 : 32, prologSize = v7 ? 68 : 32;
    int headerLength = prologSize + descSize * static_cast<int>(fields.size()) + 1;
    std::vector<std::uint8_t> h(static_cast<std::size_t>(headerLength), 0);
    std::uint8_t versionByte = memo ? (g_customWithMemo ? g_customWithMemo : version)
                                    : (g_customWithoutMemo ? g_customWithoutMemo : v7 ? 0x04 : 0x03);
    h[0] = versionByte;
    Put16(h.data() + 8, static_cast<std::uint32_t>(headerLength));
    Put16(h.data() + 10, static_cast<std::uint32_t>(recordLength));
    if (versionByte == 0x30 && memo) h[28] = 0x02;
    if (v7) std::memcpy(h.data() + 32, "DBWINWE0", 8);
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::uint8_t* d = h.data() + prologSize + i * static_cast<std::size_t>(descSize);
        const TDbfFieldDef& f = fields[i];
        std::memcpy(d, f.Name.data(), f.Name.size());
        int typeAt = v7 ? 32 : 11, lenAt = v7 ? 33 : 16, decAt = v7 ? 34 : 17;
        d[typeAt] = static_cast<std::uint8_t>(f.Type);
        d[lenAt] = static_cast<std::uint8_t>(f.Length);
        d[decAt] = static_cast<std::uint8_t>(f.Decimals);
    }
    h[static_cast<std::size_t>(headerLength - 1)] = 0x0D;

    std::string name = DbfDefaultExtension(fileName, "DBF");
    TDbfTable t;
    t.Path = DbfExpandFileName(name);
    if (!t.File.Create(t.Path) || !t.File.WriteAt(0, h.data(), h.size())) {
        DbfSetError(DbfOsErrorCode(errno, true), "Error writing " + name + ". [CreateDbf]");
        t.File.Close();
        return false;
    }
    std::memcpy(t.Header.data(), h.data(), 32);
    t.Layout = v7 ? TDbfLayout::DBase7 : TDbfLayout::DBase3;
    t.Version = versionByte;
    t.HeaderLength = headerLength;
    t.RecordLength = recordLength;
    t.RecordCount = 0;
    t.WriteState = TDbfWriteState::Appended;
    if (!CloseDbf(t)) return false;
    if (memo) WriteEmptyMemoFile(name, versionByte);
    return DbfError() == 0;
}

bool ReadDbfRecord(TDbfTable& t, std::uint32_t n, char* dest, bool sequential) {
    if (n < 1 || n > t.RecordCount) {
        DbfSetError(212, "Invalid record number = " + std::to_string(n) + " (" + t.Path +
                             ")  [GetDbfRecord]");
        return false;
    }
    const std::size_t len = static_cast<std::size_t>(t.RecordLength);
    if (t.CacheFirst && n >= t.CacheFirst && n < t.CacheFirst + t.CacheCount) {
        std::memcpy(dest, t.Cache.data() + (n - t.CacheFirst) * len, len);
    } else {
        std::uint32_t want = 1;
        if (sequential && t.ReadAhead > 0)
            want = std::min(static_cast<std::uint32_t>(
                                std::max<std::size_t>(1, static_cast<std::size_t>(t.ReadAhead) / len)),
                            t.RecordCount - n + 1);
        char* into = dest;
        if (want > 1) {
            t.DropCache();
            t.Cache.resize(want * len);
            into = t.Cache.data();
        }
        long got = t.File.ReadAt(t.RecordOffset(n), into, want * len);
        if (got < 0) {
            DbfSetError(DbfOsErrorCode(errno), "File:  " + t.Path + "  [GetDbfRecord]");
            return false;
        }
        std::uint32_t whole = static_cast<std::uint32_t>(static_cast<std::size_t>(got) / len);
        if (whole == 0) {
            DbfSetError(213, "File:  " + t.Path + "  [GetDbfRecord]");
            return false;
        }
        if (want > 1) {
            t.CacheFirst = n;
            t.CacheCount = whole;
            std::memcpy(dest, into, len);
        }
    }
    if (t.Oem) ConvertRecord(dest, t.RecordLength, Conversion().oemToAnsi);
    return true;
}

bool GetDbfRecord(TDbfTable& t, std::uint32_t n, bool sequential) {
    return ReadDbfRecord(t, n, t.Raw.data(), sequential);
}

bool PutDbfRecord(TDbfTable& t, std::uint32_t n) {
    bool append = n > t.RecordCount;
    if (append) n = t.RecordCount + 1;
    if (append && t.Layout == TDbfLayout::DBase2 && n > 0xFFFF) {
        DbfSetError(212, "Invalid record number = " + std::to_string(n) + " (" + t.Path +
                             ") [Replace/Append/PutDbfRecord]");
        return false;
    }
    const std::size_t len = static_cast<std::size_t>(t.RecordLength);
    if (t.Oem) ConvertRecord(t.Raw.data(), t.RecordLength, Conversion().ansiToOem);
    bool ok = t.File.WriteAt(t.RecordOffset(n), t.Raw.data(), len);
    int err = errno;
    if (ok && t.CacheFirst && n >= t.CacheFirst && n < t.CacheFirst + t.CacheCount)
        std::memcpy(t.Cache.data() + (n - t.CacheFirst) * len, t.Raw.data(), len);
    if (t.Oem) ConvertRecord(t.Raw.data(), t.RecordLength, Conversion().oemToAnsi);
    if (!ok) {
        DbfSetError(DbfOsErrorCode(err, true), "File:  " + t.Path + " [Replace/Append/PutDbfRecord]");
        return false;
    }
    if (append) {
        t.RecordCount = n;
        t.WriteState = TDbfWriteState::Appended;
    } else if (t.WriteState == TDbfWriteState::Unchanged) {
        t.WriteState = TDbfWriteState::Changed;
    }
    return true;
}

bool PutDbfDeleteFlag(TDbfTable& t, std::uint32_t n, bool deleted, const char* label) {
    char flag = deleted ? '*' : ' ';
    if (!t.File.WriteAt(t.RecordOffset(n), &flag, 1)) {
        DbfSetError(DbfOsErrorCode(errno, true), "File:  " + t.Path + " [" + label + "]");
        return false;
    }
    if (t.CacheFirst && n >= t.CacheFirst && n < t.CacheFirst + t.CacheCount)
        t.Cache[(n - t.CacheFirst) * static_cast<std::size_t>(t.RecordLength)] = flag;
    if (t.WriteState == TDbfWriteState::Unchanged) t.WriteState = TDbfWriteState::Changed;
    return true;
}

bool RefreshDbfRecCount(TDbfTable& t) {
    std::int64_t size = t.File.Size();
    if (size < 0) return false;
    std::int64_t n = size > t.HeaderLength ? (size - t.HeaderLength) / t.RecordLength : 0;
    if (t.Layout == TDbfLayout::DBase2) n = std::min<std::int64_t>(n, 0xFFFF);
    t.RecordCount = static_cast<std::uint32_t>(std::min<std::int64_t>(n, 0xFFFFFFFF));
    return true;
}

bool WriteDbfHeader(TDbfTable& t, bool takeLock, int& err) {
    bool ok = true;
    {
        // A shared table: another process may be appending. Under the append
        // lock the file size tells the true count, and our end byte cannot
        // land on a record someone has just written.
        bool locked = false;
        if (t.Shared && takeLock) {
            for (int i = 0; i < kCloseLockTries && !locked; ++i) {
                locked = t.File.Lock(kDbfLockBase + 1, 1);
                if (!locked) std::this_thread::sleep_for(kCloseLockWait);
            }
            if (!locked) {
                err = EAGAIN; // the header stays; a shared open counts by the file size
                return false;
            }
        }
        if (t.Shared) RefreshDbfRecCount(t);
        int y, m, d;
        Today(y, m, d);
        std::uint8_t* h = t.Header.data();
        std::size_t prolog = 32;
        if (t.Layout == TDbfLayout::DBase2) {
            Put16(h + 1, t.RecordCount);
            h[3] = static_cast<std::uint8_t>(m);
            h[4] = static_cast<std::uint8_t>(d);
            h[5] = static_cast<std::uint8_t>(y - 1900);
            prolog = 8;
        } else {
            h[1] = static_cast<std::uint8_t>(y - 1900);
            h[2] = static_cast<std::uint8_t>(m);
            h[3] = static_cast<std::uint8_t>(d);
            Put32(h + 4, t.RecordCount);
        }
        ok = t.File.WriteAt(0, h, prolog);
        if (ok && t.WriteState == TDbfWriteState::Appended) {
            const char eof = 0x1A;
            ok = t.File.WriteAt(t.RecordOffset(t.RecordCount + 1), &eof, 1);
        }
        err = errno;
        if (locked) t.File.Unlock(kDbfLockBase + 1, 1);
    }
    return ok;
}

bool CloseDbf(TDbfTable& t) {
    if (!t.IsOpen()) return true;
    const std::string detail = "File:  " + t.Path + " [CloseDbf(" + t.Path + ")]";
    bool ok = true;
    int err = 0;
    if (t.WriteState == TDbfWriteState::Changed || t.WriteState == TDbfWriteState::Appended)
        ok = WriteDbfHeader(t, true, err);
    bool closed = t.File.Close();
    if (!closed && ok) err = errno;
    t = TDbfTable();
    if (!ok || !closed) {
        DbfSetError(DbfOsErrorCode(err, true), detail);
        return false;
    }
    return true;
}

bool TruncateDbf(TDbfTable& t, std::uint32_t count) {
    const std::string detail = "File:  " + t.Path + " [TruncateDbf]";
    if (count > t.RecordCount) {
        DbfSetError(212, "Invalid record number = " + std::to_string(count) + " (" + t.Path + ") [TruncateDbf]");
        return false;
    }
    if (!t.File.Truncate(t.RecordOffset(count + 1))) {
        DbfSetError(DbfOsErrorCode(errno, true), detail);
        return false;
    }
    t.RecordCount = count;
    t.DropCache();
    t.WriteState = TDbfWriteState::Appended; // the end byte goes behind the new last record
    int err = 0;
    if (!WriteDbfHeader(t, true, err)) {
        DbfSetError(DbfOsErrorCode(err, true), detail);
        return false;
    }
    return true;
}

void BlankDbfRecord(TDbfTable& t) { std::fill(t.Raw.begin(), t.Raw.end(), ' '); }

void DecodeDbfRecord(const TDbfTable& t, std::uint8_t* work) {
    const char* raw = t.Raw.data();
    work[0] = raw[0] == '*' ? 1 : 0;
    for (const TDbfFieldInfo& f : t.Fields) {
        const char* p = raw + f.Offset;
        std::uint8_t* w = work + f.WorkOffset;
        switch (f.Type) {
        case 'C':
            w[0] = static_cast<std::uint8_t>(f.Length);
            std::memcpy(w + 1, p, static_cast<std::size_t>(f.Length));
            break;
        case 'D': {
            w[0] = static_cast<std::uint8_t>(
                DbfEightToPictureBuf(std::string_view(p, 8), reinterpret_cast<char*>(w + 1)));
            break;
        }
        case 'N':
        case 'F':
            if (f.Decimals > 0) {
                double v = ParseFileFloat(p, f.Length);
                std::memcpy(w, &v, 8);
            } else {
                std::int64_t v = ParseFileInt(p, f.Length);
                std::memcpy(w, &v, 8);
            }
            break;
        case 'M': {
            auto v = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(ParseFileInt(p, f.Length), INT32_MIN, INT32_MAX));
            std::memcpy(w, &v, 4);
            break;
        }
        case 'L': w[0] = std::strchr("TtYy", *p) && *p ? 1 : 0; break;
        default: break;
        }
    }
}

namespace {

void EncodeField(const TDbfFieldInfo& f, const std::uint8_t* work, char* p) {
    const std::uint8_t* w = work + f.WorkOffset;
    const std::size_t width = static_cast<std::size_t>(f.Length);
    switch (f.Type) {
    case 'C': {
        std::size_t n = std::min<std::size_t>(w[0], width);
        std::memcpy(p, w + 1, n);
        std::memset(p + n, ' ', width - n);
        break;
    }
    case 'D': {
        DbfPictureToEightBuf(
            std::string_view(reinterpret_cast<const char*>(w + 1), std::min<std::size_t>(w[0], 10)), p);
        break;
    }
    case 'N':
    case 'F': {
        char text[48];
        std::size_t n;
        if (f.Decimals > 0) {
            double v;
            std::memcpy(&v, w, 8);
            n = FormatNumber(v, f.Decimals, text, sizeof text);
            if (n > sizeof text) {
                std::memset(p, '*', width);
                break;
            }
        } else {
            std::int64_t v;
            std::memcpy(&v, w, 8);
            n = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text);
        }
        PutNumberText(p, f.Length, text, n);
        break;
    }
    case 'M': {
        std::int32_t v;
        std::memcpy(&v, w, 4);
        char text[16];
        std::size_t n = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text);
        PutNumberText(p, f.Length, text, n);
        break;
    }
    case 'L':
        p[0] = w[0] ? 'T' : 'F';
        std::memset(p + 1, ' ', width - 1);
        break;
    default: break;
    }
}

} // namespace

void EncodeDbfRecord(TDbfTable& t, const std::uint8_t* work) {
    char* raw = t.Raw.data();
    raw[0] = work[0] ? '*' : ' ';
    for (const TDbfFieldInfo& f : t.Fields) EncodeField(f, work, raw + f.Offset);
}

std::string EncodeDbfField(const TDbfFieldInfo& f, const std::uint8_t* work) {
    std::string text(static_cast<std::size_t>(f.Length), ' ');
    EncodeField(f, work, text.data());
    return text;
}

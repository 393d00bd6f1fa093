// The DBF engine's file layer over POSIX calls: positioned reads and whole
// writes, byte-range locks and the sharing modes of a table file.
//
// Locks are open-file-description locks (F_OFD_SETLK): they belong to the
// open file, not to the process, so closing another descriptor of the same
// file (as classic POSIX locks would have it) never drops them, and two opens
// inside one process exclude each other as two processes do. Exclusive and
// shared opening are emulated with a lock on the byte at the lock base: an
// exclusive open holds it for writing, a shared open for reading, so an
// exclusive open fails while anyone has the file, and a shared one while
// someone holds it exclusively. The locks are advisory: programs that know
// nothing of them (other DBF readers) are not kept out.
//
// Calls return false (or -1) and leave errno set; DbfOsErrorCode maps it.
#pragma once

#include <cstdint>
#include <string>

enum class TDbfOpenMode {
    ReadWriteShared,    // read/write, others may open it too (deny none)
    ReadWriteExclusive, // read/write, nobody else may open it
    ReadOnlyShared,     // read only, others may open it shared
    ReadOnlyExclusive,  // read only; keeps exclusive and writing opens out
};

// The lock base: every lock lies at 2^30 and above, far beyond the data of
// any table the engine writes, so locks never stand in the way of reading.
inline constexpr std::int64_t kDbfLockBase = 1073741824;

class TDbfFile {
public:
    TDbfFile() = default;
    ~TDbfFile() { Close(); }
    TDbfFile(const TDbfFile&) = delete;
    TDbfFile& operator=(const TDbfFile&) = delete;
    TDbfFile(TDbfFile&& o) noexcept;
    TDbfFile& operator=(TDbfFile&& o) noexcept;

    // Opens an existing file. A sharing conflict fails with errno EBUSY.
    bool Open(const std::string& path, TDbfOpenMode mode);
    // Creates or truncates a file for writing (exclusively while it is open).
    bool Create(const std::string& path);
    bool Close();
    bool IsOpen() const { return fd_ >= 0; }
    bool Writable() const { return writable_; }

    // Reads up to `size` bytes at `offset`; the count read (short at the end
    // of the file), or -1.
    long ReadAt(std::int64_t offset, void* buffer, std::size_t size);
    // Writes all `size` bytes at `offset` or fails; a short write is retried
    // for the rest.
    bool WriteAt(std::int64_t offset, const void* buffer, std::size_t size);
    // The file's size in bytes, or -1.
    std::int64_t Size();
    // Hands the file's buffers to the disk (fsync).
    bool Flush();
    // Cuts the file to `size` bytes (ftruncate).
    bool Truncate(std::int64_t size);

    // Takes a lock without waiting; false with errno EAGAIN when it is held.
    bool Lock(std::int64_t offset, std::int64_t length, bool forWriting = true);
    bool Unlock(std::int64_t offset, std::int64_t length);

private:
    int fd_ = -1;
    bool writable_ = false;
};

// Whether a file (not a folder) exists.
bool DbfFileExists(const std::string& path);
// Free space of the folder's file system in KiB (2147483647 when not known).
std::int64_t DbfDiskFreeKb(const std::string& folder);

#include "dbf/DbfFile.h"

#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace {

bool SetLock(int fd, short type, std::int64_t offset, std::int64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0; // required for OFD locks
    while (fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Takes the sharing byte for a new descriptor; closes it when that fails.
bool TakeShare(int fd, short type) {
    if (SetLock(fd, type, kDbfLockBase, 1)) return true;
    int err = errno == EAGAIN || errno == EACCES ? EBUSY : errno;
    ::close(fd);
    errno = err;
    return false;
}

} // namespace

TDbfFile::TDbfFile(TDbfFile&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), writable_(std::exchange(o.writable_, false)) {}

TDbfFile& TDbfFile::operator=(TDbfFile&& o) noexcept {
    if (this != &o) {
        Close();
        fd_ = std::exchange(o.fd_, -1);
        writable_ = std::exchange(o.writable_, false);
    }
    return *this;
}

bool TDbfFile::Open(const std::string& path, TDbfOpenMode mode) {
    Close();
    bool write = mode == TDbfOpenMode::ReadWriteShared || mode == TDbfOpenMode::ReadWriteExclusive;
    int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd);
        errno = err;
        return false;
    }
    // A read-only descriptor cannot hold a write lock: a read-only exclusive
    // open holds the sharing byte for reading, which still keeps exclusive
    // and (by the same byte) every later exclusive writer out.
    if (!TakeShare(fd, mode == TDbfOpenMode::ReadWriteExclusive ? F_WRLCK : F_RDLCK)) return false;
    fd_ = fd;
    writable_ = write;
    return true;
}

bool TDbfFile::Create(const std::string& path) {
    Close();
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Someone who has the file open keeps it: truncate only once we own it.
    if (!TakeShare(fd, F_WRLCK)) return false;
    if (ftruncate(fd, 0) != 0) {
        int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    fd_ = fd;
    writable_ = true;
    return true;
}

bool TDbfFile::Close() {
    if (fd_ < 0) return true;
    int fd = std::exchange(fd_, -1);
    writable_ = false;
    return ::close(fd) == 0;
}

long TDbfFile::ReadAt(std::int64_t offset, void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, size - done,
                            static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long>(done);
}

bool TDbfFile::WriteAt(std::int64_t offset, const void* buffer, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pwrite(fd_, static_cast<const char*>(buffer) + done, size - done,
                             static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

std::int64_t TDbfFile::Size() {
    // The end of the file is its size; every read and write is positioned,
    // so the descriptor's offset serves nothing else. Cheaper than fstat.
    off_t end = ::lseek(fd_, 0, SEEK_END);
    return end < 0 ? -1 : static_cast<std::int64_t>(end);
}

bool TDbfFile::Flush() { return fsync(fd_) == 0; }

bool TDbfFile::Truncate(std::int64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }

bool TDbfFile::Lock(std::int64_t offset, std::int64_t length, bool forWriting) {
    // Read-only files can only hold read locks; they still exclude writers.
    bool ok = SetLock(fd_, forWriting && writable_ ? F_WRLCK : F_RDLCK, offset, length);
    if (!ok && errno == EACCES) errno = EAGAIN;
    return ok;
}

bool TDbfFile::Unlock(std::int64_t offset, std::int64_t length) {
    return SetLock(fd_, F_UNLCK, offset, length);
}

bool DbfFileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::int64_t DbfDiskFreeKb(const std::string& folder) {
    struct statvfs vfs {};
    if (statvfs(folder.empty() ? "." : folder.c_str(), &vfs) != 0)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize) / 1024;
}

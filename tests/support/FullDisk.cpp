#include "tests/support/FullDisk.h"

#include "platform/JournalFile.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

TFailingJournalWrites::TFailingJournalWrites() {
    TJournalFile::SetWrite([this](int fd, const void* data, std::size_t size) -> ssize_t {
        long long budget = budget_;
        if (budget < 0) return ::write(fd, data, size);
        if (budget == 0) {
            ++refused_;
            errno = err_;
            return -1;
        }
        const ssize_t n = ::write(fd, data, std::min(size, static_cast<std::size_t>(budget)));
        if (n > 0) budget_ -= n;
        return n;
    });
}

TFailingJournalWrites::~TFailingJournalWrites() { TJournalFile::SetWrite({}); }

void TFailingJournalWrites::FailAfter(std::size_t bytes, int err) {
    err_ = err;
    budget_ = static_cast<long long>(bytes);
}

void TFailingJournalWrites::Heal() { budget_ = -1; }

TFailingJournalOpens::TFailingJournalOpens() {
    TJournalFile::SetOpen([this](const char* path, int flags, mode_t mode) -> int {
        if (!failing_) return ::open(path, flags, mode);
        ++refused_;
        errno = err_;
        return -1;
    });
}

TFailingJournalOpens::~TFailingJournalOpens() { TJournalFile::SetOpen({}); }

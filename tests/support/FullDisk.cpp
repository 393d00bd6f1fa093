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

TSmallFileSystem::TSmallFileSystem(std::size_t kib) {
    const std::string options = "size=" + std::to_string(kib) + "k,mode=0700";
    mounted_ = ::mount("tmpfs", dir_.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!mounted_) error_ = std::strerror(errno);
}

TSmallFileSystem::~TSmallFileSystem() {
    // Detached, so that a file still open does not keep it mounted.
    if (mounted_) ::umount2(dir_.Path().c_str(), MNT_DETACH);
}

void TSmallFileSystem::Fill(const std::string& name) const {
    const int fd = ::open(File(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    // The last page's rest too.
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
}

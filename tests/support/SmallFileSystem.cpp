#include "tests/support/SmallFileSystem.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace {

const char* const kFiller = "filler";

} // namespace

TSmallFileSystem::TSmallFileSystem(std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0777";
    if (mount("tmpfs", dir_.Path().c_str(), "tmpfs", 0, options.c_str()) == 0)
        mounted_ = true;
    else
        why_ = std::string("a file system of the test's own cannot be mounted here: ") + std::strerror(errno);
}

TSmallFileSystem::~TSmallFileSystem() {
    if (mounted_) umount2(dir_.Path().c_str(), MNT_DETACH);
}

void TSmallFileSystem::Fill() {
    int fd = open(File(kFiller).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot create the filler: " + std::string(std::strerror(errno)));
    // Large writes first, then single bytes, so that not one byte is left.
    std::vector<char> block(64 * 1024, 'f');
    for (std::size_t size = block.size(); size > 0; size /= 2)
        while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
        }
    const int err = errno;
    close(fd);
    if (err != ENOSPC) throw std::runtime_error("the filler stopped without a full disk: " + std::string(std::strerror(err)));
}

void TSmallFileSystem::Free() { unlink(File(kFiller).c_str()); }

bool TSmallFileSystem::ReadOnly() {
    return mount(nullptr, dir_.Path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

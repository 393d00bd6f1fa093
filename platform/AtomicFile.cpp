#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

TAtomicFile::TAtomicFile(std::string target, mode_t mode) : target_(std::move(target)) {
    std::string tmpl = target_ + ".XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    temp_ = name.data();
    if (fchmod(fd_, mode) != 0) error_ = errno;
}

TAtomicFile::~TAtomicFile() {
    if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
    if (fd_ >= 0) close(fd_);
}

bool TAtomicFile::Write(std::string_view data) {
    if (!Ok()) return false;
    while (!data.empty()) {
        ssize_t n = write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            error_ = errno;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool TAtomicFile::Commit(bool keepOpen) {
    if (!Ok()) return false;
    if (fsync(fd_) != 0 || rename(temp_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return false;
    }
    committed_ = true;
    int dir = open(FolderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    if (!keepOpen) {
        close(fd_);
        fd_ = -1;
    }
    return true;
}

int TAtomicFile::ReleaseFd() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

int WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
    TAtomicFile file(path, mode);
    if (file.Write(data) && file.Commit()) return 0;
    return file.Error() ? file.Error() : EIO;
}

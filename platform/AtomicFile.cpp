#include "platform/AtomicFile.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kTempSuffix[] = ".tmp";
constexpr int kTempSuffixLen = sizeof kTempSuffix - 1;
constexpr std::size_t kUniqueLen = 6; // the XXXXXX that mkostemps fills

std::string FolderOf(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A name TAtomicFile gives the temporary file of a target named `base`.
bool IsTempNameOf(std::string_view name, std::string_view base) {
    const std::size_t size = base.size() + 1 + kUniqueLen + kTempSuffixLen;
    if (name.size() != size || !name.starts_with(base) || name[base.size()] != '.' ||
        !name.ends_with(kTempSuffix))
        return false;
    for (char c : name.substr(base.size() + 1, kUniqueLen))
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    return true;
}

} // namespace

TAtomicFile::TAtomicFile(std::string target, mode_t mode) : target_(std::move(target)) {
    std::string tmpl = target_ + ".XXXXXX" + kTempSuffix;
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    fd_ = mkostemps(name.data(), kTempSuffixLen, O_CLOEXEC);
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
    const bool synced = SyncFolderOf(target_);
    if (!synced) error_ = errno;
    if (!keepOpen) {
        close(fd_);
        fd_ = -1;
    }
    return synced;
}

int TAtomicFile::ReleaseFd() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void RemoveStaleTemporaries(const std::string& target) {
    const std::string folder = FolderOf(target);
    const std::string base = NameOf(target);
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        if (!IsTempNameOf(entry->d_name, base)) continue;
        std::string path = folder + "/" + entry->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) unlink(path.c_str());
    }
    closedir(dir);
}

bool SyncFolderOf(const std::string& path) {
    const int dir = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return false;
    const bool synced = fsync(dir) == 0;
    const int err = errno;
    close(dir);
    errno = err;
    return synced;
}

int WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode) {
    TAtomicFile file(path, mode);
    if (file.Write(data) && file.Commit()) return 0;
    return file.Error() ? file.Error() : EIO;
}

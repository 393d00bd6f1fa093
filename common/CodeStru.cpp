#include "common/CodeStru.h"

#include "common/LogFile.h"
#include "platform/AtomicFile.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Opens and locks the file, making sure the locked file is still the one at
// the path (a running copy may have replaced it between open and lock).
// -1 with the errno in `error` when it fails; EWOULDBLOCK: another copy
// holds the lock.
int OpenLocked(const std::string& name, int& error) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            error = errno;
            return -1;
        }
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            error = errno == EWOULDBLOCK ? EWOULDBLOCK : errno;
            close(fd);
            return -1;
        }
        struct stat held, current;
        if (fstat(fd, &held) == 0 && stat(name.c_str(), &current) == 0 &&
            held.st_ino == current.st_ino && held.st_dev == current.st_dev)
            return fd;
        close(fd);
    }
    error = EWOULDBLOCK; // replaced under the lock each time: another copy saves
    return -1;
}

bool ReadAll(int fd, std::uint8_t* out, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

TCodeStru::TCodeStru(std::string fileName, void* record, std::size_t size)
    : fileName_(std::move(fileName)), record_(static_cast<std::uint8_t*>(record)), size_(size) {
    fd_ = OpenLocked(fileName_, openError_);
    // A copy killed in the middle of a save left its new file behind; with
    // the lock held no save of another copy can be under way.
    if (fd_ >= 0) RemoveStaleTemporaries(fileName_);
    random_ = [gen = std::mt19937(std::random_device{}()),
               dist = std::uniform_int_distribution<int>(1, 255)]() mutable {
        return static_cast<std::uint8_t>(dist(gen));
    };
}

void LogAnotherCopyRuns(const std::string& storeFile) {
    WriteLog("Another copy of the program holds " + storeFile + "; this copy ends", 0);
}

std::string StoreNotOpenedText(const TCodeStru& store) {
    const int e = store.OpenError();
    std::string why;
    switch (e) {
    case EROFS: why = "файловата система е само за четене"; break;
    case EACCES:
    case EPERM: why = "няма право за запис"; break;
    case ENOSPC: why = "дискът е пълен"; break;
    case ENOENT: why = "папката не съществува"; break;
    default: why = std::strerror(e); break;
    }
    return "Програмата не може да започне: файлът с настройките " + store.FileName() +
           " не може да се отвори за запис (" + why + "). Направете папката на програмата достъпна за запис и я стартирайте отново.";
}

int EndWithoutStore(const TCodeStru& store) {
    if (store.HeldByAnotherCopy()) {
        LogAnotherCopyRuns(store.FileName());
        return 0;
    }
    WriteLog("The settings store " + store.FileName() + " cannot be opened for writing (" +
                 std::strerror(store.OpenError()) + "); the program ends",
             0);
    std::fprintf(stderr, "%s\n", StoreNotOpenedText(store).c_str());
    return 1;
}

TCodeStru::~TCodeStru() {
    if (fd_ >= 0) close(fd_);
}

bool TCodeStru::CheckKeyByte(std::uint8_t b) {
    int low = std::popcount(static_cast<unsigned>(b & 0x0F));
    int high = std::popcount(static_cast<unsigned>(b >> 4));
    return low >= 1 && low <= 3 && high >= 1 && high <= 3;
}

std::uint32_t TCodeStru::Checksum(const std::uint8_t* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint32_t w = static_cast<std::uint32_t>(i);
        sum += w * w * data[i];
    }
    return sum;
}

std::uint8_t TCodeStru::KeyCheckByte() const {
    std::uint8_t c = 0;
    for (std::uint8_t k : key_) c ^= k;
    return c;
}

void TCodeStru::NewKey() {
    do {
        for (std::uint8_t& k : key_) {
            do {
                k = random_();
            } while (k == 0 || !CheckKeyByte(k));
        }
        check_ = KeyCheckByte();
    } while (!CheckKeyByte(check_));
}

void TCodeStru::Scramble(std::uint8_t* data) const {
    for (std::size_t i = 0; i < size_; ++i) data[i] ^= key_[i % 12] ^ check_;
}

TCodeStru::TLoadResult TCodeStru::Load() {
    if (!Opened()) return TLoadResult::NotOpen;
    struct stat st;
    if (fstat(fd_, &st) != 0) return TLoadResult::Rejected;
    if (st.st_size == 0) return TLoadResult::Empty;
    if (static_cast<std::size_t>(st.st_size) != 17 + size_) return TLoadResult::Rejected;

    std::vector<std::uint8_t> file(17 + size_);
    if (!ReadAll(fd_, file.data(), file.size())) return TLoadResult::Rejected;
    std::uint8_t key[12];
    std::memcpy(key, file.data(), 12);
    std::uint8_t check = file[12];
    std::uint8_t* scrambled = file.data() + 13;
    std::uint32_t stored = 0;
    for (int b = 3; b >= 0; --b) stored = (stored << 8) | file[13 + size_ + b];

    std::uint8_t x = 0;
    for (std::uint8_t k : key) {
        if (!CheckKeyByte(k)) return TLoadResult::Rejected;
        x ^= k;
    }
    if (x != check || !CheckKeyByte(check)) return TLoadResult::Rejected;
    if (Checksum(scrambled, size_) != stored) return TLoadResult::Rejected;

    std::memcpy(key_, key, 12);
    check_ = check;
    checksum_ = stored;
    Scramble(scrambled);
    std::memcpy(record_, scrambled, size_);
    return TLoadResult::Loaded;
}

bool TCodeStru::Save() {
    saveError_ = 0;
    if (!Opened()) {
        saveError_ = EBADF;
        return false;
    }
    NewKey();
    // The record is scrambled in a copy, so the caller's record stays plain.
    std::vector<std::uint8_t> file(17 + size_);
    std::memcpy(file.data(), key_, 12);
    file[12] = check_;
    std::memcpy(file.data() + 13, record_, size_);
    Scramble(file.data() + 13);
    checksum_ = Checksum(file.data() + 13, size_);
    for (int b = 0; b < 4; ++b) file[13 + size_ + b] = static_cast<std::uint8_t>(checksum_ >> (8 * b));

    TAtomicFile out(fileName_, 0600);
    // Lock the new file before it takes the name, so that no second copy can
    // slip in between the rename and the release of the old lock.
    if (out.Ok() && flock(out.Fd(), LOCK_EX | LOCK_NB) != 0) {
        saveError_ = errno;
        return false;
    }
    const bool saved =
        out.Write(std::string_view(reinterpret_cast<const char*>(file.data()), file.size())) && out.Commit(true);
    // The file that holds the name holds the lock, even when only its
    // folder's sync failed.
    if (out.Renamed()) {
        close(fd_);
        fd_ = out.ReleaseFd();
    }
    if (!saved) saveError_ = out.Error() ? out.Error() : EIO;
    return saved;
}

void TCodeStru::LoadLogged() {
    if (Load() == TLoadResult::Rejected) WriteLog("Settings file " + fileName_ + " is damaged; it is not used");
}

bool TCodeStru::SaveLogged() {
    if (Save()) return true;
    WriteLog("Settings file " + fileName_ + " not saved: " + std::strerror(saveError_));
    return false;
}

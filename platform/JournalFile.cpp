#include "platform/JournalFile.h"

#include "platform/AtomicFile.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    return table;
}

std::uint32_t Crc32(std::string_view bytes) {
    static constexpr std::array<std::uint32_t, 256> kTable = MakeCrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes)
        c = kTable[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

constexpr std::size_t kCrcDigits = 8;
constexpr char kDigits[] = "0123456789abcdef";

int HexDigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// The frame at the end of a line read back: "#<length>:<crc>".
struct TFrame {
    std::size_t At = 0; // where "#" is
    std::size_t Length = 0;
    std::uint32_t Crc = 0;
};

std::optional<TFrame> FrameOf(std::string_view line) {
    if (line.size() < kCrcDigits + 3) return std::nullopt;
    TFrame f;
    const std::size_t colon = line.size() - kCrcDigits - 1;
    if (line[colon] != ':') return std::nullopt;
    for (std::size_t i = colon + 1; i < line.size(); ++i) {
        const int d = HexDigit(line[i]);
        if (d < 0) return std::nullopt;
        f.Crc = f.Crc << 4 | static_cast<std::uint32_t>(d);
    }
    std::size_t i = colon;
    std::size_t scale = 1;
    while (i > 0 && line[i - 1] >= '0' && line[i - 1] <= '9' && colon - i < 9) {
        --i;
        f.Length += static_cast<std::size_t>(line[i] - '0') * scale;
        scale *= 10;
    }
    if (i == colon || i == 0 || line[i - 1] != '#') return std::nullopt;
    f.At = i - 1;
    return f;
}

// Guards the test hooks of write(2) and open(2).
std::mutex hookLock;
TJournalFile::TWrite& WriteHook() {
    static TJournalFile::TWrite write;
    return write;
}

ssize_t WriteThrough(int fd, const void* data, std::size_t size) {
    std::lock_guard guard(hookLock);
    const TJournalFile::TWrite& write = WriteHook();
    return write ? write(fd, data, size) : ::write(fd, data, size);
}

TJournalFile::TOpen& OpenHook() {
    static TJournalFile::TOpen open;
    return open;
}

int OpenThrough(const char* path, int flags, mode_t mode) {
    std::lock_guard guard(hookLock);
    const TJournalFile::TOpen& open = OpenHook();
    return open ? open(path, flags, mode) : ::open(path, flags, mode);
}

template <class Write> bool WriteAll(int fd, std::string_view data, Write write) {
    for (std::size_t done = 0; done < data.size();) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The file's size, or -1 with errno.
off_t SizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
}

} // namespace

std::string JournalHex(std::string_view bytes) {
    if (bytes.empty()) return "-";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

bool FromJournalHex(std::string_view hex, std::string& bytes) {
    bytes.clear();
    if (hex == "-") return true;
    if (hex.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi << 4 | lo);
    }
    return true;
}

std::string JournalLine(std::string_view text) {
    std::string line(text);
    line += '#';
    line += std::to_string(text.size());
    line += ':';
    const std::uint32_t crc = Crc32(text);
    for (int shift = 28; shift >= 0; shift -= 4)
        line += kDigits[(crc >> shift) & 15];
    line += '\n';
    return line;
}

bool ReadJournal(const std::string& path, TJournalText& text) {
    text = {};
    const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno == ENOENT;
    std::string bytes;
    char buf[65536];
    for (ssize_t n; (n = ::read(in, buf, sizeof buf)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(in);
            errno = err;
            return false;
        }
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(in);
    std::size_t from = 0;
    for (std::size_t end; (end = bytes.find('\n', from)) != std::string::npos; from = end + 1) {
        const std::string_view line(bytes.data() + from, end - from);
        const std::optional<TFrame> f = FrameOf(line);
        // Wherever it stands: a journal goes on after the release before
        // this one wrote to it again.
        if (!f) {
            text.Lines.emplace_back(line);
            continue;
        }
        if (f->Length > f->At || Crc32(line.substr(f->At - f->Length, f->Length)) != f->Crc) {
            ++text.Unreadable;
            continue;
        }
        // Bytes before the text are what a failed write left: the line
        // appended after it is whole.
        if (f->Length < f->At) ++text.Damaged;
        text.Lines.emplace_back(line.substr(f->At - f->Length, f->Length));
    }
    text.WholeBytes = from;
    text.Torn = from < bytes.size();
    return true;
}

bool AppendWhole(int fd, std::string_view data) {
    const off_t before = SizeOf(fd);
    if (before < 0) return false;
    if (WriteAll(fd, data, ::write)) return true;
    const int err = errno;
    (void)!::ftruncate(fd, before);
    errno = err;
    return false;
}

void TJournalFile::SetWrite(TWrite write) {
    std::lock_guard guard(hookLock);
    WriteHook() = std::move(write);
}

void TJournalFile::SetOpen(TOpen open) {
    std::lock_guard guard(hookLock);
    OpenHook() = std::move(open);
}

bool TJournalFile::Open(const std::string& path) {
    Close();
    int fd = OpenThrough(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC, 0);
    if (fd < 0 && errno == ENOENT) {
        fd = OpenThrough(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // A new file's name must survive a power cut like its lines.
        if (fd >= 0 && !SyncFolderOf(path)) {
            const int err = errno;
            ::close(fd);
            errno = err;
            return false;
        }
    }
    if (fd < 0) return false;
    fd_ = fd;
    if (CutTornTail()) return true;
    const int err = errno;
    Close();
    errno = err;
    return false;
}

// A stop in the middle of an append leaves a line without its end: cut, so
// that the next line starts on its own.
bool TJournalFile::CutTornTail() {
    off_t end = SizeOf(fd_);
    if (end <= 0) return end == 0;
    char buf[4096];
    for (off_t keep = end; keep > 0;) {
        const off_t from = keep > static_cast<off_t>(sizeof buf) ? keep - static_cast<off_t>(sizeof buf) : 0;
        const ssize_t n = ::pread(fd_, buf, static_cast<std::size_t>(keep - from), from);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n != keep - from) {
            errno = EIO;
            return false;
        }
        for (ssize_t i = n; i > 0; --i)
            if (buf[i - 1] == '\n') return from + i == end || Truncate(static_cast<std::size_t>(from + i));
        keep = from;
    }
    return Truncate(0);
}

void TJournalFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    cutTo_.reset();
}

bool TJournalFile::Append(std::string_view text, bool sync) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (cutTo_) {
        if (::ftruncate(fd_, *cutTo_) != 0) return false;
        cutTo_.reset();
    }
    std::string framed;
    for (std::size_t from = 0; from < text.size();) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        framed += JournalLine(text.substr(from, end - from));
        from = end + 1;
    }
    const off_t before = SizeOf(fd_);
    if (before < 0) return false;
    if (WriteAll(fd_, framed, WriteThrough) && (!sync || ::fdatasync(fd_) == 0)) return true;
    // What did reach the file must not stand: the caller takes it as unwritten.
    const int err = errno;
    if (::ftruncate(fd_, before) != 0) cutTo_ = before;
    errno = err;
    return false;
}

off_t TJournalFile::Size() const {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    return cutTo_ ? *cutTo_ : SizeOf(fd_);
}

bool TJournalFile::Truncate(std::size_t bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return false;
    if (cutTo_ && *cutTo_ >= static_cast<off_t>(bytes)) cutTo_.reset();
    return true;
}

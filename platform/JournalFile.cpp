#include "platform/JournalFile.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

std::string JournalHex(std::string_view bytes) {
    if (bytes.empty()) return "-";
    static const char* const kDigits = "0123456789abcdef";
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
    auto nibble = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes += static_cast<char>(hi << 4 | lo);
    }
    return true;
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
    for (std::size_t end; (end = bytes.find('\n', from)) != std::string::npos; from = end + 1)
        text.Lines.push_back(bytes.substr(from, end - from));
    text.WholeBytes = from;
    text.Torn = from < bytes.size();
    return true;
}

bool TJournalFile::Open(const std::string& path) {
    Close();
    fd_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return fd_ >= 0;
}

void TJournalFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool TJournalFile::Append(std::string_view text, bool sync) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    for (std::size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return !sync || ::fdatasync(fd_) == 0;
}

bool TJournalFile::Truncate(std::size_t bytes) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    return ::ftruncate(fd_, static_cast<off_t>(bytes)) == 0;
}

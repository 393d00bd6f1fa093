#include "common/LogFile.h"

#include "platform/CodePage.h"
#include "platform/JournalFile.h"
#include "platform/ModulePath.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <cxxabi.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <typeinfo>
#include <unistd.h>

namespace {

std::string RotatedName(const std::string& fileName) { return ChangeFileExt(fileName, ".LO0"); }

} // namespace

void TLogFile::SetModulePath(const std::string& path) {
    std::lock_guard guard(lock_);
    modulePath_ = path;
}

std::uint8_t TLogFile::Open() {
    std::lock_guard guard(lock_);
    return OpenLocked();
}

std::uint8_t TLogFile::OpenLocked() {
    if (fd_ >= 0) return logAlreadyOpen;
    try {
        std::string module = modulePath_.empty() ? ProgramModulePath() : modulePath_;
        if (module.empty() || ExtractFileName(module).empty()) return logNameFailed;
        fileName_ = ChangeFileExt(module, variant_ == TLogVariant::Older ? ".LOG" : ".log");
        std::string base = ExtractFileName(module);
        prefix_ = " " + base.substr(0, base.find('.')) + ": ";
    } catch (...) {
        return logNameFailed;
    }
    size_ = LogFileSize(fileName_);
    fd_ = open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    return fd_ >= 0 ? logOk : logOpenFailed;
}

std::uint8_t TLogFile::Close() {
    std::lock_guard guard(lock_);
    return CloseLocked();
}

std::uint8_t TLogFile::CloseLocked() {
    if (fd_ < 0) return logNotOpen;
    int rc = close(fd_);
    fd_ = -1;
    return rc == 0 ? logOk : logCloseFailed;
}

bool TLogFile::IsOpen() const {
    std::lock_guard guard(lock_);
    return fd_ >= 0;
}

std::string TLogFile::FileName() const {
    std::lock_guard guard(lock_);
    return fileName_;
}

std::string TLogFile::Prefix() const {
    std::lock_guard guard(lock_);
    return prefix_;
}

void TLogFile::SetMaxSize(std::int32_t bytes) {
    std::lock_guard guard(lock_);
    maxSize_ = bytes;
}

void TLogFile::SetLevelMask(std::uint8_t mask) {
    std::lock_guard guard(lock_);
    levelMask_ = mask;
}

std::uint8_t TLogFile::LevelMask() const {
    std::lock_guard guard(lock_);
    return levelMask_;
}

std::uint8_t TLogFile::Write(const std::string& message, std::uint8_t level) {
    try {
        std::lock_guard guard(lock_);
        if (fd_ < 0) return logNotOpen;
        if (variant_ == TLogVariant::Current && level != 0 && (levelMask_ & level) == 0)
            return logSuppressed;
        // A failed rotation keeps the current file; the next line tries again.
        if (size_ >= maxSize_) RotateLocked();
        std::string line = LogTimeStamp() + prefix_ + Win1251ToUtf8(message) + "\r\n";
        // A line the disk could not take whole is taken back, so that the
        // next one does not end up glued onto its first part.
        if (!AppendWhole(fd_, line)) return logWriteFailed;
        size_ += static_cast<std::int32_t>(line.size());
        return logOk;
    } catch (...) {
        return logWriteFailed;
    }
}

std::uint8_t TLogFile::WriteException(const std::string& place, const std::exception& e,
                                      const std::string& extra, std::uint8_t level) {
    try {
        std::string text = ExceptionText(place, e);
        if (variant_ == TLogVariant::Current) text += "\r\n" + extra;
        return Write(text, level);
    } catch (...) {
        return logWriteFailed;
    }
}

std::uint8_t TLogFile::Rotate() {
    std::lock_guard guard(lock_);
    return RotateLocked();
}

// Renames the open log to ".LO0" and switches to a fresh file. Whatever
// fails, the log stays open on a file, so no line is lost.
std::uint8_t TLogFile::RotateLocked() {
    if (fd_ < 0) return logRotateFailed;
    std::string old = RotatedName(fileName_);
    unlink(old.c_str());
    if (rename(fileName_.c_str(), old.c_str()) != 0) return logRotateFailed;
    int fresh = open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fresh < 0) {
        rename(old.c_str(), fileName_.c_str());
        return logRotateFailed;
    }
    close(fd_);
    fd_ = fresh;
    size_ = 0;
    return logOk;
}

std::string LogTimeStamp() {
    std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    char buf[96];
    std::snprintf(buf, sizeof buf, "%2d.%.2d.%.4d %.2d:%.2d:%.2d", t.tm_mday, t.tm_mon + 1,
                  t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

std::int32_t LogFileSize(const std::string& fileName) {
    struct stat st;
    if (stat(fileName.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
    return st.st_size > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(st.st_size);
}

std::string ExceptionClassName(const std::exception& e) {
    const char* mangled = typeid(e).name();
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(mangled);
}

std::string ExceptionMessage(const std::exception& e) {
    const char* what = e.what();
    if (what && *what) return what;
    return "a failure of class " + ExceptionClassName(e) + " that gives no text";
}

std::string ExceptionText(const std::string& place, const std::exception& e) {
    return "EXCEPTION in " + place + " - " + ExceptionClassName(e) + ": " + ExceptionMessage(e);
}

void TLogFile::SetVariant(TLogVariant variant) {
    std::lock_guard guard(lock_);
    variant_ = variant;
}

TLogFile& ProgramLog() {
    static TLogFile log;
    return log;
}

void SetProgramLogVariant(TLogVariant variant) { ProgramLog().SetVariant(variant); }

std::uint8_t OpenLog() { return ProgramLog().Open(); }
std::uint8_t CloseLog() { return ProgramLog().Close(); }
std::uint8_t WriteLog(const std::string& message, std::uint8_t level) {
    return ProgramLog().Write(message, level);
}
std::uint8_t WriteLogException(const std::string& place, const std::exception& e,
                               const std::string& extra, std::uint8_t level) {
    return ProgramLog().WriteException(place, e, extra, level);
}
std::uint8_t RotateLog() { return ProgramLog().Rotate(); }

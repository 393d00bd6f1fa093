// The program's log file: time-stamped lines in a text file named like the
// program with the extension ".log" (".LOG" in the older variant), beside the
// program. Lines pass a level mask; at LogMaxSize bytes the file becomes
// ".LO0" and a new one is begun. No routine raises to its caller: each returns
// a result code. Every line is one write() and is on disk when the call
// returns. Messages are program text (Windows-1251); the file is UTF-8.
#pragma once

#include <cstdint>
#include <exception>
#include <mutex>
#include <string>

enum : std::uint8_t {
    logOk = 0,
    logNotOpen = 1,
    logAlreadyOpen = 2,
    logOpenFailed = 4,
    logCloseFailed = 5,
    logWriteFailed = 6,
    logRotateFailed = 7,
    logNameFailed = 8,
    logSuppressed = 10,
};

enum class TLogVariant {
    Current, // ".log", levels, extra text after an exception
    Older,   // ".LOG", no levels (backoffice, accountingfeed)
};

class TLogFile {
public:
    explicit TLogFile(TLogVariant variant = TLogVariant::Current) : variant_(variant) {}
    ~TLogFile() { Close(); }
    TLogFile(const TLogFile&) = delete;
    TLogFile& operator=(const TLogFile&) = delete;

    // The module path the log is named after; ProgramModulePath() when empty.
    void SetModulePath(const std::string& path);
    // Takes effect at the next Open.
    void SetVariant(TLogVariant variant);

    std::uint8_t Open();
    std::uint8_t Close();
    std::uint8_t Write(const std::string& message, std::uint8_t level = 0);
    std::uint8_t WriteException(const std::string& place, const std::exception& e,
                                const std::string& extra = {}, std::uint8_t level = 0);
    std::uint8_t Rotate();

    bool IsOpen() const;
    std::string FileName() const;
    std::string Prefix() const;

    void SetMaxSize(std::int32_t bytes);
    void SetLevelMask(std::uint8_t mask);
    std::uint8_t LevelMask() const;

private:
    std::uint8_t OpenLocked();
    std::uint8_t CloseLocked();
    std::uint8_t RotateLocked();

    mutable std::mutex lock_; // held for the whole of every call, rotation included
    TLogVariant variant_;
    std::string modulePath_;
    std::string fileName_;
    std::string prefix_;
    int fd_ = -1;
    std::int32_t size_ = 0;
    std::int32_t maxSize_ = 5242880;
    std::uint8_t levelMask_ = 0;
};

// "%2d.%.2d.%.4d %.2d:%.2d:%.2d" of the local time.
std::string LogTimeStamp();
// Size of an existing file, 0 when it cannot be read.
std::int32_t LogFileSize(const std::string& fileName);
// "EXCEPTION in " + place + " - " + class name + ": " + message: the line
// that says what failed says why, too.
std::string ExceptionText(const std::string& place, const std::exception& e);
// The exception's message; one without a text is named by its class, so
// that no log line ends where the reason should stand.
std::string ExceptionMessage(const std::exception& e);
// The class name of an exception object ("ECommError", "std::runtime_error").
std::string ExceptionClassName(const std::exception& e);

// The program-wide log. A program body chooses the variant and opens it first.
TLogFile& ProgramLog();
void SetProgramLogVariant(TLogVariant variant); // before OpenLog
std::uint8_t OpenLog();
std::uint8_t CloseLog();
std::uint8_t WriteLog(const std::string& message, std::uint8_t level = 0);
std::uint8_t WriteLogException(const std::string& place, const std::exception& e,
                               const std::string& extra = {}, std::uint8_t level = 0);
std::uint8_t RotateLog();

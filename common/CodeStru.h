// The settings store: a program's fixed-size settings record kept in a file
// named like the program with the extension ".STG". Each save scrambles the
// record with a fresh 12-byte key kept in the file and protects it with a
// weighted checksum:
//   offset 0, 12 bytes   key k0..k11
//   offset 12, 1 byte    check byte c = k0 ^ ... ^ k11
//   offset 13, N bytes   record, byte i XOR k[i mod 12] XOR c
//   offset 13+N, 4 bytes sum of i*i*byte[i] over the scrambled bytes, uint32 LE
// While the store lives, the file is locked (flock), which makes it the
// program's single-instance lock. A save replaces the file atomically, so the
// old or the new record always survives whole; the lock moves with it.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class TCodeStru {
public:
    // Draws one candidate key byte, 1..255.
    using TRandomByte = std::function<std::uint8_t()>;

    enum class TLoadResult {
        Loaded,   // the record was read from the file
        NotOpen,  // the store is not open: nothing read
        Empty,    // a new or empty file: the defaults stay
        Rejected, // damaged, foreign or of another record size: the defaults stay
    };

    // Opens (or creates, mode 0600) the file and takes the lock, then removes
    // what a save killed before its end left behind. The record must already
    // hold the defaults. Never throws; test Opened().
    TCodeStru(std::string fileName, void* record, std::size_t size);
    ~TCodeStru();
    TCodeStru(const TCodeStru&) = delete;
    TCodeStru& operator=(const TCodeStru&) = delete;

    bool Opened() const { return fd_ >= 0; }
    // Why the store is not open: the errno of its open or of its lock, 0
    // when open. Only a lock that another copy holds is that copy's.
    int OpenError() const { return openError_; }
    bool HeldByAnotherCopy() const { return openError_ == EWOULDBLOCK; }
    const std::string& FileName() const { return fileName_; }

    // The record changes only when the whole file was read and every check passed.
    TLoadResult Load();
    // Writes the record under a new key; false (and the errno in SaveError())
    // when the file could not be replaced, in which case the old file stands.
    bool Save();
    int SaveError() const { return saveError_; }

    // For tests: the source of key bytes (the default is a seeded generator).
    void SetRandomByte(TRandomByte source) { random_ = std::move(source); }

    // Load and Save as the programs use them: a damaged file or one that
    // could not be replaced gets a log line naming the file.
    void LoadLogged();
    bool SaveLogged();

    static bool CheckKeyByte(std::uint8_t b);
    static std::uint32_t Checksum(const std::uint8_t* data, std::size_t size);

private:
    void NewKey();
    std::uint8_t KeyCheckByte() const;
    void Scramble(std::uint8_t* data) const;

    std::string fileName_;
    std::uint8_t* record_;
    std::size_t size_;
    int fd_ = -1;
    int openError_ = 0;
    int saveError_ = 0;
    std::uint8_t key_[12] = {};
    std::uint8_t check_ = 0;
    std::uint32_t checksum_ = 0;
    TRandomByte random_;
};

// The log line of a copy of a program that ends because another copy holds
// its store: "Another copy of the program holds <file>; this copy ends".
void LogAnotherCopyRuns(const std::string& storeFile);
// The operator's words (UTF-8) for a store that could not be opened for
// another reason than another copy: the file, why, and what to do.
std::string StoreNotOpenedText(const TCodeStru& store);
// What a program whose store did not open does before it ends, and its
// exit code: another copy holding it is logged and gives 0; any other
// failure (a folder that cannot be written) is logged and said on standard
// error in the operator's words, and gives 1.
int EndWithoutStore(const TCodeStru& store);

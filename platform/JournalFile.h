// A journal on disk: an append-only file of text lines that must outlive a
// stop at any moment. It is read back as whole lines (the last one a stop
// cut short is none), each entry goes out in one append, forced to disk
// where the caller asks. The file is created with mode 0600.
//
// Errors are answered as false with errno set; the journals decide what a
// failure means to them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct TJournalText {
    std::vector<std::string> Lines; // without their "\n"
    std::size_t WholeBytes = 0;     // up to the end of the last whole line
    bool Torn = false;              // bytes follow the last whole line
};

// Any bytes as a field of a journal line: hexadecimal digits, "-" for
// none, so that no text can hold a separator or end the line.
std::string JournalHex(std::string_view bytes);
// False when the field is not one JournalHex writes.
bool FromJournalHex(std::string_view hex, std::string& bytes);

// The journal's whole lines; a missing file has none. False when it exists
// and cannot be read.
bool ReadJournal(const std::string& path, TJournalText& text);

class TJournalFile {
public:
    TJournalFile() = default;
    ~TJournalFile() { Close(); }
    TJournalFile(const TJournalFile&) = delete;
    TJournalFile& operator=(const TJournalFile&) = delete;

    // Opens the file for appending, created when missing.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Appends all of text; with sync it is on the disk when this answers.
    bool Append(std::string_view text, bool sync);
    // Cuts the file to its first `bytes`.
    bool Truncate(std::size_t bytes = 0);

private:
    int fd_ = -1;
};

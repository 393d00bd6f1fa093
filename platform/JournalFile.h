// A journal on disk: an append-only file of text lines that must outlive a
// stop at any moment, a full disk and a write that fails half-way.
//
// Each line goes to the file framed: its text, "#", the text's length, ":"
// and its CRC-32 in eight hexadecimal digits, then "\n". Reading checks the
// frame, so a line that a failed write left torn and the next one glued onto
// it, or a line damaged on the disk, is found: the glued whole line is read
// and the torn piece counted as damage, a damaged line counted as
// unreadable; the journal decides what each means. Lines without a frame
// are those a release before the frames wrote, before the framed lines or
// after them when that release went on with the journal; they are read as
// they stand, and the journal's own reading tells whether they are its lines.
//
// Opening (created with mode 0600, its folder synced when the file is new)
// cuts a torn tail off. An append that fails is cut back to the file's size
// before it; when even that fails, the next append tries again first and
// writes nothing until it succeeds. So a failed append leaves nothing.
//
// Errors are answered as false with errno set; the journals decide what a
// failure means to them. Not thread-safe: one writer per file.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct TJournalText {
    std::vector<std::string> Lines; // their texts, without frame and "\n"
    std::size_t WholeBytes = 0;     // up to the end of the last whole line
    bool Torn = false;              // bytes follow the last whole line
    std::size_t Damaged = 0;        // pieces a failed write left, a whole line glued onto them
    std::size_t Unreadable = 0;     // framed lines whose frame does not check
};

// Any bytes as a field of a journal line: hexadecimal digits, "-" for
// none, so that no text can hold a separator or end the line.
std::string JournalHex(std::string_view bytes);
// False when the field is not one JournalHex writes.
bool FromJournalHex(std::string_view hex, std::string& bytes);

// `text` (no "\n" in it) as the journal writes it: framed, with its "\n".
std::string JournalLine(std::string_view text);

// The journal's whole lines; a missing file has none. False when it exists
// and cannot be read.
bool ReadJournal(const std::string& path, TJournalText& text);

// Writes all of `data` at the end of the file open for appending at `fd`;
// when that fails, cuts the file back to its size before and answers false
// with the write's errno, so that no part of `data` stays behind.
bool AppendWhole(int fd, std::string_view data);

class TJournalFile {
public:
    // The write(2) every append goes through; a test puts one that fails.
    using TWrite = std::function<ssize_t(int fd, const void* data, std::size_t size)>;
    // Empty for write(2) itself.
    static void SetWrite(TWrite write);
    // The open(2) of Open, for a test that makes it fail; empty for open(2).
    using TOpen = std::function<int(const char* path, int flags, mode_t mode)>;
    static void SetOpen(TOpen open);

    TJournalFile() = default;
    ~TJournalFile() { Close(); }
    TJournalFile(const TJournalFile&) = delete;
    TJournalFile& operator=(const TJournalFile&) = delete;

    // Opens the file for appending, created when missing, its torn tail cut.
    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }
    // Appends `text`, whole lines each ending in "\n" (a last one without it
    // is ended), each framed; with sync it is on the disk when this answers.
    bool Append(std::string_view text, bool sync);
    // Cuts the file to its first `bytes`.
    bool Truncate(std::size_t bytes = 0);
    // The file's size in bytes, a failed append's leftovers not counted;
    // -1 with errno when it is not known.
    off_t Size() const;

private:
    bool CutTornTail();

    int fd_ = -1;
    std::optional<off_t> cutTo_; // a failed append's leftovers still to cut
};

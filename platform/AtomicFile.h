// Replacing a file so that either the old or the new content survives whole:
// the new content goes to a temporary file in the same folder (the target's
// name + ".XXXXXX.tmp"), is forced to disk and then renamed over the target.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>

class TAtomicFile {
public:
    // Creates the temporary file beside `target` with the given mode.
    TAtomicFile(std::string target, mode_t mode);
    ~TAtomicFile(); // removes the temporary file unless committed
    TAtomicFile(const TAtomicFile&) = delete;
    TAtomicFile& operator=(const TAtomicFile&) = delete;

    bool Ok() const { return fd_ >= 0 && error_ == 0; }
    int Error() const { return error_; } // errno of the first failure, 0 when none
    int Fd() const { return fd_; }       // the temporary file, e.g. to lock it before Commit

    bool Write(std::string_view data);
    // fsync, rename over the target, fsync the folder. Keeps the descriptor
    // open when keepOpen is set (it then refers to the new target) and hands
    // it to the caller through ReleaseFd. False, with Error(), also when only
    // the folder's sync failed: the new content then holds the name (see
    // Renamed) but may not survive a power cut.
    bool Commit(bool keepOpen = false);
    bool Renamed() const { return committed_; }
    int ReleaseFd();

private:
    std::string target_;
    std::string temp_;
    int fd_ = -1;
    int error_ = 0;
    bool committed_ = false;
};

// Removes the temporary files of `target` that writers left behind when they
// were killed before their commit. Only for a caller that knows that no
// other process is writing the target (it holds the target's lock).
void RemoveStaleTemporaries(const std::string& target);

// Forces the folder that holds `path` to disk, so that a name made or
// renamed in it survives a power cut. False with errno when it cannot.
bool SyncFolderOf(const std::string& path);

// Writes `data` to `path` through a TAtomicFile. Returns 0 or the errno.
int WriteFileAtomically(const std::string& path, std::string_view data, mode_t mode);

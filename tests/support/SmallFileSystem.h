// A file system of a few megabytes on a folder of the test's own (a tmpfs
// mounted there), for what a full disk or a read-only one does to the
// programs that write in it: Fill leaves no free byte, Free gives the
// space back, ReadOnly remounts it so that no write succeeds. Mounting
// needs the right to mount (root here); where it is missing, Mounted()
// says no and the test skips with Why().
#pragma once

#include "tests/support/TempDir.h"

#include <cstddef>
#include <string>

class TSmallFileSystem {
public:
    explicit TSmallFileSystem(std::size_t bytes);
    ~TSmallFileSystem(); // unmounts, lazily when a program still holds a file there
    TSmallFileSystem(const TSmallFileSystem&) = delete;
    TSmallFileSystem& operator=(const TSmallFileSystem&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    const std::string& Path() const { return dir_.Path(); }
    std::string File(const std::string& name) const { return dir_.File(name); }

    // Writes a filler file until the file system refuses with ENOSPC.
    void Fill();
    // Removes the filler.
    void Free();
    // Remounts the file system read-only (EROFS for every write); false when refused.
    bool ReadOnly();

private:
    TTempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

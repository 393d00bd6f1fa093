// A fresh folder for one test, removed with everything in it afterwards.
#pragma once

#include <string>

class TTempDir {
public:
    // InMemory: on a memory file system where there is one, for a test that
    // forces many thousands of small writes to disk to fill a file.
    enum class TWhere { Default, InMemory };
    explicit TTempDir(TWhere where = TWhere::Default);
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Whole-file helpers for tests.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// How many times `part` stands in `text`, not overlapping: lines of a log.
std::size_t Occurrences(const std::string& text, const std::string& part);
// The folder of the project's test data (tests/data).
std::string TestDataDir();
// The build folder; test programs write what a person should look at
// (renders of dialogs) below it.
std::string BuildDir();

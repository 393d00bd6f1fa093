// INI files with the behaviour programs expect of Windows profile files:
// section and key names compare without regard to ASCII case, values are raw
// bytes (a backslash is a character), blanks around names and values are
// dropped, one pair of enclosing quotes is removed on reading, comments and
// unknown keys survive a save. Every write saves the whole file atomically.
#pragma once

#include <string>
#include <vector>

class TIniFile {
public:
    // Reads the file when it exists; a missing file is an empty one.
    explicit TIniFile(std::string path);

    const std::string& FileName() const { return path_; }
    void Reload();

    std::string ReadString(const std::string& section, const std::string& key,
                           const std::string& def) const;
    // Decimal, or hexadecimal after "$" or "0x"; anything else gives def.
    long long ReadInteger(const std::string& section, const std::string& key, long long def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    bool SectionExists(const std::string& section) const;
    bool ValueExists(const std::string& section, const std::string& key) const;
    std::vector<std::string> ReadSection(const std::string& section) const; // its key names
    std::vector<std::string> ReadSections() const;

    // Writes return 0 when the file was saved, else the errno; the change
    // stays in memory either way.
    int WriteString(const std::string& section, const std::string& key, const std::string& value);
    int WriteInteger(const std::string& section, const std::string& key, long long value);
    int WriteBool(const std::string& section, const std::string& key, bool value);
    int DeleteKey(const std::string& section, const std::string& key);
    int EraseSection(const std::string& section);

private:
    struct TKeyPos {
        std::size_t line;
        std::string value;
    };
    // Index of the section's header line, or npos.
    std::size_t FindSection(const std::string& section) const;
    // End of the section's lines (the next header or the end of the file).
    std::size_t SectionEnd(std::size_t header) const;
    std::size_t FindKey(std::size_t header, const std::string& key) const;
    int Save() const;

    std::string path_;
    std::vector<std::string> lines_; // without line ends
    std::string eol_ = "\n";
};

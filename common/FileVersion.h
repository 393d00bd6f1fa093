// A program's four-part file version, read from the stamp its build put into
// the executable, formatted as "v" major.minor.release.build, and version
// texts turned into numbers that compare in the natural order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TFileVersionRec {
    std::uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    bool operator==(const TFileVersionRec&) const = default;
};

class TrsFileVersion {
public:
    void Clear();
    // False (and cleared) when the file carries no version stamp.
    bool ReadFromFile(const std::string& fileName);

    std::string Text;        // major "." minor "." release
    std::uint16_t Major = 0, Minor = 0, Release = 0, Build = 0;
    std::uint16_t FileOS = 0; // kept for the record, not used
};

// "v" and the four numbers; "v0.0.0.0" when the file has no stamp.
std::string GetFileVersionStr(const std::string& fileName);
// The running program's version text, as GetFileVersionStr of its executable.
std::string ProgramVersionStr();
std::string VersionToStr(const TFileVersionRec& v);
// A program's title: "<display name> " and the version text without its last
// dot and number, so that the build number is not shown ("tillserver v1.0.8").
std::string ProgramTitle(const std::string& displayName, const std::string& versionText);
// Upper-cases, drops every "V", splits at "."; exactly four parts, each read
// from its digits (none gives 0; above 65535 is an ERangeError); else zeros.
TFileVersionRec StrToVersion(const std::string& text);
std::uint64_t VersionToInt64(const TFileVersionRec& v);
std::uint64_t VersionStrToInt64(const std::string& text);

// The pieces between delimiters; a last non-empty piece counts.
std::vector<std::string> SplitStr(const std::string& text, char delimiter);
// The number formed by the text's digit characters, 0 when there are none.
std::uint64_t DigitsToInt(const std::string& text);

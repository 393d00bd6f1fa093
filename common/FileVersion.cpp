#include "common/FileVersion.h"

#include "platform/Errors.h"
#include "platform/ModulePath.h"
#include "platform/VersionResource.h"

void TrsFileVersion::Clear() { *this = TrsFileVersion(); }

bool TrsFileVersion::ReadFromFile(const std::string& fileName) {
    Clear();
    auto res = ReadVersionResource(fileName);
    if (!res) return false;
    Major = res->Major;
    Minor = res->Minor;
    Release = res->Release;
    Build = res->Build;
    Text = std::to_string(Major) + "." + std::to_string(Minor) + "." + std::to_string(Release);
    return true;
}

std::string VersionToStr(const TFileVersionRec& v) {
    return "v" + std::to_string(v.Major) + "." + std::to_string(v.Minor) + "." +
           std::to_string(v.Release) + "." + std::to_string(v.Build);
}

std::string ProgramTitle(const std::string& displayName, const std::string& versionText) {
    std::string version = versionText;
    if (auto dot = version.rfind('.'); dot != std::string::npos) version.erase(dot);
    return displayName + " " + version;
}

std::string GetFileVersionStr(const std::string& fileName) {
    TrsFileVersion fv;
    fv.ReadFromFile(fileName);
    return VersionToStr({fv.Major, fv.Minor, fv.Release, fv.Build});
}

std::string ProgramVersionStr() { return GetFileVersionStr(ExecutablePath()); }

std::vector<std::string> SplitStr(const std::string& text, char delimiter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t at = text.find(delimiter, start);
        if (at == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, at - start));
        start = at + 1;
    }
    return parts;
}

std::uint64_t DigitsToInt(const std::string& text) {
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') continue;
        if (v > (UINT64_MAX - 9) / 10) throw ERangeError("Range check error");
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

TFileVersionRec StrToVersion(const std::string& text) {
    std::string t;
    for (char c : text)
        if (c != 'v' && c != 'V') t += c;
    std::vector<std::string> parts = SplitStr(t, '.');
    if (parts.size() != 4) return {};
    std::uint16_t n[4];
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t v = DigitsToInt(parts[i]);
        if (v > 65535) throw ERangeError("Range check error");
        n[i] = static_cast<std::uint16_t>(v);
    }
    return {n[0], n[1], n[2], n[3]};
}

std::uint64_t VersionToInt64(const TFileVersionRec& v) {
    return (static_cast<std::uint64_t>(v.Major) << 48) | (static_cast<std::uint64_t>(v.Minor) << 32) |
           (static_cast<std::uint64_t>(v.Release) << 16) | v.Build;
}

std::uint64_t VersionStrToInt64(const std::string& text) { return VersionToInt64(StrToVersion(text)); }

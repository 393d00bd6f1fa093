// Four-part file version stamped into an executable, in place of the version
// resource of a Windows program. The build places one TVersionResource in the
// ELF section ".merovo_version"; ReadVersionResource finds it in a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct TVersionResource {
    char Magic[8];
    std::uint16_t Major;
    std::uint16_t Minor;
    std::uint16_t Release;
    std::uint16_t Build;
};

inline constexpr char kVersionResourceMagic[8] = {'M', 'R', 'V', 'V', 'E', 'R', '1', '\0'};

constexpr TVersionResource MakeVersionResource(std::uint16_t major, std::uint16_t minor,
                                               std::uint16_t release, std::uint16_t build) {
    return TVersionResource{{'M', 'R', 'V', 'V', 'E', 'R', '1', '\0'}, major, minor, release, build};
}

// The version stamped into the ELF file at `path`; nullopt when the file cannot
// be read, is not a 64-bit ELF file or carries no stamp.
std::optional<TVersionResource> ReadVersionResource(const std::string& path);

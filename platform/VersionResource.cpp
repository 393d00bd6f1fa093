#include "platform/VersionResource.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace {

bool ReadAt(std::ifstream& in, std::uint64_t offset, void* out, std::size_t size) {
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return in.good();
}

} // namespace

std::optional<TVersionResource> ReadVersionResource(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    Elf64_Ehdr eh;
    if (!ReadAt(in, 0, &eh, sizeof eh)) return std::nullopt;
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return std::nullopt;
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shstrndx >= eh.e_shnum)
        return std::nullopt;

    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!ReadAt(in, eh.e_shoff, sections.data(), sections.size() * sizeof(Elf64_Shdr)))
        return std::nullopt;
    const Elf64_Shdr& names = sections[eh.e_shstrndx];
    if (names.sh_size > (1u << 20)) return std::nullopt;
    std::string table(names.sh_size, '\0');
    if (!ReadAt(in, names.sh_offset, table.data(), table.size())) return std::nullopt;

    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= table.size()) continue;
        if (std::strcmp(table.c_str() + s.sh_name, ".merovo_version") != 0) continue;
        if (s.sh_type == SHT_NOBITS || s.sh_size < sizeof(TVersionResource)) return std::nullopt;
        TVersionResource res;
        if (!ReadAt(in, s.sh_offset, &res, sizeof res)) return std::nullopt;
        if (std::memcmp(res.Magic, kVersionResourceMagic, sizeof res.Magic) != 0)
            return std::nullopt;
        return res;
    }
    return std::nullopt;
}

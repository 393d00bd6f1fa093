// Shared by the fuzz targets: a failed check that stops the run where a
// sanitizer would, a reader that takes values from the front of the input,
// and a scratch folder for targets whose parser reads files.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// A property of the code under test that must hold for every input.
#define FUZZ_CHECK(cond)                                                                       \
    do {                                                                                       \
        if (!(cond)) {                                                                         \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);     \
            std::abort();                                                                      \
        }                                                                                      \
    } while (0)

class TFuzzInput {
public:
    TFuzzInput(const std::uint8_t* data, std::size_t size)
        : data_(reinterpret_cast<const char*>(data), size) {}

    bool Empty() const { return data_.empty(); }
    std::size_t Left() const { return data_.size(); }
    // The next byte; 0 when none is left.
    std::uint8_t Byte() {
        if (data_.empty()) return 0;
        auto b = static_cast<std::uint8_t>(data_[0]);
        data_.remove_prefix(1);
        return b;
    }
    // Up to n bytes.
    std::string Bytes(std::size_t n) {
        std::string out(data_.substr(0, n));
        data_.remove_prefix(out.size());
        return out;
    }
    // A length byte and that many bytes.
    std::string Counted() { return Bytes(Byte()); }
    std::string Rest() { return Bytes(data_.size()); }

private:
    std::string_view data_;
};

// A folder of this process, removed when it ends; in memory where the
// system has such a folder, as the parsers' saves force their files to disk.
inline const std::filesystem::path& FuzzScratchDir() {
    static const std::filesystem::path dir = [] {
        std::error_code ec;
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        std::string tmpl = (base / "merovo-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        std::filesystem::path made(tmpl);
        static struct TRemover {
            std::filesystem::path Path;
            ~TRemover() {
                std::error_code ec;
                std::filesystem::remove_all(Path, ec);
            }
        } remover{made};
        return made;
    }();
    return dir;
}

// Writes the bytes to a file of the scratch folder; its path.
inline std::string FuzzWriteFile(const std::string& name, std::string_view bytes) {
    std::string path = (FuzzScratchDir() / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
    return path;
}

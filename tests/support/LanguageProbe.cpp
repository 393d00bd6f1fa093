#include "tests/support/LanguageProbe.h"

#include <filesystem>

std::string InstallLanguageProbe(const TTempDir& dir, const std::string& modulesDir,
                                 std::initializer_list<const char*> exts) {
    for (const char* ext : exts)
        std::filesystem::copy_file(modulesDir + "/langprobe." + ext, dir.File(std::string("langprobe.") + ext));
    return dir.File("langprobe");
}

// servicesetup: the first settings of a service in an installation, for
// scripts/run. Writes the program's settings store in the programs' folder
// (MEROVO_DIR, else --dir) with the ECRs it serves, only when the program has
// no settings store yet: a store an administrator already set is kept.
// Prints "written" or "kept"; exit status 2 for a wrong call, 1 when the
// store cannot be written (the program runs and holds it, say).
#include "common/NumText.h"
#include "platform/ModulePath.h"
#include "zizediziv/ZizedizivSettings.h"

#include <iostream>
#include <string>
#include <sys/stat.h>

namespace {

const char* kUsage = "usage: servicesetup [--dir FOLDER] Zizediziv ECR...\n";

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string dir = ProgramFilesDir();
    int i = 1;
    if (i + 1 < argc && std::string(argv[i]) == "--dir") {
        dir = argv[i + 1];
        i += 2;
    }
    if (i >= argc || std::string(argv[i]) != "Zizediziv") {
        std::cerr << kUsage;
        return 2;
    }
    TEcrSet ecrs;
    for (++i; i < argc; ++i) {
        int n = 0;
        if (!TryStrToInt(argv[i], n) || n < 1 || n > 99) {
            std::cerr << kUsage;
            return 2;
        }
        ecrs.Include(n);
    }
    const std::string modulePath = dir + "/Zizediziv";
    if (Exists(modulePath + ".STG")) {
        std::cout << "kept\n";
        return 0;
    }
    TZizedizivConfig config(modulePath);
    if (!config.Store.Opened()) return 1;
    config.Record.Ecrs = ecrs;
    if (!config.Store.Save()) return 1;
    std::cout << "written\n";
    return 0;
}

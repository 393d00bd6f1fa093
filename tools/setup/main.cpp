// servicesetup: the first settings of a service in an installation, for
// scripts/run. Writes the program's settings store in the programs' folder
// (MEROVO_DIR, else --dir) with the ECRs it serves, only when the program has
// no settings store yet: a store an administrator already set is kept.
// Prints "written" or "kept"; exit status 2 for a wrong call, 1 when the
// store cannot be written (the program runs and holds it, say).
#include "common/NumText.h"
#include "platform/ModulePath.h"
#include "salesposter/SlspSettings.h"
#include "zizediziv/ZizedizivSettings.h"

#include <iostream>
#include <string>
#include <sys/stat.h>

namespace {

const char* kUsage = "usage: servicesetup [--dir FOLDER] Zizediziv|salesposter ECR...\n";

// Writes the service's first store with its ECRs: false when it cannot.
template <typename TConfig, typename TSetEcrs>
bool WriteStore(const std::string& modulePath, const TEcrSet& ecrs, TSetEcrs setEcrs) {
    TConfig config(modulePath);
    if (!config.Store.Opened()) return false;
    setEcrs(config.Record, ecrs);
    return config.Store.Save();
}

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
    const std::string program = i < argc ? argv[i] : "";
    if (program != "Zizediziv" && program != "salesposter") {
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
    const std::string modulePath = dir + "/" + program;
    if (Exists(modulePath + ".STG")) {
        std::cout << "kept\n";
        return 0;
    }
    const bool written =
        program == "Zizediziv"
            ? WriteStore<TZizedizivConfig>(modulePath, ecrs, [](auto& r, const TEcrSet& e) { r.Ecrs = e; })
            : WriteStore<TSalesposterConfig>(modulePath, ecrs, [](auto& r, const TEcrSet& e) { r.SelectedEcrs = e; });
    if (!written) return 1;
    std::cout << "written\n";
    return 0;
}

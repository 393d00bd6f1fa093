// servicesetup: the first settings of a service in an installation, for
// scripts/run. Writes the program's settings store in the programs' folder
// (MEROVO_DIR, else --dir) with what it serves, only when the program has
// no settings store yet: a store an administrator already set is kept.
//   servicesetup [--dir FOLDER] Zizediziv ECR...
//   servicesetup [--dir FOLDER] orderprinter DEPARTMENTS ECRS
// (orderprinter: the served departments 1..9 and the monitored ECRs, each a
// list such as 1,4-6). Prints "written" or "kept"; exit status 2 for a wrong
// call, 1 when the store cannot be written (the program runs and holds it,
// say).
#include "common/NumText.h"
#include "orderprinter/OPrnSettings.h"
#include "platform/ModulePath.h"
#include "zizediziv/ZizedizivSettings.h"

#include <iostream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

const char* kUsage =
    "usage: servicesetup [--dir FOLDER] Zizediziv ECR...\n"
    "       servicesetup [--dir FOLDER] orderprinter DEPARTMENTS ECRS  (lists like 1,4-6)\n";

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::optional<int> Number(const std::string& text, int max) {
    int n = 0;
    if (!TryStrToInt(text, n) || n < 1 || n > max) return std::nullopt;
    return n;
}

// "1,4-6" as a set of numbers 1..max.
std::optional<TEcrSet> List(const std::string& text, int max) {
    TEcrSet set;
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(from, comma - from);
        const std::size_t dash = item.find('-');
        const std::optional<int> first = Number(item.substr(0, dash), max);
        const std::optional<int> last =
            dash == std::string::npos ? first : Number(item.substr(dash + 1), max);
        if (!first || !last || *first > *last) return std::nullopt;
        for (int n = *first; n <= *last; ++n)
            set.Include(n);
        from = comma + 1;
    }
    return set;
}

// Writes the store of a program that has none yet; the exit status.
template <typename TConfig, typename TFill>
int WriteFirst(const std::string& modulePath, TFill fill) {
    if (Exists(modulePath + ".STG")) {
        std::cout << "kept\n";
        return 0;
    }
    TConfig config(modulePath);
    if (!config.Store.Opened()) return 1;
    fill(config.Record);
    if (!config.Store.Save()) return 1;
    std::cout << "written\n";
    return 0;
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
    if (program == "Zizediziv") {
        TEcrSet ecrs;
        for (++i; i < argc; ++i) {
            const std::optional<int> n = Number(argv[i], 99);
            if (!n) {
                std::cerr << kUsage;
                return 2;
            }
            ecrs.Include(*n);
        }
        return WriteFirst<TZizedizivConfig>(dir + "/Zizediziv",
                                            [&](TZizedizivSettings& r) { r.Ecrs = ecrs; });
    }
    if (program == "orderprinter" && argc == i + 3) {
        const std::optional<TEcrSet> departments = List(argv[i + 1], kMaxDepartment);
        const std::optional<TEcrSet> ecrs = List(argv[i + 2], 99);
        if (departments && ecrs)
            return WriteFirst<TOPrnConfig>(dir + "/orderprinter", [&](TOPrnSettings& r) {
                r.Departments = *departments;
                r.MonitoredEcrs = *ecrs;
            });
    }
    std::cerr << kUsage;
    return 2;
}

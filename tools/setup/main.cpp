// servicesetup: the first settings of a service in an installation, for
// scripts/run. Writes the program's settings store in the programs' folder
// (MEROVO_DIR, else --dir), only when the program has no settings store
// yet: a store an administrator already set is kept.
//   Zizediziv ECR...                        the ECRs whose card requests it answers
//   salesposter ECR...                      the ECRs whose sales it posts
//   receiptrelay [--locked] [--auto] FISCAL [ECR...]
//                                           the fiscal ECR (its keyboard locked
//                                           or not), automatic print or print on
//                                           request, and the commanding ECRs
// Prints "written" or "kept"; exit status 2 for a wrong call, 1 when the
// store cannot be written (the program runs and holds it, say).
#include "common/NumText.h"
#include "platform/ModulePath.h"
#include "receiptrelay/RelaySettings.h"
#include "salesposter/SlspSettings.h"
#include "zizediziv/ZizedizivSettings.h"

#include <iostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* kUsage = "usage: servicesetup [--dir FOLDER] Zizediziv|salesposter ECR...\n"
                     "       servicesetup [--dir FOLDER] receiptrelay [--locked] [--auto] FISCAL [ECR...]\n";

bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// ECR numbers 1..99; false for anything else.
bool ReadEcrs(const std::vector<std::string>& args, TEcrSet& ecrs) {
    for (const std::string& a : args) {
        int n = 0;
        if (!TryStrToInt(a, n) || n < 1 || n > 99) return false;
        ecrs.Include(n);
    }
    return true;
}

template <typename TConfig, typename TFill>
int Write(const std::string& modulePath, TFill fill) {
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
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--dir") {
        dir = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    const std::string program = args[0];
    args.erase(args.begin());
    if (program == "Zizediziv" || program == "salesposter") {
        TEcrSet ecrs;
        if (!ReadEcrs(args, ecrs)) {
            std::cerr << kUsage;
            return 2;
        }
        if (program == "salesposter")
            return Write<TSalesposterConfig>(dir + "/salesposter",
                                             [&](TSalesposterSettings& r) { r.SelectedEcrs = ecrs; });
        return Write<TZizedizivConfig>(dir + "/Zizediziv", [&](TZizedizivSettings& r) { r.Ecrs = ecrs; });
    }
    if (program == "receiptrelay") {
        bool locked = false, autoPrint = false;
        while (!args.empty() && (args[0] == "--locked" || args[0] == "--auto")) {
            (args[0] == "--locked" ? locked : autoPrint) = true;
            args.erase(args.begin());
        }
        TEcrSet fiscal, commanding;
        if (args.empty() || !ReadEcrs({args[0]}, fiscal) ||
            !ReadEcrs(std::vector<std::string>(args.begin() + 1, args.end()), commanding)) {
            std::cerr << kUsage;
            return 2;
        }
        const int fiscalEcr = NextEcrInSet(fiscal, 0);
        commanding.Exclude(fiscalEcr);
        return Write<TRelayConfig>(dir + "/receiptrelay", [&](TRelaySettings& r) {
            r.FiscalEcr = static_cast<std::uint8_t>(fiscalEcr);
            r.KeyboardLocked = locked ? 1 : 0;
            r.AutoPrint = autoPrint ? 1 : 0;
            r.CommandingEcrs = commanding;
        });
    }
    std::cerr << kUsage;
    return 2;
}

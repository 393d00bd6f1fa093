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
//   orderprinter DEPARTMENTS ECRS           the served departments 1..9 and the
//                                           monitored ECRs, each a list like 1,4-6
// --port PORT gives the service the ECR server's TCP port (4999 when not
// given). Prints "written" or "kept"; exit status 2 for a wrong call, 1 when
// the store cannot be written (the program runs and holds it, say).
#include "orderprinter/OPrnSettings.h"
#include "platform/ModulePath.h"
#include "platform/NumText.h"
#include "receiptrelay/RelaySettings.h"
#include "salesposter/SlspSettings.h"
#include "zizediziv/ZizedizivSettings.h"

#include <iostream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const char* kUsage = "usage: servicesetup [--dir FOLDER] [--port PORT] Zizediziv|salesposter ECR...\n"
                     "       servicesetup [--dir FOLDER] [--port PORT] receiptrelay [--locked] [--auto] FISCAL [ECR...]\n"
                     "       servicesetup [--dir FOLDER] [--port PORT] orderprinter DEPARTMENTS ECRS\n";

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

// A list like "1,4-6" of numbers 1..max; false for anything else.
bool ReadList(const std::string& text, int max, TEcrSet& set) {
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t comma = text.find(',', from);
        if (comma == std::string::npos) comma = text.size();
        const std::string item = text.substr(from, comma - from);
        const std::size_t dash = item.find('-');
        int first = 0, last = 0;
        if (!TryStrToInt(item.substr(0, dash), first)) return false;
        last = first;
        if (dash != std::string::npos && !TryStrToInt(item.substr(dash + 1), last)) return false;
        if (first < 1 || last > max || first > last) return false;
        for (int n = first; n <= last; ++n)
            set.Include(n);
        from = comma + 1;
    }
    return true;
}

std::uint16_t g_port = 4999;

template <typename TConfig, typename TFill>
int Write(const std::string& modulePath, TFill fill) {
    if (Exists(modulePath + ".STG")) {
        std::cout << "kept\n";
        return 0;
    }
    TConfig config(modulePath);
    if (!config.Store.Opened()) return 1;
    fill(config.Record);
    config.Record.ServerPort = g_port;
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
    if (args.size() >= 2 && args[0] == "--port") {
        int port = 0;
        if (!TryStrToInt(args[1], port) || port < 1 || port > 65535) {
            std::cerr << kUsage;
            return 2;
        }
        g_port = static_cast<std::uint16_t>(port);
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
    if (program == "orderprinter") {
        TEcrSet departments, ecrs;
        if (args.size() != 2 || !ReadList(args[0], kMaxDepartment, departments) || !ReadList(args[1], 99, ecrs)) {
            std::cerr << kUsage;
            return 2;
        }
        return Write<TOPrnConfig>(dir + "/orderprinter", [&](TOPrnSettings& r) {
            r.Departments = departments;
            r.MonitoredEcrs = ecrs;
        });
    }
    std::cerr << kUsage;
    return 2;
}

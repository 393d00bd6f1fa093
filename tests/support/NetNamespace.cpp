#include "tests/support/NetNamespace.h"

#include "tests/support/RunProgram.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Found(const std::string& name) {
    for (const char* dir : {"/usr/sbin/", "/sbin/", "/usr/bin/", "/bin/"}) {
        const std::string path = dir + name;
        struct stat st {};
        if (stat(path.c_str(), &st) == 0 && (st.st_mode & S_IXUSR)) return path;
    }
    return {};
}

} // namespace

TNetNamespace::TNetNamespace() {
    if (geteuid() != 0) {
        whyNot_ = "a network namespace needs root";
        return;
    }
    ip_ = Found("ip");
    nft_ = Found("nft");
    if (ip_.empty() || nft_.empty()) {
        whyNot_ = "`ip` (iproute2) and `nft` (nftables) are needed for a network namespace";
        return;
    }
    // Tests of one build run side by side, each with its own pid.
    const unsigned index = static_cast<unsigned>(getpid()) % 16384;
    const std::string net = "10.201." + std::to_string(index / 64) + ".";
    hostAddress_ = net + std::to_string(index % 64 * 4 + 1);
    insideAddress_ = net + std::to_string(index % 64 * 4 + 2);
    const std::string id = std::to_string(getpid());
    name_ = "merovo-" + id;
    hostLink_ = "mvh" + id;
    insideLink_ = "mvn" + id;
    if (!Run({ip_, "netns", "add", name_})) return;
    created_ = true;
    // Cut and Mend fill and empty the chains of table "cut".
    if (!Run({ip_, "link", "add", hostLink_, "type", "veth", "peer", "name", insideLink_}) ||
        !Run({ip_, "link", "set", insideLink_, "netns", name_}) ||
        !Run({ip_, "addr", "add", hostAddress_ + "/30", "dev", hostLink_}) ||
        !Run({ip_, "link", "set", hostLink_, "up"}) ||
        !Inside({ip_, "addr", "add", insideAddress_ + "/30", "dev", insideLink_}) ||
        !Inside({ip_, "link", "set", insideLink_, "up"}) || !Inside({ip_, "link", "set", "lo", "up"}) ||
        !Inside({nft_, "add", "table", "inet", "cut"}) ||
        !Inside({nft_, "add", "chain", "inet", "cut", "in", "{ type filter hook input priority 0; }"}) ||
        !Inside({nft_, "add", "chain", "inet", "cut", "out", "{ type filter hook output priority 0; }"}))
        return; // WhyNot says which step failed
}

TNetNamespace::~TNetNamespace() {
    if (!created_) return;
    int status = 0;
    RunProgram({ip_, "link", "del", hostLink_}, status); // takes its peer with it
    RunProgram({ip_, "netns", "del", name_}, status);
}

bool TNetNamespace::Cut() {
    return Inside({nft_, "add", "rule", "inet", "cut", "in", "iifname", insideLink_, "drop"}) &&
           Inside({nft_, "add", "rule", "inet", "cut", "out", "oifname", insideLink_, "drop"});
}

bool TNetNamespace::Mend() {
    return Inside({nft_, "flush", "chain", "inet", "cut", "in"}) &&
           Inside({nft_, "flush", "chain", "inet", "cut", "out"});
}

bool TNetNamespace::Run(const std::vector<std::string>& argv) {
    int status = 0;
    const std::string output = RunProgram(argv, status);
    if (status == 0) return true;
    std::string command;
    for (const std::string& a : argv)
        command += (command.empty() ? "" : " ") + a;
    whyNot_ = command + ": " + output;
    return false;
}

bool TNetNamespace::Inside(const std::vector<std::string>& argv) {
    std::vector<std::string> all{ip_, "netns", "exec", name_};
    all.insert(all.end(), argv.begin(), argv.end());
    return Run(all);
}

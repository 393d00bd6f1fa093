#include "platform/ModulePath.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

std::mutex g_pathLock;
std::string g_testPath;

} // namespace

std::string ExecutablePath() {
    {
        std::lock_guard lock(g_pathLock);
        if (!g_testPath.empty()) return g_testPath;
    }
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    return std::string(buf, static_cast<std::size_t>(n));
}

void SetExecutablePathForTesting(const std::string& path) {
    std::lock_guard lock(g_pathLock);
    g_testPath = path;
}

std::string ExtractFileName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileDir(const std::string& path) {
    auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ChangeFileExt(const std::string& path, const std::string& ext) {
    auto slash = path.rfind('/');
    auto dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return path + ext;
    return path.substr(0, dot) + ext;
}

std::string ExecutableName() { return ExtractFileName(ExecutablePath()); }

std::string ProgramFilesDir() {
    const char* dir = std::getenv("MEROVO_DIR");
    std::string d = dir && *dir ? std::string(dir) : ExtractFileDir(ExecutablePath());
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    return d;
}

std::string ProgramModulePath() { return ProgramFile(ExecutableName()); }

std::string ProgramFile(const std::string& name) {
    std::string dir = ProgramFilesDir();
    return dir == "/" ? "/" + name : dir + "/" + name;
}

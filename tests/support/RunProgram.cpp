#include "tests/support/RunProgram.h"

#include <cstdio>
#include <memory>

namespace {

std::string ShellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

} // namespace

std::string RunProgram(const std::vector<std::string>& argv, int& status) {
    std::string command;
    for (const std::string& a : argv)
        command += ShellQuote(a) + " ";
    command += "2>&1";
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    std::string out;
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe.get())) > 0)
        out.append(buf, n);
    status = pclose(pipe.release());
    return out;
}

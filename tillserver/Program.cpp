#include "tillserver/Program.h"

#include "platform/CodePage.h"

#include <cstdio>
#include <iostream>
#include <termios.h>
#include <unistd.h>

namespace {

// Reads one line; on the terminal of standard input without echo.
std::string ReadSecretLine(std::istream& in) {
    const bool terminal = &in == &std::cin && isatty(STDIN_FILENO);
    termios saved{};
    if (terminal && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        std::fputs("Password: ", stderr);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(in, line);
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputs("\n", stderr);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

} // namespace

bool QuitSwitch(const TParamList& params, std::string& password, std::istream& in) {
    std::string value;
    if (!params.Find("Q", value)) return false;
    // The command line is program text already; what is typed is UTF-8.
    password = value.empty() ? Utf8ToWin1251(ReadSecretLine(in)) : value;
    return true;
}

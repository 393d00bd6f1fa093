#include "importer/MikCodePage.h"

std::string DosToWin(std::string_view dos) {
    std::string out(dos);
    for (char& c : out) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 128 && b <= 191) c = static_cast<char>(b + 64);
    }
    return out;
}

std::string WinToDos(std::string_view win) {
    std::string out(win);
    for (char& c : out) {
        auto b = static_cast<unsigned char>(c);
        if (b >= 192) c = static_cast<char>(b - 64);
    }
    return out;
}

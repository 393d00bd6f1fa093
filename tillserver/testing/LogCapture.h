// The program log in a folder of its own for one test, to check the lines the
// server writes.
#pragma once

#include "common/LogFile.h"
#include "tests/support/TempDir.h"

#include <string>

class TLogCapture {
public:
    TLogCapture() {
        ProgramLog().Close();
        ProgramLog().SetModulePath(dir_.File("tillserver"));
        ProgramLog().Open();
    }
    ~TLogCapture() { ProgramLog().Close(); }
    TLogCapture(const TLogCapture&) = delete;
    TLogCapture& operator=(const TLogCapture&) = delete;

    std::string Text() const { return ReadFileBytes(dir_.File("tillserver.log")); }
    bool Has(const std::string& text) const { return Text().find(text) != std::string::npos; }
    // How many times the text is in the log.
    int Count(const std::string& text) const {
        const std::string log = Text();
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
            ++n;
        return n;
    }

private:
    TTempDir dir_;
};

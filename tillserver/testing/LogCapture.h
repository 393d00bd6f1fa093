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

private:
    TTempDir dir_;
};

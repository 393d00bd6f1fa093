// Shared by the engine's tests: a fixture that puts the engine into the state
// the programs run it in (date type 5 with four-digit years, "." decimals,
// year base 1956, a fixed header date), records its messages and closes every
// work area afterwards; and helpers to build table files byte by byte.
#pragma once

#include "common/MerovoMsg.h"
#include "dbf/DbfArea.h"
#include "dbf/DbfError.h"
#include "dbf/DbfTable.h"
#include "dbf/DbfUtil.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

class TDbfTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetFormatSettings("dd.mm.yyyy");
        DbfEnsureDatasetLayerStarted();
        ResetDbfErrorStateForTesting();
        DbfSetDateType(5); // with the program's "." as decimal character
        DbfSettings().DecimalChar = '.';
        DbfSettings().ThousandsChar = ',';
        DbfSettings().Century = true;
        DbfSettings().YearBase = 1956;
        SetFormatSettings("dd.mm.yyyy");
        SetDbfTodayForTesting(2026, 5, 14);
        dbf::EngineSettings() = dbf::TEngineSettings();
        SetDbfMessageHandler([this](const std::string& text) { Messages.push_back(text); });
    }
    void TearDown() override {
        DbfExceptionsOff();
        dbf::CloseDatabases();
        ResetDbfErrorStateForTesting();
        SetDbfTodayForTesting(0, 0, 0);
    }

    TTempDir Dir;
    std::vector<std::string> Messages;
};

// Little-endian numbers and padded names for hand-made headers.
inline std::string Le16(unsigned v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF)}; }
inline std::string Le32(std::uint32_t v) {
    return Le16(v & 0xFFFF) + Le16(v >> 16);
}
inline std::string Padded(const std::string& s, std::size_t n) {
    std::string out = s;
    out.resize(n, '\0');
    return out;
}

struct TTestField {
    std::string Name;
    char Type;
    int Length;
    int Decimals;
};

// A dBASE III header (32-byte descriptors) dated 14.05.2026.
inline std::string DBase3Header(std::uint8_t version, std::uint32_t count,
                                const std::vector<TTestField>& fields) {
    int recordLength = 1;
    for (const auto& f : fields) recordLength += f.Length;
    unsigned headerLength = 32 * static_cast<unsigned>(fields.size()) + 33;
    std::string h;
    h += static_cast<char>(version);
    h += static_cast<char>(126);
    h += static_cast<char>(5);
    h += static_cast<char>(14);
    h += Le32(count) + Le16(headerLength) + Le16(static_cast<unsigned>(recordLength));
    h += std::string(20, '\0');
    for (const auto& f : fields) {
        h += Padded(f.Name, 11);
        h += f.Type;
        h += std::string(4, '\0');
        h += static_cast<char>(f.Length);
        h += static_cast<char>(f.Decimals);
        h += std::string(14, '\0');
    }
    h += '\x0D';
    return h;
}

// The settings record's layout as the store keeps it, and the options of the
// program's own INI file.
#include "salesposter/SlspSettings.h"

#include "platform/IniFile.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SlspSettings, TheDefaultsLieAtTheirOffsets) {
    const TSalesposterSettings s = DefaultSalesposterSettings();
    const auto* bytes = reinterpret_cast<const unsigned char*>(&s);
    auto text = [&](std::size_t at) { return std::string(reinterpret_cast<const char*>(bytes + at + 1), bytes[at]); };
    EXPECT_EQ(text(0), "127.0.0.1");
    EXPECT_EQ(bytes[256] | bytes[257] << 8, 4999);
    EXPECT_EQ(text(258), "");
    EXPECT_EQ(text(514), "");
    EXPECT_EQ(text(770), "28;IIIII;WW.WWW;C;");
    EXPECT_TRUE(s.SelectedEcrs.Empty());
    EXPECT_EQ(text(1039), "SYSDBA");
    EXPECT_EQ(text(1295), "");
    EXPECT_EQ(text(1551), "");
}

TEST(SlspSettings, OptionsHaveTheirDefaultsAndSurviveAWrite) {
    TTempDir dir;
    TIniFile missing(dir.File("salesposter.INI"));
    TSalesposterOptions o = ReadOptions(missing);
    EXPECT_FALSE(o.Search_BAR_Q_byPlu);
    EXPECT_TRUE(o.AllowItemRequest);

    o.Search_BAR_Q_byPlu = true;
    o.AllowItemRequest = false;
    EXPECT_EQ(WriteOptions(missing, o), 0);
    TSalesposterOptions back = ReadOptions(TIniFile(dir.File("salesposter.INI")));
    EXPECT_TRUE(back.Search_BAR_Q_byPlu);
    EXPECT_FALSE(back.AllowItemRequest);
}

} // namespace

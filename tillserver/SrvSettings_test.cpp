#include "tillserver/SrvSettings.h"

#include "common/CodeStru.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(SrvSettings, DefaultsSitAtTheirOffsetsByteForByte) {
    TSrvSettingsRecord r = DefaultSrvSettings();
    r.ServerPassword.Set("secret");
    r.NextDocSrvID = 0x01020304;
    r.SetPassword(14).Set("pw14");
    r.Ecr(99).DocSrvID = 77;
    r.Ecr(99).ModeTimer = 5;
    const auto* b = reinterpret_cast<const unsigned char*>(&r);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b), 5), std::string("\x04"
                                                                            "COM1",
                                                                            5));
    EXPECT_EQ(b[7] | b[8] << 8, 4800);
    EXPECT_EQ(b[9] | b[10] << 8, 4999);
    EXPECT_EQ(b[11], 6);
    EXPECT_EQ(std::memcmp(b + 12, "secret", 6), 0);
    EXPECT_EQ(b[21], 0x04);
    EXPECT_EQ(b[24], 0x01);
    EXPECT_EQ(b[25 + 13 * 10], 4);
    EXPECT_EQ(std::memcmp(b + 25 + 13 * 10 + 1, "pw14", 4), 0);
    const unsigned char* row1 = b + 165;
    EXPECT_EQ(row1[4], 1); // DocLine 1
    const unsigned char* row99 = b + 165 + 98 * 12;
    EXPECT_EQ(row99[0], 77);
    EXPECT_EQ(row99[11], 5);
}

TEST(SrvSettings, RecordSurvivesTheSettingsStore) {
    TTempDir dir;
    TSrvSettingsRecord saved = DefaultSrvSettings();
    saved.PortName.Set("/dev/pts/7"); // longer than six: cut
    EXPECT_EQ(saved.PortName.Get(), "/dev/p");
    saved.Ecr(5).SerialNo = 123456;
    {
        TCodeStru store(dir.File("tillserver.STG"), &saved, sizeof saved);
        ASSERT_TRUE(store.Save());
    }
    EXPECT_EQ(ReadFileBytes(dir.File("tillserver.STG")).size(), 17u + 1353u);
    TSrvSettingsRecord loaded = DefaultSrvSettings();
    TCodeStru store(dir.File("tillserver.STG"), &loaded, sizeof loaded);
    ASSERT_EQ(store.Load(), TCodeStru::TLoadResult::Loaded);
    EXPECT_EQ(std::memcmp(&loaded, &saved, sizeof saved), 0);
}

TEST(ShortString, LengthBeyondCapacityReadsAsCapacity) {
    TShortString<9> s;
    s.Length = 200;
    std::memcpy(s.Text, "123456789", 9);
    EXPECT_EQ(s.Get(), "123456789");
}

} // namespace

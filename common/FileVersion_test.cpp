#include "common/FileVersion.h"

#include "platform/Errors.h"

#include <gtest/gtest.h>

namespace {

TEST(FileVersion, ReadsTheStampOfAProgramAndNothingFromOtherFiles) {
    TrsFileVersion fv;
    ASSERT_TRUE(fv.ReadFromFile(MEROVO_VERSION_PROBE));
    EXPECT_EQ(fv.Text, "1.2.3");
    EXPECT_EQ(fv.Build, 4);
    EXPECT_EQ(GetFileVersionStr(MEROVO_VERSION_PROBE), "v1.2.3.4");

    EXPECT_FALSE(fv.ReadFromFile("/bin/sh"));
    EXPECT_EQ(fv.Text, "");
    EXPECT_EQ(GetFileVersionStr("/bin/sh"), "v0.0.0.0");
    EXPECT_EQ(GetFileVersionStr("/no/such/file"), "v0.0.0.0");
    EXPECT_EQ(GetFileVersionStr("/etc/hostname"), "v0.0.0.0");
}

TEST(FileVersion, VersionTextsCompareInTheNaturalOrder) {
    struct Case {
        const char* text;
        TFileVersionRec v;
    } cases[] = {
        {"v1.0.8.1", {1, 0, 8, 1}}, {"V1.0.8.1", {1, 0, 8, 1}}, {"1.0.8", {0, 0, 0, 0}},
        {"1.2b.3.4", {1, 2, 3, 4}}, {"1..3.4", {1, 0, 3, 4}},   {"", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(StrToVersion(c.text), c.v) << c.text;
    EXPECT_GT(VersionStrToInt64("1.0.10.0"), VersionStrToInt64("1.0.8.1"));
    EXPECT_EQ(VersionToStr({1, 0, 8, 1}), "v1.0.8.1");
    EXPECT_THROW(StrToVersion("1.65536.0.0"), ERangeError);
    EXPECT_EQ(SplitStr("a.b.", '.'), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(DigitsToInt("x1y2"), 12u);
}

TEST(FileVersion, TheTitleIsTheNameAndTheVersionCutAfterItsThirdNumber) {
    EXPECT_EQ(ProgramTitle("tillserver", "v1.2.3.4"), "tillserver v1.2.3");
    EXPECT_EQ(ProgramTitle("Zizediziv", "v3.0.3.10"), "Zizediziv v3.0.3");
}

} // namespace

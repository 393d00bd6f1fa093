#include "platform/ModulePath.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(ModulePath, ChangeFileExtReplacesOnlyTheLastExtensionOfTheName) {
    struct Case {
        const char* path;
        const char* ext;
        const char* expected;
    } cases[] = {
        {"/opt/m/tillserver", ".log", "/opt/m/tillserver.log"},
        {"/opt/m/a.b.exe", ".log", "/opt/m/a.b.log"},
        {"/opt/m.d/salesposter", ".STG", "/opt/m.d/salesposter.STG"},
        {"/opt/m/x.log", ".LO0", "/opt/m/x.LO0"},
        {"name", "", "name"},
    };
    for (const Case& c : cases) EXPECT_EQ(ChangeFileExt(c.path, c.ext), c.expected) << c.path;
}

TEST(ModulePath, FilesSitBesideTheExecutableUnlessMerovoDirIsSet) {
    SetExecutablePathForTesting("/opt/merovo/bin/tillserver");
    unsetenv("MEROVO_DIR");
    EXPECT_EQ(ProgramFilesDir(), "/opt/merovo/bin");
    EXPECT_EQ(ProgramModulePath(), "/opt/merovo/bin/tillserver");
    EXPECT_EQ(ProgramFile("MEROVO.INI"), "/opt/merovo/bin/MEROVO.INI");

    setenv("MEROVO_DIR", "/var/lib/shop/", 1);
    EXPECT_EQ(ProgramFilesDir(), "/var/lib/shop");
    EXPECT_EQ(ProgramModulePath(), "/var/lib/shop/tillserver");
    unsetenv("MEROVO_DIR");
    SetExecutablePathForTesting("");
    EXPECT_FALSE(ExecutablePath().empty());
}

} // namespace

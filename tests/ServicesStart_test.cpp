// The programs started where they cannot work: as the real programs,
// headless, in a folder of their own.
#include "tests/support/RunProgram.h"
#include "tests/support/SmallFileSystem.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

namespace {

// A folder on a file system that is read-only (remounted so, as a shop's
// disk is after its errors): each program ends at once with a non-zero
// exit and says on standard error which file it cannot write and why; it
// does not take the failure for another copy that runs.
TEST(ServicesStart, OnAReadOnlyFolderEachEndsNonZeroAndSaysWhyOnStandardError) {
    TSmallFileSystem folder(1 << 20);
    if (!folder.Mounted()) GTEST_SKIP() << folder.Why();
    ASSERT_TRUE(folder.ReadOnly());
    struct TCase {
        const char* program;
        const char* store;
    };
    for (const TCase& c : {TCase{TILLSERVER_PROGRAM, "tillserver.STG"}, TCase{ZIZEDIZIV_PROGRAM, "Zizediziv.STG"},
                           TCase{SALESPOSTER_PROGRAM, "salesposter.STG"}, TCase{RECEIPTRELAY_PROGRAM, "receiptrelay.STG"},
                           TCase{ORDERPRINTER_PROGRAM, "orderprinter.STG"}, TCase{BACKOFFICE_PROGRAM, "backoffice.STG"},
                           TCase{ACCOUNTINGFEED_PROGRAM, "accountingfeed.STG"}, TCase{IMPORTER_PROGRAM, "Importer.STG"}}) {
        int status = 0;
        const std::string out =
            RunProgram({"env", "MEROVO_DIR=" + folder.Path(), "QT_QPA_PLATFORM=offscreen", c.program}, status);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << c.program << ": status " << status << "\n" << out;
        EXPECT_NE(out.find(folder.File(c.store)), std::string::npos) << c.program << ":\n" << out;
        EXPECT_NE(out.find("файловата система е само за четене"), std::string::npos) << c.program << ":\n" << out;
    }
}

} // namespace

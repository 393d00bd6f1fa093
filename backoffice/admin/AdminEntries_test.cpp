// The program's table runs the period and administration forms from the main window.
#include "backoffice/BackOffice.h"
#include "backoffice/ui/FormEntries.h"
#include "backoffice/ui/Main.h"
#include "common/SelfMsgs.h"
#include "tests/support/TempDir.h"

#include <QAction>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

TEST(AdminEntries, TheProgramsTableEnablesThePeriodAndAdministrationItems) {
    TTempDir dir;
    TBackOffice core(dir.File("backoffice"));
    TSelfMessenger messenger(dir.File("backoffice"));
    TfmMain form(core, messenger, BackOfficeForms());
    for (const char* item : {"miEndPeriod", "miSprEndedPer", "miTrasactions", "miUsers", "miDbBackup", "miDbRestore",
                             "miDbCfg"})
        EXPECT_TRUE(form.Action(item)->isEnabled()) << item;
    EXPECT_TRUE(form.SpeedButton("sbnMonitor")->isEnabled());
}

} // namespace

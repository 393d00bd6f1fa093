// The options dialog shows the options and takes them back only on OK.
#include "salesposter/ui/SalesposterOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

TEST(SalesposterOptions, OkTakesTheDialogsValuesAndCancelLeavesThem) {
    for (bool ok : {true, false}) {
        TSalesposterOptions options; // barcode only, item requests allowed
        QTimer::singleShot(0, [ok] {
            auto* dialog = qobject_cast<TfmOptions*>(QApplication::activeModalWidget());
            ASSERT_TRUE(dialog);
            EXPECT_EQ(dialog->cbSearch_BAR_Q_byPlu->currentIndex(), 0);
            EXPECT_TRUE(dialog->cboxAllowItemRequest->isChecked());
            dialog->cbSearch_BAR_Q_byPlu->setCurrentIndex(1);
            dialog->cboxAllowItemRequest->setChecked(false);
            (ok ? dialog->btnOK : dialog->btnCancel)->click();
        });
        EXPECT_EQ(TfmOptions::Execute(options), ok);
        EXPECT_EQ(options.Search_BAR_Q_byPlu, ok);
        EXPECT_EQ(options.AllowItemRequest, !ok);
    }
}

} // namespace

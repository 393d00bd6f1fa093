#include "receiptrelay/ui/AutoFiscCfg.h"
#include "receiptrelay/ui/DBSearcher.h"
#include "receiptrelay/ui/ECRType.h"

#include "common/QtText.h"
#include "platform/CodePage.h"
#include "receiptrelay/testing/RelayWorld.h"
#include "tests/support/RecordingMessageBoxSink.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class PrintModeForm : public ::testing::Test, protected TRelayDatabase {
protected:
    PrintModeForm() {
        values.SummaryPlu = kSummaryPlu;
        values.CommandingEcrs.Include(kCommanding);
        waiting = AddDocument(kCommanding, 1, {{15, "1.20", "2"}});
    }
    std::string Text(QLineEdit* e) { return FromQString(e->text()); }
    std::string Text(QLabel* l) { return FromQString(l->text()); }

    TPrintModeValues values;
    int waiting = 0;
    TRecordingMessageBoxSink boxes;
};

TEST_F(PrintModeForm, ShowsTheCopyAndTheWaitingDocuments) {
    TfmAutoFiscCfg form(db, values, kFiscal);
    EXPECT_TRUE(form.rbOnRequest->isChecked());
    EXPECT_TRUE(form.rbDetailed->isChecked());
    EXPECT_FALSE(form.dbsPLUName->isEnabled());
    EXPECT_EQ(Text(form.ePluCode), "999999999999");
    EXPECT_EQ(FromQString(form.dbsPLUName->text()), Ansi("КОНСУМАЦИЯ"));
    EXPECT_EQ(Text(form.lblFECRNo), "9");
    EXPECT_EQ(Text(form.eRulingECRs), "3");
    EXPECT_EQ(Text(form.lblForAutoFiscCount), "1");
    EXPECT_EQ(Text(form.lblForAutoFiscAmount), "2.40");
    EXPECT_EQ(form.lblForAutoFiscCount->palette().color(QPalette::WindowText), QColor(Qt::red));
    form.rbSummarized->click();
    EXPECT_TRUE(form.dbsPLUName->isEnabled());
    EXPECT_TRUE(form.Logic().Values().Summarized);
}

TEST_F(PrintModeForm, OkChecksAndAsksAboutTheWaitingDocuments) {
    values.CommandingEcrs = TEcrSet();
    TfmAutoFiscCfg form(db, values, kFiscal);
    form.show();
    form.rbAutomatic->click();
    form.bbtnOK->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, Win1251ToUtf8(Ansi("Няма комадващи апарати")));
    EXPECT_TRUE(form.isVisible());

    form.Logic().Values().CommandingEcrs.Include(kCommanding);
    form.RefreshWaitingDocs();
    boxes.QueueAnswer(IDCANCEL);
    form.bbtnOK->click();
    EXPECT_TRUE(form.isVisible()); // Cancel keeps the dialog
    boxes.QueueAnswer(IDYES);
    form.bbtnOK->click();
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(boxes.Boxes.size(), 3u);
    EXPECT_EQ(boxes.Boxes[2].Text, Win1251ToUtf8(Ansi("Има 1 сметки на стойност 2.40\r\nмаркирани за "
                                                       "автоматичен печат.\r\nСлужебно демаркиране?")));
    EXPECT_TRUE(form.Result().AutoPrint);
    EXPECT_EQ(Value("SELECT AutoFisc FROM DocH WHERE DocUniqID = " + std::to_string(waiting)), "0");
}

TEST_F(PrintModeForm, CancelUndoesTheUnmarking) {
    {
        TfmAutoFiscCfg form(db, values, kFiscal);
        form.show();
        form.btnDoUnMark->click();
        EXPECT_EQ(FromQString(form.lblForAutoFiscCount->text()), "0");
        form.bbtnCancel->click();
    }
    EXPECT_EQ(Value("SELECT AutoFisc FROM DocH WHERE DocUniqID = " + std::to_string(waiting)), "1");
}

TEST_F(PrintModeForm, TheSummaryItemIsChosenInTheSearchField) {
    TfmAutoFiscCfg form(db, values, kFiscal);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.rbSummarized->click();
    form.dbsPLUName->setFocus();
    form.dbsPLUName->clear();
    QTest::keyClicks(form.dbsPLUName, "te");
    ASSERT_TRUE(WaitFor([&] { return form.dbsPLUName->DropDownVisible(); }, 3000));
    QTest::keyClick(form.dbsPLUName, Qt::Key_Return);
    EXPECT_EQ(FromQString(form.dbsPLUName->text()), "TEA");
    EXPECT_EQ(Text(form.ePluCode), "16");
    form.bbtnOK->click();
    EXPECT_EQ(form.Result().SummaryPlu, 16);
    EXPECT_TRUE(form.Result().Summarized);
}

TEST(ECRTypeDialog, AnswersTheChoiceAndWhetherOkEndedIt) {
    struct {
        bool clickLocked;
        bool ok;
    } rows[] = {{false, true}, {true, true}, {true, false}};
    for (const auto& row : rows) {
        QTimer::singleShot(50, [row] {
            auto* form = qobject_cast<TfmECRType*>(QApplication::activeModalWidget());
            ASSERT_NE(form, nullptr);
            EXPECT_TRUE(form->rbActive->isChecked());
            if (row.clickLocked) form->rbLocked->click();
            (row.ok ? form->btnOK : form->btnCancel)->click();
        });
        bool locked = !row.clickLocked;
        EXPECT_EQ(TfmECRType::Execute(locked), row.ok);
        EXPECT_EQ(locked, row.clickLocked);
    }
}

} // namespace

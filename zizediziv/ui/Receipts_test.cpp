// The receipt lines editor rendered offscreen on the real database: it opens
// on the template in use, stores what Post and Close keep, refuses a sixth
// line, and leaves nothing behind when it is left without Close.
#include "zizediziv/ui/Receipts.h"

#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Render.h"
#include "tests/support/TestDatabase.h"
#include "zizediziv/testing/CardData.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class ReceiptsEditor : public ::testing::Test {
protected:
    void SetUp() override {
        SharedTestDatabase().Connect(db);
        Execute(db, "DELETE FROM Labels");
        Execute(db, "INSERT INTO Labels (RecNo, Name, Selected) VALUES (1, 'YName:', 'N')");
        Execute(db, "INSERT INTO Labels (RecNo, Name, Available, Selected) VALUES (2, 'YHolder ', '@YLeft ', 'Y')");
        form = std::make_unique<TfmReceipts>(db);
        form->show();
    }
    // What another connection sees of a template's column.
    std::string Stored(int recNo, const char* column) {
        TIBDatabase other;
        SharedTestDatabase().Connect(other);
        return FirstValue(other, std::string("SELECT ") + column + " FROM Labels WHERE RecNo = " + std::to_string(recNo))
            .value_or("<none>");
    }

    TRecordingMessageBoxSink boxes;
    TIBDatabase db;
    std::unique_ptr<TfmReceipts> form;
};

TEST_F(ReceiptsEditor, OpensOnTheTemplateInUseAndCloseKeepsWhatWasPosted) {
    EXPECT_EQ(form->lblRecNo->text(), "2");
    EXPECT_TRUE(form->rbnSelText->isChecked());
    EXPECT_TRUE(form->chb[liAvailable]->isChecked());
    EXPECT_TRUE(form->sb[liAvailable]->isChecked());
    EXPECT_EQ(form->edt[liAvailable]->text(), "Left ");
    EXPECT_FALSE(form->edt[liSaldo]->isEnabled());
    RenderToPng(*form, "ZizedizivReceipts");

    // A change of a caption is an edit; Post stores it, Close commits it.
    form->edt[liName]->setText("Who ");
    emit form->edt[liName]->textEdited("Who ");
    EXPECT_EQ(form->State(), TfmReceipts::TState::Edit);
    form->chb[liSaldo]->click();
    EXPECT_TRUE(form->edt[liSaldo]->isEnabled());
    form->edt[liSaldo]->setText("Saldo ");
    form->btnPreview->click();
    EXPECT_EQ(form->memPreview->toPlainText(), "Who \nLeft \nSaldo \n");
    form->btnClose->click();
    EXPECT_EQ(form->result(), QDialog::Accepted);
    EXPECT_EQ(Stored(2, "Name"), "YWho ");
    EXPECT_EQ(Stored(2, "Saldo"), "YSaldo ");
    EXPECT_EQ(Stored(2, "Available"), "@YLeft ");
}

TEST_F(ReceiptsEditor, ASixthLineIsRefusedAndANewSelectedTemplateUnselectsTheOthers) {
    for (int item : {liPersonID, liSaldo, liCardID, liDocSrvID})
        form->chb[static_cast<std::size_t>(item)]->click();
    form->navPost->click();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Избрали сте повече от пет реда за печат!\rБележката не може да бъде записана!");
    EXPECT_EQ(form->State(), TfmReceipts::TState::Edit);
    form->btnPreview->click();
    EXPECT_EQ(boxes.Boxes.size(), 2u);
    form->navCancel->click();
    EXPECT_EQ(form->State(), TfmReceipts::TState::Browse);

    form->btnNew->click();
    EXPECT_EQ(form->State(), TfmReceipts::TState::Insert);
    EXPECT_EQ(form->lblRecNo->text(), "3");
    form->chb[liCardID]->click();
    form->edt[liCardID]->setText("Card ");
    form->rbnSelText->click();
    ASSERT_TRUE(form->Post());
    EXPECT_EQ(form->Row(), 2);
    form->btnClose->click();
    EXPECT_EQ(Stored(3, "Selected"), "Y");
    EXPECT_EQ(Stored(3, "CardID"), "YCard ");
    EXPECT_EQ(Stored(2, "Selected"), "N");
    EXPECT_EQ(Stored(1, "Selected"), "N");
}

// "Избран Текст за Печат": a click selects this template and never clears
// the choice, so that a template is always in use.
TEST_F(ReceiptsEditor, AClickSelectsTheTemplateAndNeverClearsTheChoice) {
    ASSERT_TRUE(form->rbnSelText->isChecked());
    form->rbnSelText->click();
    EXPECT_TRUE(form->rbnSelText->isChecked());
    EXPECT_EQ(form->State(), TfmReceipts::TState::Browse); // nothing changed

    form->navFirst->click();
    EXPECT_EQ(form->lblRecNo->text(), "1");
    EXPECT_FALSE(form->rbnSelText->isChecked());
    form->rbnSelText->click();
    EXPECT_TRUE(form->rbnSelText->isChecked());
    EXPECT_EQ(form->State(), TfmReceipts::TState::Edit);
    form->rbnSelText->click();
    EXPECT_TRUE(form->rbnSelText->isChecked());
    form->btnClose->click();
    EXPECT_EQ(Stored(1, "Selected"), "Y");
    EXPECT_EQ(Stored(2, "Selected"), "N");
}

TEST_F(ReceiptsEditor, LeavingWithoutCloseKeepsNothing) {
    form->navFirst->click();
    EXPECT_EQ(form->lblRecNo->text(), "1");
    form->navDelete->click();
    EXPECT_EQ(form->lblRecNo->text(), "2");
    form->reject();
    EXPECT_EQ(Stored(1, "Name"), "YName:");
    // Scrolling away from an edit forgets it.
    form = std::make_unique<TfmReceipts>(db);
    form->show();
    form->chb[liSaldo]->click();
    form->navPrior->click();
    form->navNext->click();
    EXPECT_FALSE(form->chb[liSaldo]->isChecked());
}

} // namespace

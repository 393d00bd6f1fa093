// The new account form offscreen on the real server: the proposed number,
// the type's values, validation with the focus, the card and photo, and a
// failed save corrected in the same form.
#include "backoffice/registers/OneMemAcc.h"

#include "backoffice/registers/CardChange.h"
#include "backoffice/registers/RegistersFixture.h"
#include "tests/support/Render.h"
#include "tests/support/TempDir.h"
#include "tests/support/WhenModal.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class NewAccountForm : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(3, "Служители", "Saldo=25.50, Overdraft=10, Holds=2, LimTr=5, LA=1, STicket=3");
        Type(4, "Гости",
             "Saldo=0, Overdraft=0, Holds=0, LimTr=NULL, LimDay=NULL, LimWeek=NULL, LA=0");
    }

    std::int64_t Run(std::int64_t startNo, std::function<void(TfmOneMemAcc&)> act) {
        OnForm<TfmOneMemAcc>(act);
        return TfmOneMemAcc::Execute(db, startNo);
    }
};

TEST_F(NewAccountForm, ProposesTheFirstFreeNumberFromTheStart) {
    struct Case {
        std::vector<int> accounts;
        std::int64_t startNo;
        const char* proposed;
    } cases[] = {
        {{1, 2, 3, 5}, 2, "4"}, {{1, 2, 3, 5}, 5, "6"}, {{}, 7, "7"},
        {{}, 0, "1"},           {{1, 2}, -3, "3"},
    };
    for (const Case& c : cases) {
        Exec("DELETE FROM Accounts");
        for (int id : c.accounts)
            Account(id, 3);
        QString shown;
        EXPECT_EQ(Run(c.startNo, [&](TfmOneMemAcc& f) { shown = f.eAccId->text(); }), 0);
        EXPECT_EQ(shown, c.proposed) << c.startNo;
    }
}

TEST_F(NewAccountForm, TheTypeFillsTheFieldsAndTheAvailableAmountFollowsTheCredit) {
    Run(1, [&](TfmOneMemAcc& f) {
        EXPECT_EQ(QApplication::focusWidget(), f.eAccId);
        EXPECT_EQ(f.rxdblcbAccType->currentText(), U("Служители"));
        EXPECT_EQ(f.eSaldo->text(), "25.50");
        EXPECT_EQ(f.eOverdraft->text(), "10.00");
        EXPECT_EQ(f.eLimTr->text(), "5.00");
        EXPECT_EQ(f.eLimDay->text(), ""); // the type gives none: no limit
        EXPECT_EQ(f.eSTicket->text(), "3.00");
        EXPECT_EQ(f.eLA->text(), "1");
        EXPECT_EQ(f.eBlock->text(), "0");
        EXPECT_EQ(f.eAvailable->text(), "33.50");
        f.eOverdraft->setText("20");
        EXPECT_EQ(f.eAvailable->text(), "43.50");
        f.eHolds->setText("2x");
        EXPECT_EQ(f.eAvailable->text(), "");
        f.rxdblcbAccType->Choose(1);
        EXPECT_EQ(f.eLimTr->text(), ""); // NULL
        EXPECT_EQ(f.eLA->text(), "0");
        EXPECT_EQ(f.eAvailable->text(), "0.00");
        RenderToPng(f, "registers-new-account");
    });
}

TEST_F(NewAccountForm, ABadValueIsRefusedWithTheFocusOnItsField) {
    struct Case {
        QLineEdit* TfmOneMemAcc::*field;
        const char* text;
    } cases[] = {
        {&TfmOneMemAcc::eAccId, "0"}, {&TfmOneMemAcc::eOverdraft, "ten"},
        {&TfmOneMemAcc::eHolds, ""},  {&TfmOneMemAcc::eLimTr, "5 lv"},
        {&TfmOneMemAcc::eLA, "PIN"},
    };
    for (const Case& c : cases) {
        Run(1, [&](TfmOneMemAcc& f) {
            (f.*c.field)->setText(c.text);
            f.btnOK->click();
            EXPECT_EQ(LastText(), "Невалидна стойност") << c.text;
            EXPECT_EQ(QApplication::focusWidget(), f.*c.field) << c.text;
            EXPECT_TRUE(f.isVisible());
        });
    }
    Run(1, [&](TfmOneMemAcc& f) {
        f.deNaData->setText("32.01.25");
        f.deExpDate->setText("also wrong");
        f.btnOK->click();
        EXPECT_EQ(QApplication::focusWidget(), f.deNaData);
    });
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Accounts"), "0");
}

TEST_F(NewAccountForm, TheChosenCardAndLoadedPhotoGoWithTheHolder) {
    Card(8, "P-8");
    TTempDir dir;
    QImage picture(300, 400, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    const std::string file = dir.File("holder.png");
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));
    const std::int64_t created = Run(1, [&](TfmOneMemAcc& f) {
        f.eName->setText(U("Мария Иванова"));
        WhenModal<TfmCardChange>([](TfmCardChange& c) { c.btnOK->click(); });
        f.btnChooseCard->click();
        EXPECT_EQ(f.eCard->text(), "8");
        WhenModal<QFileDialog>([&](QFileDialog& d) { AnswerFileDialog(d, file); });
        f.btnLoadPhoto->click();
        EXPECT_TRUE(f.AbonPicture->PhotoPresent());
        EXPECT_TRUE(f.AbonPicture->Stretch());
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(created, 1);
    EXPECT_EQ(Value("SELECT PersonID || ' ' || Name FROM Members WHERE AccID = 1"),
              "100 Мария Иванова");
    EXPECT_NE(Value("SELECT OCTET_LENGTH(AbonImage) FROM Members WHERE AccID = 1"), "<null>");
    EXPECT_EQ(Value("SELECT PersonID FROM Cards WHERE CardID = 8"), "100");
    EXPECT_EQ(Value("SELECT Suma || '' FROM DocCard WHERE AccID = 1 AND DocType = 35"), "-25.50");
}

TEST_F(NewAccountForm, AFailedSaveStaysForCorrectionAndThenSavesOnce) {
    Account(5, 4);
    const std::int64_t created = Run(1, [&](TfmOneMemAcc& f) {
        f.eAccId->setText("5");
        f.btnOK->click();
        EXPECT_EQ(LastText(), "Неуспещно създаване на сметка!");
        EXPECT_TRUE(f.isVisible());
        f.eAccId->setText("6");
        QTest::keyClick(f.eAccId, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(created, 6);
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Accounts"), "2");
    EXPECT_EQ(Value("SELECT COUNT(*) || '/' || MIN(AccID) FROM DocCard"), "1/6");
    EXPECT_EQ(Value("SELECT COUNT(*) || '/' || MIN(AccID) FROM Members"), "1/6");
}

// The connection goes at OK: the operator is told so, in the words of a
// lost connection, and what was typed is in the next new account form.
TEST_F(NewAccountForm, ALostConnectionSaysSoAndTheNextFormHasWhatWasTyped) {
    const std::string lost = "Връзката с базата данни е прекъсната!\r\n"
                             "Затворете прозореца; следващата операция от главния прозорец ще се свърже отново.\r\n"
                             "Въведеното е запазено и ще бъде попълнено отново, когато отворите нова сметка.";
    EXPECT_EQ(Run(1, [&](TfmOneMemAcc& f) {
                  f.rxdblcbAccType->Choose(1);
                  f.eAccId->setText("41");
                  f.eLimTr->setText("7.50");
                  f.eName->setText(U("Петър Петров"));
                  f.eTel->setText("0888 123 456");
                  CutAttachment(db);
                  f.btnOK->click();
                  EXPECT_EQ(LastText(), lost);
                  EXPECT_TRUE(f.isVisible());
                  f.btnCancel->click();
              }),
              0);
    db.Close();
    db.Open();
    boxes.Boxes.clear();
    const std::int64_t created = Run(1, [&](TfmOneMemAcc& f) {
        EXPECT_EQ(Texts(), std::vector<std::string>{"Въведеното, което не беше записано при прекъсването на "
                                                    "връзката, е попълнено отново.\r\nПроверете го и го запишете с OK."});
        EXPECT_EQ(f.rxdblcbAccType->currentText(), U("Гости"));
        EXPECT_EQ(f.eAccId->text(), "41");
        EXPECT_EQ(f.eLimTr->text(), "7.50");
        EXPECT_EQ(f.eName->text(), U("Петър Петров"));
        EXPECT_EQ(f.eTel->text(), "0888 123 456");
        f.btnOK->click();
    });
    EXPECT_EQ(created, 41);
    EXPECT_EQ(Value("SELECT Name || ' ' || Tel FROM Members WHERE AccID = 41"), "Петър Петров 0888 123 456");
    // Saved once: the next form starts empty.
    boxes.Boxes.clear();
    Run(1, [&](TfmOneMemAcc& f) {
        EXPECT_TRUE(Texts().empty());
        EXPECT_EQ(f.eName->text(), "");
        f.btnCancel->click();
    });
}

TEST_F(NewAccountForm, WithoutTypesTheFormDoesNotOpen) {
    Exec("DELETE FROM AccTypes");
    EXPECT_EQ(TfmOneMemAcc::Execute(db, 1), 0);
    EXPECT_EQ(LastText(), "В системата не са дефинирани типове сметки!");
}

} // namespace

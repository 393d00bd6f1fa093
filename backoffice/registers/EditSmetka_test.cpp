// The account form offscreen on the real server: the type's values, the
// expiry date, OK and its refusals, and the subscribers form in between.
#include "backoffice/registers/EditSmetka.h"

#include "backoffice/BackOffice.h"
#include "backoffice/registers/Abonat.h"
#include "common/MerovoMsg.h"
#include "backoffice/registers/RegistersFixture.h"
#include "tests/support/Keys.h"
#include "tests/support/Render.h"
#include "tests/support/WhenModal.h"

#include <QPushButton>
#include <QTest>

namespace {

class AccountForm : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(1, "Служители",
             "Overdraft=10, Holds=2, LimTr=5, LimDay=NULL, LimWeek=50, LA=1, Saldo=99");
        Type(2, "Гости", "Overdraft=0, Holds=0, LimTr=0, LimDay=0, LimWeek=0, LA=0");
        Exec("INSERT INTO Accounts (AccID, AccType, Saldo, Overdraft, Holds, LimTr, LimDay, "
             "LimWeek, LA, ExpDate) "
             "VALUES (12, 2, 40, 0, 0, 0, 7, 0, 0, '2030-06-30')");
        Member(12, 0, "Иван Петров");
    }

    void Run(std::function<void(TfmEditSmetka&)> act) {
        OnForm<TfmEditSmetka>(act);
        TfmEditSmetka::Execute(db, 12);
    }

    std::string Stored() {
        return Value("SELECT AccType || ' ' || Saldo || ' ' || Overdraft || ' ' || Holds || ' ' || "
                     "LA || ' ' || "
                     "COALESCE(LimTr, 'null') || ' ' || COALESCE(LimDay, 'null') || ' ' || "
                     "COALESCE(LimWeek, 'null') "
                     "|| ' ' || COALESCE(ExpDate, 'null') FROM Accounts WHERE AccID = 12");
    }
};

TEST_F(AccountForm, ShowsTheAccountAndItsHolderWithTheirFormats) {
    Run([&](TfmEditSmetka& f) {
        EXPECT_EQ(f.lName->text(), U("Иван Петров"));
        EXPECT_EQ(f.lPersonID->text(), "1200");
        EXPECT_EQ(f.lAccID->text(), "12");
        EXPECT_EQ(f.lSaldo->text(), "40.00");
        EXPECT_EQ(f.lOborot->text(), "");        // zero shows empty
        EXPECT_EQ(f.eOverdraft->text(), "0.00"); // zero shows as zero
        EXPECT_EQ(f.eLimDay->text(), "7.00");
        EXPECT_EQ(f.cbAccType->currentText(), U("Гости"));
        EXPECT_TRUE(f.AbonImage->Stretch()); // a photo of another size fills its place
        RenderToPng(f, "registers-account");
    });
}

TEST_F(AccountForm, ATypeChangeCopiesTheTypesSettingsAndLeavesTheBalance) {
    Run([&](TfmEditSmetka& f) {
        f.cbAccType->Choose(0);
        EXPECT_EQ(f.eOverdraft->text(), "10.00");
        EXPECT_EQ(f.eLimDay->text(), "");
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Stored(), "1 40.00 10.00 2.00 1 5.00 null 50.00 2030-06-30");
}

TEST_F(AccountForm, AClearedExpiryDateIsStoredAsNull) {
    Run([&](TfmEditSmetka& f) {
        f.deExpDate->setFocus();
        f.deExpDate->selectAll();
        QTest::keyClick(f.deExpDate, Qt::Key_Delete);
        f.eLA->setFocus();
        f.eLA->selectAll();
        TypeText(f.eLA, "1");
        QTest::keyClick(f.eLA, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Stored(), "2 40.00 0.00 0.00 1 0.00 7.00 0.00 null");
}

TEST_F(AccountForm, ARefusedOkKeepsTheFormAndItsChange) {
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    TIBTransaction lock(other, kTpbReadCommitted);
    lock.StartTransaction();
    other.ExecuteImmediate(lock, "UPDATE Accounts SET Block = 1 WHERE AccID = 12");
    Run([&](TfmEditSmetka& f) {
        f.cbAccType->Choose(0);
        f.btnOK->click();
        EXPECT_TRUE(f.isVisible());
        EXPECT_NE(LastText().find("update conflicts with concurrent update"), std::string::npos)
            << LastText();
        lock.Rollback();
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Stored(), "1 40.00 10.00 2.00 1 5.00 null 50.00 2030-06-30");
}

TEST_F(AccountForm, EnterInAFieldSavesAsOkDoes) {
    Run([&](TfmEditSmetka& f) {
        f.eLimDay->setFocus();
        f.eLimDay->selectAll();
        TypeText(f.eLimDay, "25.00");
        QTest::keyClick(f.eLimDay, Qt::Key_Return);
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Stored(), "2 40.00 0.00 0.00 0 0.00 25.00 0.00 2030-06-30");
}

TEST_F(AccountForm, WhatIsTypedWhenTheConnectionGoesIsKeptAndSavedInTheNextForm) {
    SetErrorWording(BackOfficeErrorWording);
    // The day limit typed, the connection cut, OK: told once, the form stays.
    Run([&](TfmEditSmetka& f) {
        f.eLimDay->setFocus();
        f.eLimDay->selectAll();
        TypeText(f.eLimDay, "25.00");
        CutAttachment(db);
        f.btnOK->click();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(Texts(), std::vector<std::string>{
                               "Връзката с базата данни е прекъсната!\r\n"
                               "Затворете прозореца; следващата операция от главния прозорец ще се свърже "
                               "отново.\r\nВъведеното е запазено и ще бъде попълнено отново, когато отворите "
                               "сметката."});
        f.btnCancel->click(); // closed, as the message asks
    });
    EXPECT_EQ(Stored(), "2 40.00 0.00 0.00 0 0.00 7.00 0.00 2030-06-30");

    // Connected again (as the main window's next item does): the next form
    // of the account has the limit again, says so, and OK stores it.
    db.Close();
    SharedTestDatabase().Connect(db);
    boxes.Boxes.clear();
    Run([&](TfmEditSmetka& f) {
        EXPECT_EQ(f.eLimDay->text(), "25.00");
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Texts(), std::vector<std::string>{"Промените, които не бяха записани при прекъсването на "
                                                "връзката, са попълнени отново.\r\nПроверете ги и ги "
                                                "запишете с OK."});
    EXPECT_EQ(Stored(), "2 40.00 0.00 0.00 0 0.00 25.00 0.00 2030-06-30");

    // Saved, it is forgotten: the form after shows the account as stored.
    boxes.Boxes.clear();
    Run([&](TfmEditSmetka& f) { EXPECT_EQ(f.eLimDay->text(), "25.00"); });
    EXPECT_TRUE(Texts().empty());
    SetErrorWording(nullptr);
}

TEST_F(AccountForm, SubscribersAddedFromAPendingChangeStayWhenThisFormIsCancelled) {
    Run([&](TfmEditSmetka& f) {
        f.cbAccType->Choose(0);
        ASSERT_EQ(f.dsetSmetka.State(), TDataSetState::dsEdit);
        bool seen = false;
        WhenModal<TfmAbonat>([&](TfmAbonat& a) {
            seen = a.dsetSAbon.RecordCount() == 1;
            a.navAbonati->BtnClick(nbInsert);
            a.eName->setFocus();
            TypeText(a.eName, U("Мария"));
            a.btnOK->click();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        EXPECT_TRUE(seen) << LastText();
        EXPECT_EQ(f.dsetSmetka.State(), TDataSetState::dsEdit); // back in edit after the reopen
        EXPECT_EQ(f.eOverdraft->text(), "10.00"); // the posted change, not yet committed
        f.btnCancel->click();
    });
    EXPECT_EQ(Stored(), "2 40.00 0.00 0.00 0 0.00 7.00 0.00 2030-06-30");
    EXPECT_EQ(Column("SELECT PersonID || ' ' || Name FROM Members ORDER BY PersonID"),
              (std::vector<std::string>{"1200 Иван Петров", "1201 Мария"}));
}

} // namespace

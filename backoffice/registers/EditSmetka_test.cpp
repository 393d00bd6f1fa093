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
        SharedTestDatabase().Connect(elsewhere);
    }

    TIBDatabase elsewhere;

    void Run(std::function<void(TfmEditSmetka&)> act) {
        OnForm<TfmEditSmetka>(act);
        TfmEditSmetka::Execute(db, 12);
    }
    // The account's form at another workstation, opened while this one's is.
    void RunElsewhere(std::function<void(TfmEditSmetka&)> act) {
        OnForm<TfmEditSmetka>(act);
        TfmEditSmetka::Execute(elsewhere, 12);
    }
    static void Enter(TDBEdit* edit, const char* text) {
        edit->setFocus();
        edit->selectAll();
        TypeText(edit, text);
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
    SetErrorWording(BackOfficeErrorWording);
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    TIBTransaction lock(other, kTpbReadCommitted);
    lock.StartTransaction();
    other.ExecuteImmediate(lock, "UPDATE Accounts SET Block = 1 WHERE AccID = 12");
    Run([&](TfmEditSmetka& f) {
        f.cbAccType->Choose(0);
        f.btnOK->click();
        EXPECT_TRUE(f.isVisible());
        // Told in plain words, as the group operations tell it.
        EXPECT_EQ(LastText(),
                  "Записът се променя в момента от друга операция.\r\nНищо не е променено. "
                  "Опитайте отново.");
        lock.Rollback();
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Stored(), "1 40.00 10.00 2.00 1 5.00 null 50.00 2030-06-30");
    SetErrorWording(nullptr);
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
        EXPECT_EQ(f.eOverdraft->text(), "10.00"); // the pending change, not yet written
        f.btnCancel->click();
    });
    EXPECT_EQ(Stored(), "2 40.00 0.00 0.00 0 0.00 7.00 0.00 2030-06-30");
    EXPECT_EQ(Column("SELECT PersonID || ' ' || Name FROM Members ORDER BY PersonID"),
              (std::vector<std::string>{"1200 Иван Петров", "1201 Мария"}));
}

// Both workstations open account 12; the other one changes a setting and
// saves; then this one changes its own and saves.
TEST_F(AccountForm, TheLaterOfTwoWorkstationsNeverWritesOverTheOthersChange) {
    SetErrorWording(BackOfficeErrorWording);
    using TEditOf = TDBEdit* TfmEditSmetka::*;
    struct TCase {
        TEditOf Other;
        const char* OtherValue;
        TEditOf Own;
        const char* OwnValue;
        const char* Told; // "" when saved at once
        const char* Stored;
    };
    const TCase cases[] = {
        {&TfmEditSmetka::eLimTr, "50.00", &TfmEditSmetka::eLimDay, "77.00", "",
         "2 40.00 0.00 0.00 0 50.00 77.00 0.00 2030-06-30"},
        {&TfmEditSmetka::eLimWeek, "300.00", &TfmEditSmetka::eOverdraft, "20.00", "",
         "2 40.00 20.00 0.00 0 0.00 7.00 300.00 2030-06-30"},
        {&TfmEditSmetka::eOverdraft, "15.00", &TfmEditSmetka::eLimTr, "5.00", "",
         "2 40.00 15.00 0.00 0 5.00 7.00 0.00 2030-06-30"},
        // The same setting: told what the other stored; what was typed stays
        // and the next OK stores it, knowingly.
        {&TfmEditSmetka::eLimDay, "50.00", &TfmEditSmetka::eLimDay, "77.00",
         "Записът е променен от друга операция, след като е бил прочетен:\r\n"
         "Лимит Ден: 50.00 (въведено от вас: 77.00)\r\n"
         "Нищо не е записано. Полетата, които не сте променяли, показват записаното; проверете "
         "въведеното и го запишете отново.",
         "2 40.00 0.00 0.00 0 0.00 77.00 0.00 2030-06-30"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Stored);
        Exec("UPDATE Accounts SET AccType = 2, Overdraft = 0, Holds = 0, LimTr = 0, LimDay = 7, "
             "LimWeek = 0 WHERE AccID = 12");
        boxes.Boxes.clear();
        Run([&](TfmEditSmetka& own) {
            RunElsewhere([&](TfmEditSmetka& other) {
                ASSERT_NE(&other, &own);
                Enter(other.*c.Other, c.OtherValue);
                other.btnOK->click();
                EXPECT_FALSE(other.isVisible()) << LastText();
            });
            Enter(own.*c.Own, c.OwnValue);
            own.btnOK->click();
            if (*c.Told) {
                EXPECT_TRUE(own.isVisible());
                EXPECT_EQ(Texts(), std::vector<std::string>{c.Told});
                EXPECT_EQ((own.*c.Own)->text(), c.OwnValue);
                own.btnOK->click();
            }
            EXPECT_FALSE(own.isVisible()) << LastText();
        });
        if (!*c.Told) {
            EXPECT_TRUE(Texts().empty()) << LastText();
        }
        EXPECT_EQ(Stored(), c.Stored);
    }
    SetErrorWording(nullptr);
}

// The subscribers shown from a pending change hold nothing of the account:
// another workstation saves the account meanwhile, and this one's OK after
// keeps both changes.
TEST_F(AccountForm, TheSubscribersOfAnAccountBeingEditedLeaveTheAccountFreeForOthers) {
    SetErrorWording(BackOfficeErrorWording);
    Run([&](TfmEditSmetka& own) {
        Enter(own.eLimDay, "25.00");
        WhenModal<TfmAbonat>([&](TfmAbonat& subscribers) {
            RunElsewhere([&](TfmEditSmetka& other) {
                Enter(other.eLimTr, "50.00");
                other.btnOK->click();
                EXPECT_FALSE(other.isVisible()) << LastText();
            });
            subscribers.btnOK->click();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        EXPECT_EQ(own.eLimDay->text(), "25.00");
        own.btnOK->click();
        EXPECT_FALSE(own.isVisible()) << LastText();
    });
    EXPECT_TRUE(Texts().empty()) << LastText();
    EXPECT_EQ(Stored(), "2 40.00 0.00 0.00 0 50.00 25.00 0.00 2030-06-30");
    SetErrorWording(nullptr);
}

} // namespace

// The accounts register offscreen on the real server: its filters, its way
// into the new-account and account forms and the reload onto the account
// they leave.
#include "backoffice/registers/ListSmetki.h"

#include "backoffice/registers/EditSmetka.h"
#include "backoffice/registers/OneMemAcc.h"
#include "backoffice/registers/RegistersFixture.h"
#include "tests/support/Render.h"
#include "tests/support/WaitFor.h"
#include "tests/support/WhenModal.h"

#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

namespace {

class AccountsForm : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(1, "Служители");
        Type(2, "Гости");
    }

    void Accounts() {
        const struct {
            int id, block;
            const char* holder;
        } rows[] = {{1, 0, "Петров"}, {2, 3, "Атанасов"}, {3, 4, "Борисов"}, {4, 999, "Василев"}};
        for (const auto& r : rows) {
            Account(r.id, 1, r.block);
            Member(r.id, 0, r.holder);
        }
    }

    void Run(std::function<void(TfmListSmetki&)> act) {
        OnForm<TfmListSmetki>(act);
        TfmListSmetki::Execute(db);
    }

    static std::vector<std::int64_t> Ids(TfmListSmetki& f) {
        std::vector<std::int64_t> ids;
        for (int r = 0; r < f.dsetSmetki.RecordCount(); ++r)
            ids.push_back(f.dsetSmetki.FieldByName("AccID").ValueAt(r).AsInt64());
        return ids;
    }
    // Waits for the reload that the new-account and account forms leave queued.
    static bool Reloaded(TfmListSmetki& f) {
        return WaitFor([&] { return f.PendingReload() == 0; });
    }
};

TEST_F(AccountsForm, ShowsEveryAccountAndFiltersByTheStateButtons) {
    Accounts();
    Run([&](TfmListSmetki& f) {
        EXPECT_TRUE(f.rbAll->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), f.dblAccID);
        EXPECT_EQ(Ids(f), (std::vector<std::int64_t>{1, 2, 3, 4}));
        EXPECT_EQ(f.Model.data(f.Model.index(1, 3)).toString(), U("Атанасов"));
        EXPECT_FALSE(f.Model.flags(f.Model.index(0, 1)) & Qt::ItemIsEditable);
        for (TNavigateBtn b : {nbInsert, nbEdit, nbRefresh})
            EXPECT_TRUE(f.navSmetki->Button(b)->isEnabled()) << b;
        RenderToPng(f, "registers-accounts");
        struct Case {
            QRadioButton* button;
            std::vector<std::int64_t> ids;
        } cases[] = {
            {f.rbActive, {1}}, {f.rbNulirani, {2}}, {f.rbDeleted, {3}}, {f.rbAll, {1, 2, 3, 4}}};
        for (const Case& c : cases) {
            c.button->click();
            EXPECT_EQ(Ids(f), c.ids) << c.button->text().toStdString();
        }
        emit f.grdSmetki->TitleClick(3); // "Титуляр"
        EXPECT_EQ(Ids(f), (std::vector<std::int64_t>{2, 3, 4, 1}));
    });
}

TEST_F(AccountsForm, InsertOnAnEmptyRegisterProposesNumberOne) {
    Run([&](TfmListSmetki& f) {
        QString proposed;
        WhenModal<TfmOneMemAcc>([&](TfmOneMemAcc& n) {
            proposed = n.eAccId->text();
            n.btnCancel->click();
        });
        QTest::keyClick(f.dblAccID, Qt::Key_Insert);
        EXPECT_EQ(proposed, "1");
        EXPECT_TRUE(Reloaded(f));
        EXPECT_TRUE(f.dsetSmetki.IsEmpty());
    });
}

TEST_F(AccountsForm, ANewAccountBringsTheListOntoItAndCancelBackToThePreviousOne) {
    Account(1, 1);
    Account(2, 1);
    Account(3, 1);
    Run([&](TfmListSmetki& f) {
        f.dsetSmetki.SetRecNo(2);
        QString proposed;
        WhenModal<TfmOneMemAcc>([&](TfmOneMemAcc& n) {
            proposed = n.eAccId->text();
            n.eName->setText(U("Нов титуляр"));
            n.btnOK->click();
        });
        f.navSmetki->BtnClick(nbInsert);
        EXPECT_EQ(proposed, "4"); // the first free number from the current account's
        ASSERT_TRUE(Reloaded(f));
        EXPECT_EQ(f.List.CurrentAccID(), 4);
        EXPECT_EQ(f.dsetSmetki.FieldByName("Name").AsString(), Ansi("Нов титуляр"));

        f.dsetSmetki.SetRecNo(1);
        WhenModal<TfmOneMemAcc>([&](TfmOneMemAcc& n) {
            Exec("INSERT INTO Accounts (AccID, AccType) VALUES (9, 2)"); // another operator's
            n.btnCancel->click();
        });
        QTest::keyClick(f.dblAccID, Qt::Key_Insert);
        ASSERT_TRUE(Reloaded(f));
        EXPECT_EQ(f.List.CurrentAccID(), 1);
        EXPECT_EQ(Ids(f), (std::vector<std::int64_t>{1, 2, 3, 4, 9}));
    });
}

TEST_F(AccountsForm, EditingRunsTheAccountFormAndReloadsOnTheAccount) {
    Accounts();
    Run([&](TfmListSmetki& f) {
        f.dsetSmetki.SetRecNo(3);
        WhenModal<TfmEditSmetka>([](TfmEditSmetka& e) {
            e.cbAccType->Choose(1); // "Гости"
            e.btnOK->click();
        });
        QTest::keyClick(f.dblAccID, Qt::Key_F2);
        ASSERT_TRUE(Reloaded(f));
        EXPECT_EQ(f.List.CurrentAccID(), 3);
        EXPECT_EQ(f.dsetSmetki.FieldByName("AccName").AsString(), Ansi("Гости"));

        f.dsetSmetki.SetRecNo(2);
        bool shown = false;
        WhenModal<TfmEditSmetka>([&](TfmEditSmetka& e) {
            shown = e.dsetSmetka.FieldByName("AccID").AsInt64() == 2;
            e.btnCancel->click();
        });
        emit f.grdSmetki->doubleClicked(f.Model.index(1, 0));
        EXPECT_TRUE(shown);
        ASSERT_TRUE(Reloaded(f));
        EXPECT_EQ(f.List.CurrentAccID(), 2);
    });
    EXPECT_EQ(Value("SELECT AccType FROM Accounts WHERE AccID = 3"), "2");
}

TEST_F(AccountsForm, ThePreviewIsTitledByTheFilterAndReturnsToTheAccount) {
    Accounts();
    Run([&](TfmListSmetki& f) {
        f.rbNulirani->click();
        QString title;
        WhenModal<QPrintPreviewDialog>([&](QPrintPreviewDialog& d) {
            title = d.windowTitle();
            RenderToPng(d, "registers-accounts-preview");
            d.reject();
        });
        f.btnPreview->click();
        EXPECT_EQ(title, U("Сметки за нулиране"));
        EXPECT_EQ(f.List.CurrentAccID(), 2);
    });
}

} // namespace

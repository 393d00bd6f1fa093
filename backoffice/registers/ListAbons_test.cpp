// The subscribers register offscreen on the real server: its sorts, the new
// account from it and the subscriber form in mode 1.
#include "backoffice/registers/ListAbons.h"

#include "backoffice/registers/Abonat.h"
#include "backoffice/registers/OneMemAcc.h"
#include "backoffice/registers/RegistersFixture.h"
#include "tests/support/Keys.h"
#include "tests/support/Render.h"
#include "tests/support/WhenModal.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace {

class SubscribersList : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(1, "Служители");
        Account(12, 1);
        Member(12, 0, "Петров");
        Member(12, 3, "Атанасов");
        Account(20, 1);
        Member(20, 0, "Борисов");
        Card(30, "P-30", 20, 0);
        Card(10, "P-10", 12, 3);
    }

    void Run(std::function<void(TfmListAbons&)> act) {
        OnForm<TfmListAbons>(act);
        TfmListAbons::Execute(db);
    }

    static std::vector<std::int64_t> Ids(TfmListAbons& f) {
        std::vector<std::int64_t> ids;
        for (int r = 0; r < f.qrAbons.RecordCount(); ++r)
            ids.push_back(f.qrAbons.FieldByName("PersonID").ValueAt(r).AsInt64());
        return ids;
    }
};

TEST_F(SubscribersList, SortsByNameOrCardAndStaysOnTheSubscriber) {
    Run([&](TfmListAbons& f) {
        EXPECT_EQ(Ids(f), (std::vector<std::int64_t>{1200, 1203, 2000}));
        EXPECT_EQ(f.Model.data(f.Model.index(0, 3)).toString(), ""); // no card
        RenderToPng(f, "registers-subscribers-list");
        f.qrAbons.SetRecNo(3);
        struct Case {
            int column;
            std::vector<std::int64_t> ids;
        } cases[] = {{1, {1203, 2000, 1200}}, {3, {1200, 1203, 2000}}, {0, {1200, 1203, 2000}}};
        for (const Case& c : cases) {
            emit f.grdAbons->TitleClick(c.column);
            EXPECT_EQ(Ids(f), c.ids) << c.column;
            EXPECT_EQ(f.CurrentPersonID(), 2000) << c.column;
        }
        EXPECT_EQ(f.qrAbons.SelectSQL.Last(), "ORDER BY M.PersonID");
    });
}

TEST_F(SubscribersList, ANewAccountFromTheListSelectsItsHolder) {
    Run([&](TfmListAbons& f) {
        f.qrAbons.SetRecNo(2);
        QString proposed;
        WhenModal<TfmOneMemAcc>([&](TfmOneMemAcc& n) {
            proposed = n.eAccId->text();
            n.eAccId->setText("57");
            n.btnOK->click();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
        EXPECT_EQ(proposed, "13"); // the first free number from the subscriber's account
        EXPECT_EQ(f.CurrentPersonID(), 5700);

        f.qrAbons.SetRecNo(2);
        WhenModal<TfmOneMemAcc>([](TfmOneMemAcc& n) { n.btnCancel->click(); });
        f.btnNew->click();
        EXPECT_EQ(f.CurrentPersonID(), 1203);
    });
}

TEST_F(SubscribersList, EditingOpensTheOneSubscriberAndShowsWhatItCommitted) {
    Run([&](TfmListAbons& f) {
        f.qrAbons.SetRecNo(2);
        int mode1Rows = 0;
        WhenModal<TfmAbonat>([&](TfmAbonat& a) {
            mode1Rows = a.dsetSAbon.RecordCount();
            a.navAbonati->BtnClick(nbInsert); // refused in mode 1
            a.eName->setFocus();
            a.eName->selectAll();
            TypeText(a.eName, U("Атанасова"));
            a.btnOK->click();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        EXPECT_EQ(mode1Rows, 2);
        EXPECT_EQ(f.CurrentPersonID(), 1203);
        EXPECT_EQ(f.qrAbons.FieldByName("IME").AsString(), Ansi("Атанасова"));
    });
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Members"), "3");
}

} // namespace

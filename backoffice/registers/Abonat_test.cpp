// The subscribers of an account offscreen on the real server: numbering,
// the rules of the two modes, deletion, the card's change and release (and
// their failures beside another operator), the photo and the result.
#include "backoffice/registers/Abonat.h"

#include "backoffice/registers/CardChange.h"
#include "backoffice/registers/RegistersFixture.h"
#include "tests/support/Keys.h"
#include "tests/support/Render.h"
#include "tests/support/TempDir.h"
#include "tests/support/WhenModal.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class SubscribersForm : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(1, "Служители");
        Account(12, 1);
        Member(12, 0, "Holder");
        Member(12, 1, "One");
        Member(12, 3, "Three");
        Card(1, "P-1", 12, 1);
        Card(2, "P-2");
        Card(3, "P-3");
    }

    std::int64_t Run(int mode, std::int64_t personId, std::function<void(TfmAbonat&)> act,
                     bool* accepted = nullptr) {
        OnForm<TfmAbonat>(act);
        return TfmAbonat::Execute(db, mode, personId, nullptr, accepted);
    }

    static void GoTo(TfmAbonat& f, int memId) {
        ASSERT_TRUE(f.dsetSAbon.Locate("AccMemID", std::to_string(memId), 0)) << memId;
    }
    static std::vector<std::string> Numbers(TfmAbonat& f) {
        std::vector<std::string> shown;
        for (int r = 0; r < f.Model.rowCount(); ++r)
            shown.push_back(f.Model.data(f.Model.index(r, 0)).toString().toStdString());
        return shown;
    }
    std::string Holders() {
        return Value("SELECT LIST(CardID || ':' || COALESCE(PersonID, 0)) FROM (SELECT * FROM "
                     "Cards ORDER BY CardID)");
    }
    std::string Members() {
        return Value(
            "SELECT LIST(AccMemID || '=' || Name) FROM (SELECT * FROM Members ORDER BY PersonID)");
    }
};

TEST_F(SubscribersForm, ListsTheSubscribersInOrderWithTheirCardsAndTheHoldersNumberFixed) {
    Run(0, 1200, [&](TfmAbonat& f) {
        EXPECT_EQ(Numbers(f), (std::vector<std::string>{"00", "01", "03"}));
        EXPECT_EQ(f.lTitulName->text(), "Holder");
        EXPECT_EQ(f.lTypeName->text(), U("Служители"));
        EXPECT_TRUE(f.eAccMemID->isReadOnly());
        EXPECT_EQ(f.lCard->text(), U("< Няма избрана >"));
        GoTo(f, 1);
        EXPECT_FALSE(f.eAccMemID->isReadOnly());
        EXPECT_EQ(f.lCard->text(), "1");
        EXPECT_EQ(f.eAccMemID->text(), "01");
        RenderToPng(f, "registers-subscribers");
    });
}

TEST_F(SubscribersForm, ANewSubscriberTakesTheFirstFreeNumberUntilTheAccountIsFull) {
    Run(0, 1200, [&](TfmAbonat& f) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Insert);
        ASSERT_EQ(f.dsetSAbon.State(), TDataSetState::dsInsert);
        EXPECT_EQ(QApplication::focusWidget(), f.eAccMemID);
        EXPECT_EQ(f.eAccMemID->text(), "2");
        EXPECT_EQ(f.lCard->text(), U("< Няма избрана >"));
        f.eName->setFocus();
        TypeText(f.eName, "Two");
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Members(), "0=Holder,1=One,2=Two,3=Three");

    Account(13, 1);
    Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 100) DO BEGIN "
         "INSERT INTO Members (AccID, AccMemID, Name) VALUES (13, :I, 'M'); I = I + 1; END END");
    Run(0, 1300, [&](TfmAbonat& f) {
        f.navAbonati->BtnClick(nbInsert);
        EXPECT_EQ(f.dsetSAbon.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(f.dsetSAbon.RecordCount(), 100);
    });
    EXPECT_TRUE(boxes.Boxes.empty()) << LastText();
}

TEST_F(SubscribersForm, RenumberingChangesThatSubscriberAndACardHolderKeepsItsNumber) {
    Run(0, 1200, [&](TfmAbonat& f) {
        GoTo(f, 3);
        f.eAccMemID->setFocus();
        f.eAccMemID->selectAll();
        TypeText(f.eAccMemID, "5");
        f.navAbonati->BtnClick(nbPost);
        EXPECT_EQ(Numbers(f), (std::vector<std::string>{"00", "01", "05"}));
        EXPECT_EQ(f.dsetSAbon.FieldByName("Name").AsString(), "Three"); // back on the posted one
        // Subscriber 1 holds card 1: the database refuses, the form stays in edit.
        GoTo(f, 1);
        f.eAccMemID->setFocus();
        f.eAccMemID->selectAll();
        TypeText(f.eAccMemID, "7");
        f.btnOK->click();
        EXPECT_TRUE(f.isVisible());
        EXPECT_NE(LastText().find("CARDS_MEMBER"), std::string::npos) << LastText();
        EXPECT_EQ(f.dsetSAbon.State(), TDataSetState::dsEdit);
        f.dsetSAbon.Cancel();
        f.btnOK->click();
    });
    EXPECT_EQ(Members(), "0=Holder,1=One,5=Three");
    EXPECT_EQ(Holders(), "1:1201,2:0,3:0");
}

TEST_F(SubscribersForm, TheHolderAndOtherSubscribersInModeOneAreRefusedWithoutAMessage) {
    Run(0, 1200, [&](TfmAbonat& f) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete,
                        Qt::ControlModifier); // the holder
        EXPECT_EQ(f.dsetSAbon.RecordCount(), 3);
    });
    Run(1, 1201, [&](TfmAbonat& f) {
        EXPECT_EQ(f.dsetSAbon.FieldByName("AccMemID").AsInteger(), 1);
        EXPECT_TRUE(f.btnChangeCard->isEnabled());
        f.navAbonati->BtnClick(nbInsert);
        EXPECT_EQ(f.dsetSAbon.State(), TDataSetState::dsBrowse);
        GoTo(f, 3);
        EXPECT_FALSE(f.btnChangeCard->isEnabled());
        EXPECT_FALSE(f.btnLoadPhoto->isEnabled());
        f.eName->setFocus();
        TypeText(f.eName, "x");
        EXPECT_EQ(f.dsetSAbon.State(), TDataSetState::dsBrowse);
        f.DeleteSubscriber();
        EXPECT_EQ(f.dsetSAbon.RecordCount(), 3);
    });
    EXPECT_TRUE(boxes.Boxes.empty()) << LastText();
    EXPECT_EQ(Run(1, 1207, [&](TfmAbonat& f) { EXPECT_EQ(f.dsetSAbon.RecNo(), 1); }), 1200);
    EXPECT_EQ(LastText(), "Some Error");
}

TEST_F(SubscribersForm, ADeletedSubscriberAsksFirstAndFreesItsCard) {
    Run(0, 1200, [&](TfmAbonat& f) {
        GoTo(f, 1);
        boxes.QueueAnswer(IDNO);
        f.navAbonati->BtnClick(nbDelete);
        EXPECT_EQ(LastText(), "Изтриване на абонат?\r\nНомер: 1\r\nИме: One");
        EXPECT_EQ(f.dsetSAbon.RecordCount(), 3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete, Qt::ControlModifier);
        EXPECT_EQ(Numbers(f), (std::vector<std::string>{"00", "03"}));
        f.btnOK->click();
    });
    EXPECT_EQ(Members(), "0=Holder,3=Three");
    EXPECT_EQ(Holders(), "1:0,2:0,3:0");
}

TEST_F(SubscribersForm, AChangedCardIsTiedAndTheOldOneFreedInTheFormsTransaction) {
    Run(0, 1200, [&](TfmAbonat& f) {
        GoTo(f, 1);
        WhenModal<TfmCardChange>([](TfmCardChange& c) {
            c.qrCards.Locate("CardID", "3", 0);
            c.btnOK->click();
        });
        f.btnChangeCard->click();
        EXPECT_EQ(f.lCard->text(), "3");
        EXPECT_EQ(Holders(), "1:1201,2:0,3:0"); // nothing committed yet
        f.btnOK->click();
    });
    EXPECT_EQ(Holders(), "1:0,2:0,3:1201");
}

TEST_F(SubscribersForm, AReleasedCardStaysWithItsSubscriberWhenTheFormIsCancelled) {
    Run(0, 1200, [&](TfmAbonat& f) {
        GoTo(f, 1);
        f.btnReleaseCard->click();
        EXPECT_EQ(LastText(), "Освобождаване на карта 1 на абонат One?");
        EXPECT_EQ(f.lCard->text(), U("< Няма избрана >"));
        f.btnCancel->click(); // "changes will be lost": Yes
        EXPECT_EQ(LastText(), "Направените промени ще бъдат загубени!");
    });
    EXPECT_EQ(Holders(), "1:1201,2:0,3:0");
}

TEST_F(SubscribersForm, AFailedCardChangeOrReleaseKeepsTheFormsPostedEdits) {
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    TIBTransaction lock(other, kTpbReadCommitted);
    Run(0, 1200, [&](TfmAbonat& f) {
        GoTo(f, 1);
        f.eName->setFocus();
        f.eName->selectAll();
        TypeText(f.eName, "Renamed");
        f.navAbonati->BtnClick(nbPost);
        // Another operator holds a lock on the subscriber's card.
        lock.StartTransaction();
        other.ExecuteImmediate(lock, "UPDATE Cards SET CardNum = 'P-1b' WHERE CardID = 1");
        WhenModal<TfmCardChange>([](TfmCardChange& c) { c.btnOK->click(); });
        f.btnChangeCard->click();
        EXPECT_NE(LastText().find("update conflicts with concurrent update"), std::string::npos)
            << LastText();
        EXPECT_EQ(f.lCard->text(), "1");
        boxes.QueueAnswer(IDYES);
        f.btnReleaseCard->click();
        EXPECT_NE(LastText().find("update conflicts with concurrent update"), std::string::npos)
            << LastText();
        EXPECT_EQ(f.lCard->text(), "1");
        lock.Rollback();
        f.btnOK->click();
    });
    EXPECT_EQ(Members(), "0=Holder,1=Renamed,3=Three");
    EXPECT_EQ(Holders(), "1:1201,2:0,3:0");
}

TEST_F(SubscribersForm, ACardTakenWhileTheChooserWasOpenIsRefused) {
    Run(0, 1200, [&](TfmAbonat& f) {
        GoTo(f, 1);
        WhenModal<TfmCardChange>([&](TfmCardChange& c) {
            c.qrCards.Locate("CardID", "2", 0);
            Exec(
                "UPDATE Cards SET AccID = 12, AccMemID = 3 WHERE CardID = 2"); // another operator's
            c.btnOK->click();
        });
        f.btnChangeCard->click();
        EXPECT_EQ(LastText(), "Картата е заета");
        EXPECT_EQ(f.lCard->text(), "1");
        f.btnOK->click();
    });
    EXPECT_EQ(Holders(), "1:1201,2:1203,3:0");
}

TEST_F(SubscribersForm, APhotoIsLoadedIntoTheSubscriberAndTheCurrentOneIsReturned) {
    TTempDir dir;
    QImage picture(150, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const std::string file = dir.File("photo.bmp");
    ASSERT_TRUE(picture.save(QString::fromStdString(file)));
    bool accepted = false;
    const std::int64_t result = Run(
        0, 1200,
        [&](TfmAbonat& f) {
            GoTo(f, 3);
            f.LoadPhotoFile(file);
            EXPECT_EQ(f.dsetSAbon.State(), TDataSetState::dsEdit);
            EXPECT_TRUE(f.AbonImage->PhotoPresent());
            EXPECT_TRUE(f.AbonImage->Stretch());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return, Qt::ControlModifier);
        },
        &accepted);
    EXPECT_TRUE(accepted);
    EXPECT_EQ(result, 1203);
    EXPECT_NE(Value("SELECT OCTET_LENGTH(AbonImage) FROM Members WHERE PersonID = 1203"), "<null>");
}

} // namespace

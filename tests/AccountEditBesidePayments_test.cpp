// backoffice's account forms beside the card service, on the real server:
// while an operator edits an account, its subscribers or the cards, the
// account's card pays at the registers on what is committed, and the
// operator's OK or Cancel then decides what the next payment meets, without
// taking back what the payments did.
#include "backoffice/registers/Abonat.h"
#include "backoffice/registers/CardChange.h"
#include "backoffice/registers/EditSmetka.h"
#include "backoffice/registers/ListCard.h"
#include "backoffice/registers/RegistersFixture.h"
#include "common/MerovoMsg.h"
#include "tests/support/Keys.h"
#include "zizediziv/CardAuth.h"
#include "zizediziv/testing/CardData.h"

#include <QApplication>
#include <QPushButton>
#include <QToolButton>

#include <memory>

namespace {

class AccountEditBesidePayments : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        SetFormatSettings();
        SharedTestDatabase().Connect(service);
        auth = std::make_unique<TCardAuthorizer>(
            service, [this](std::uint8_t, std::uint8_t, int, const std::string& buff) {
                answer = buff;
                return true;
            });
        auth->DatabaseReady();
        AddTestAccount(db, account);
    }
    void TearDown() override {
        auth->BeforeDisconnect();
        auth.reset();
    }

    // A payment at ECR 1: "granted", or the refusal's text.
    std::string Pay(const std::string& amount) { return Pay(account.CardNum, amount); }
    std::string Pay(const std::string& cardNum, const std::string& amount) {
        return PayAtEcr1(*auth, cardNum, amount, ++docSrvID, answer);
    }

    TIBDatabase service;
    std::unique_ptr<TCardAuthorizer> auth;
    TTestAccount account;
    std::string answer;
    int docSrvID = 0;
};

TEST_F(AccountEditBesidePayments, TheCardPaysWhileItsAccountIsEditedWithItsSubscribersShown) {
    std::vector<std::string> results;
    OnForm<TfmEditSmetka>([&](TfmEditSmetka& f) {
        f.eLimDay->setFocus();
        f.eLimDay->selectAll();
        TypeText(f.eLimDay, "60.00");
        WhenModal<TfmAbonat>([&](TfmAbonat& subscribers) {
            for (int k = 0; k < 3; ++k)
                results.push_back(Pay("5.00"));
            subscribers.btnOK->click();
        });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
        results.push_back(Pay("5.00")); // back in the account's form, the change still pending
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible()) << LastText();
    });
    TfmEditSmetka::Execute(db, account.AccID);
    EXPECT_EQ(results, std::vector<std::string>(4, "granted"));
    EXPECT_EQ(AccountMoney(db, account.AccID, "Saldo"), Currency::FromUnits(80));
    EXPECT_EQ(AccountMoney(db, account.AccID, "LimDay"), Currency::FromUnits(60));
    EXPECT_TRUE(Texts().empty()) << LastText();
}

// The operator's two ends of a form with posted changes.
struct TOwnerEnd {
    const char* name;
    bool ok;
};
const TOwnerEnd kOwnerEnds[] = {{"OK", true}, {"Cancel", false}};

const char* const kNotFound = ".;ACCOUNT;NOT FOUND;;;";

// The holder renamed and given a free card, both posted in the open form:
// the account's card pays on what is committed; OK then moves the card, and
// Cancel (after its question) leaves the holder as the payments knew him.
TEST_F(AccountEditBesidePayments,
       TheCardPaysWhileItsHoldersPostedChangesWaitForTheSubscribersFormsEnd) {
    const int freeCard = account.CardID + 1;
    const std::string freeNum = account.CardNum + "F";
    for (const TOwnerEnd& end : kOwnerEnds) {
        SCOPED_TRACE(end.name);
        Exec("DELETE FROM Cards WHERE CardID = " + std::to_string(freeCard));
        Exec("UPDATE Cards SET AccID = " + std::to_string(account.AccID) +
             ", AccMemID = 0 WHERE CardID = " + std::to_string(account.CardID));
        Exec("UPDATE Members SET Name = 'Holder' WHERE AccID = " + std::to_string(account.AccID));
        Card(freeCard, freeNum);
        const Currency before = AccountMoney(db, account.AccID, "Saldo");
        std::vector<std::string> meanwhile;
        OnForm<TfmAbonat>([&](TfmAbonat& f) {
            f.eName->setFocus();
            f.eName->selectAll();
            TypeText(f.eName, "Renamed");
            f.navAbonati->BtnClick(nbPost);
            WhenModal<TfmCardChange>([&](TfmCardChange& c) {
                c.qrCards.Locate("CardID", std::to_string(freeCard), 0);
                c.btnOK->click();
            });
            f.btnChangeCard->click();
            ASSERT_EQ(f.lCard->text(), QString::number(freeCard));
            for (int k = 0; k < 2; ++k)
                meanwhile.push_back(Pay("5.00"));
            meanwhile.push_back(Pay(freeNum, "5.00"));
            (end.ok ? f.btnOK : f.btnCancel)->click();
        });
        TfmAbonat::Execute(db, 0, account.PersonID);
        EXPECT_EQ(meanwhile, (std::vector<std::string>{"granted", "granted", kNotFound}));
        EXPECT_EQ(AccountMoney(db, account.AccID, "Saldo"), before - Currency::FromUnits(10));
        EXPECT_EQ(Pay("1.00"), end.ok ? kNotFound : "granted");
        EXPECT_EQ(Pay(freeNum, "1.00"), end.ok ? "granted" : kNotFound);
        EXPECT_EQ(Value("SELECT Name FROM Members WHERE AccID = " + std::to_string(account.AccID)),
                  end.ok ? "Renamed" : "Holder");
    }
    EXPECT_EQ(LastText(), "Направените промени ще бъдат загубени!");
}

// The account's card blocked in the open cards register: the block is the
// register's until OK, so the card pays meanwhile; OK blocks it at every
// register, Cancel (after its question) leaves it usable.
TEST_F(AccountEditBesidePayments, TheCardPaysWhileItsPostedBlockWaitsForTheCardsRegistersEnd) {
    for (const TOwnerEnd& end : kOwnerEnds) {
        SCOPED_TRACE(end.name);
        Exec("UPDATE Cards SET Block = 0 WHERE CardID = " + std::to_string(account.CardID));
        std::vector<std::string> meanwhile;
        OnForm<TfmListCard>([&](TfmListCard& f) {
            ASSERT_TRUE(f.idsCards.Locate("CardID", std::to_string(account.CardID), 0));
            f.btnBlock->click(); // its question: OK
            ASSERT_EQ(f.idsCards.FieldByName("Block").AsInteger(), 101);
            for (int k = 0; k < 2; ++k)
                meanwhile.push_back(Pay("5.00"));
            (end.ok ? f.btnOK : f.btnCancel)->click();
        });
        TfmListCard::Execute(db);
        EXPECT_EQ(meanwhile, std::vector<std::string>(2, "granted"));
        EXPECT_EQ(Pay("1.00"), end.ok ? ".;FORBIDDEN;TRANSACTION;REASON:2;;" : "granted");
    }
    EXPECT_EQ(LastText(), "Направените промени ще бъдат загубени!");
}

} // namespace

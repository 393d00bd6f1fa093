// backoffice's account form beside the card service, on the real server:
// while an operator edits an account and looks at its subscribers, the
// account's card pays at the registers, and the operator's change is saved
// afterwards without taking back what the payments did.
#include "backoffice/registers/Abonat.h"
#include "backoffice/registers/EditSmetka.h"
#include "backoffice/registers/RegistersFixture.h"
#include "common/MerovoMsg.h"
#include "tests/support/Keys.h"
#include "zizediziv/CardAuth.h"
#include "zizediziv/testing/CardData.h"

#include <QApplication>
#include <QPushButton>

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
    std::string Pay(const std::string& amount) {
        return PayAtEcr1(*auth, account.CardNum, amount, ++docSrvID, answer);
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

} // namespace

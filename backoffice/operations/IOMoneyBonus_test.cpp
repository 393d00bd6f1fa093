// The cashier's window on the real server: one table of operations on one
// account, with what the operator answers, what the window says, the
// documents written and the accounts changed; then the states of the buttons.
#include "backoffice/operations/IOMoneyBonus.h"

#include "backoffice/BackOffice.h"
#include "backoffice/BoDBDefs.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "backoffice/operations/OperationsFixture.h"
#include "tests/support/Keys.h"
#include "tests/support/Render.h"
#include "tests/support/WaitFor.h"

#include <QLineEdit>
#include <QPushButton>

#include <memory>

namespace {

enum class TButton { In, Out, BonusAdd, BonusSub, Zero };

class MoneyBonusWindow : public OperationsTest {
protected:
    void OpenForm() {
        form = std::make_unique<TfmIOMoneyBonus>(db, nullptr);
        form->Transaction.StartTransaction();
        form->Open();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void TearDown() override { form.reset(); }

    // Types into the locator, as the operator does, and waits for its search.
    void Search(TDBLocator* locator, const char* text) {
        locator->setFocus();
        locator->clear();
        TypeText(locator, QString::fromUtf8(text));
        ASSERT_TRUE(WaitFor([&] { return !locator->SearchPending(); }));
    }

    QPushButton* ButtonOf(TButton b) const {
        switch (b) {
        case TButton::In:
            return form->btnIn;
        case TButton::Out:
            return form->btnOut;
        case TButton::BonusAdd:
            return form->btnBonusAdd;
        case TButton::BonusSub:
            return form->btnBonusSub;
        case TButton::Zero:
            return form->btnZero;
        }
        return nullptr;
    }
    QLineEdit* AmountOf(TButton b) const {
        switch (b) {
        case TButton::In:
            return form->eIn;
        case TButton::Out:
            return form->eOut;
        case TButton::BonusAdd:
            return form->eBonusAdd;
        case TButton::BonusSub:
            return form->eBonusSub;
        case TButton::Zero:
            return nullptr;
        }
        return nullptr;
    }

    // The operator deposits on account 101 and answers Yes to both questions.
    void DepositOnAccount101WithReceipt(const char* amount) {
        OpenForm();
        Search(form->dblAccId, "101");
        form->eIn->setText(amount);
        boxes.QueueAnswer(IDYES);
        boxes.QueueAnswer(IDYES);
        form->btnIn->click();
    }

    std::unique_ptr<TfmIOMoneyBonus> form;
};

const char* const kIn = "Потвърдете ВНАСЯНЕ на сумата %s \r по сметка номер 101\rТитуляр: Титуляр 101";
const char* const kReceipt = "Желаете ли разписка?";

std::string With(const char* pattern, const char* amount) {
    std::string text = pattern;
    text.replace(text.find("%s"), 2, amount);
    return text;
}

struct TCase {
    const char* Name;
    bool BySubscriber; // the search on the subscriber's number, else on the account's
    const char* Find;
    // What another connection does between the search and the click.
    std::function<void(OperationsTest&)> Meanwhile;
    TButton Button;
    const char* Amount; // typed into the button's box; nullptr keeps what the search put there
    std::vector<int> Answers;
    std::vector<std::string> Boxes;
    std::vector<std::string> Docs;               // "DocType:AccID:AccMemID:Suma"
    std::map<std::int64_t, std::string> Changed; // "Saldo/Bonus/Block"; "" for gone
    int Receipts;
};

} // namespace

TEST_F(MoneyBonusWindow, EachOperationMovesTheFoundAccountsMoneyOnceAndOnlyWhenItCan) {
    const char* const out = "Потвърдете ИЗТЕГЛЯНЕ на сумата %s \r от сметка номер 101\rТитуляр: Титуляр 101";
    const char* const bonusIn = "Потвърдете ВНАСЯНЕ на бонус %s \r по сметка номер 101\rТитуляр: Титуляр 101";
    const char* const bonusOut = "Потвърдете ИЗТЕГЛЯНЕ на бонус %s \r от сметка номер 101\rТитуляр: Титуляр 101";
    const auto pay4 = [](OperationsTest& t) { EXPECT_TRUE(t.PayNowait(101, "4.00")); };
    const TCase cases[] = {
        {"deposit by the subscriber's number",
         true,
         "10105",
         {},
         TButton::In,
         "12.50",
         {IDYES, IDNO},
         {With(kIn, "12.50"), kReceipt},
         {"10:101:5:-12.50"},
         {{101, "24.50/3.50/0"}},
         0},
        {"one rounding to cents for the question, balance and document",
         false,
         "101",
         {},
         TButton::In,
         "12.345",
         {IDYES, IDNO},
         {With(kIn, "12.35"), kReceipt},
         {"10:101:0:-12.35"},
         {{101, "24.35/3.50/0"}},
         0},
        {"a refused question writes nothing",
         false,
         "101",
         {},
         TButton::In,
         "5",
         {IDNO},
         {With(kIn, "5.00")},
         {},
         {},
         0},
        {"no amount", false, "101", {}, TButton::In, "0", {}, {"Некоректна сума!"}, {}, {}, 0},
        {"not an amount",
         false,
         "101",
         {},
         TButton::In,
         "5,00",
         {},
         {"Некоректна сума!"},
         {},
         {},
         0},
        {"withdrawal of all that is available, with the receipt",
         false,
         "101",
         {},
         TButton::Out,
         nullptr,
         {IDYES, IDYES},
         {With(out, "12.00"), kReceipt},
         {"11:101:0:12.00"},
         {{101, "0.00/3.50/0"}},
         1},
        {"one cent more than available",
         false,
         "101",
         {},
         TButton::Out,
         "12.01",
         {},
         {"Абонатът няма толкова пари!"},
         {},
         {},
         0},
        {"a card payment after the search leaves less than the box holds",
         false,
         "101",
         pay4,
         TButton::Out,
         nullptr,
         {IDYES},
         {With(out, "12.00"), "Абонатът няма толкова пари!"},
         {"1:101:-:4.00"},
         {{101, "8.00/3.50/0"}},
         0},
        {"bonus added",
         false,
         "101",
         {},
         TButton::BonusAdd,
         "2",
         {IDYES, IDNO},
         {With(bonusIn, "2.00"), kReceipt},
         {"72:101:0:2.00"},
         {{101, "12.00/5.50/0"}},
         0},
        {"all the bonus given",
         false,
         "101",
         {},
         TButton::BonusSub,
         nullptr,
         {IDYES, IDNO},
         {With(bonusOut, "3.50"), kReceipt},
         {"71:101:0:-3.50"},
         {{101, "12.00/0.00/0"}},
         0},
        {"more bonus than collected",
         false,
         "101",
         {},
         TButton::BonusSub,
         "3.51",
         {},
         {"Абонатът не е набрал такъв бонус!"},
         {},
         {},
         0},
        {"the account deleted after the search",
         false,
         "101",
         [](OperationsTest& t) {
             t.Exec("DELETE FROM Members WHERE AccID = 101");
             t.Exec("DELETE FROM Accounts WHERE AccID = 101");
         },
         TButton::In,
         "5",
         {IDYES},
         {With(kIn, "5.00"), "Ненамерена сметка!"},
         {},
         {{101, ""}},
         0},
        {"the account blocked after the search",
         false,
         "101",
         [](OperationsTest& t) { t.Exec("UPDATE Accounts SET Block = 4 WHERE AccID = 101"); },
         TButton::In,
         "5",
         {IDYES},
         {With(kIn, "5.00"), "Сметката е блокирана! Операцията не е извършена."},
         {},
         {{101, "12.00/3.50/4"}},
         0},
        {"an account without subscribers",
         false,
         "401",
         {},
         TButton::In,
         "5",
         {},
         {"Сметката няма абонати! Операцията не може да бъде извършена."},
         {},
         {},
         0},
        {"zeroing money and bonus, both receipts",
         false,
         "101",
         {},
         TButton::Zero,
         nullptr,
         {IDYES, IDYES, IDYES, IDYES},
         {"Нулиране сметка\r\n" + With(out, "12.00"),
          "Нулиране сметка - бонус\r\n" + With(bonusOut, "3.50"),
          "Желаете ли разписка за паричните транзакции?", "Желаете ли разписка за бонуси?"},
         {"41:101:-:12.00", "81:101:-:-3.50"},
         {{101, "0.00/0.00/3"}},
         2},
        {"zeroing a debt asks for a deposit",
         false,
         "201",
         [](OperationsTest& t) { EXPECT_TRUE(t.PayNowait(201, "13.00")); },
         TButton::Zero,
         nullptr,
         {IDYES, IDNO},
         {"Нулиране сметка\r\nПотвърдете ВНАСЯНЕ на сумата 3.00 \r по сметка номер 201\rТитуляр: Титуляр 201",
          "Желаете ли разписка за паричните транзакции?"},
         {"1:201:-:13.00", "41:201:-:-3.00"},
         {{201, "0.00/0.00/3"}},
         0},
        {"zeroing: the bonus refused after the money accepted",
         false,
         "101",
         {},
         TButton::Zero,
         nullptr,
         {IDYES, IDNO},
         {"Нулиране сметка\r\n" + With(out, "12.00"),
          "Нулиране сметка - бонус\r\n" + With(bonusOut, "3.50")},
         {},
         {},
         0},
        {"zeroing an account with nothing to clear",
         false,
         "401",
         {},
         TButton::Zero,
         nullptr,
         {},
         {},
         {},
         {},
         0},
        {"zeroing an account blocked after the search",
         false,
         "101",
         [](OperationsTest& t) { t.Exec("UPDATE Accounts SET Block = 4 WHERE AccID = 101"); },
         TButton::Zero,
         nullptr,
         {IDYES, IDYES},
         {"Нулиране сметка\r\n" + With(out, "12.00"),
          "Нулиране сметка - бонус\r\n" + With(bonusOut, "3.50"),
          "Сметката е блокирана! Операцията не е извършена."},
         {},
         {{101, "12.00/3.50/4"}},
         0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Refill();
        OpenForm();
        Search(c.BySubscriber ? form->dblPersonID : form->dblAccId, c.Find);
        ASSERT_TRUE(form->Found()) << "the search found nothing";
        if (c.Meanwhile) c.Meanwhile(*this);
        if (c.Amount) AmountOf(c.Button)->setText(QString::fromUtf8(c.Amount));
        for (int answer : c.Answers)
            boxes.QueueAnswer(answer);
        ButtonOf(c.Button)->click();
        EXPECT_EQ(Texts(), c.Boxes);
        EXPECT_EQ(NewDocs(), c.Docs);
        EXPECT_EQ(Changed(), c.Changed);
        EXPECT_EQ(receipts.Titles.size(), static_cast<std::size_t>(c.Receipts));
        if (c.Changed.count(101) == 0 || !c.Changed.at(101).empty()) ExpectDocumentsMatchBalances();
        // After an operation the window starts over for the next account;
        // after a refused check it keeps the account for a corrected amount.
        if (!c.Docs.empty()) {
            EXPECT_FALSE(form->Found());
            EXPECT_TRUE(form->dblAccId->text().isEmpty());
        }
        form.reset();
    }
}

TEST_F(MoneyBonusWindow, AnEditAfterTheSearchTakesTheOperationsAway) {
    OpenForm();
    // The box now names another account; the money must not go to either.
    Search(form->dblAccId, "101");
    ASSERT_TRUE(form->btnIn->isEnabled());
    form->eIn->setText("5");
    form->dblAccId->selectAll();
    TypeText(form->dblAccId, "201");
    EXPECT_FALSE(form->btnIn->isEnabled());
    EXPECT_FALSE(form->btnZero->isEnabled());
    form->btnIn->click();
    form->InClick(); // even when called directly
    // SQL typed into the box is only text to search for.
    Search(form->dblAccId, "101 OR 1=1");
    EXPECT_FALSE(form->Found());
    EXPECT_FALSE(form->btnIn->isEnabled());
    form->InClick();
    form->ZeroClick();
    EXPECT_EQ(Texts(), std::vector<std::string>{"Невалидна сметка!"});
    EXPECT_TRUE(NewDocs().empty());
    EXPECT_TRUE(Changed().empty());
}

TEST_F(MoneyBonusWindow, EveryLocatorFindsTheAccountAndTheOthersShowWhomItFound) {
    Exec("INSERT INTO Cards (CardID, CardNum, AccID, AccMemID, PersonID) VALUES (77, 'P-77', 101, 5, 10105)");
    OpenForm();
    struct TRow {
        TDBLocator* TfmIOMoneyBonus::*Locator;
        const char* Typed;
        int AccMemId; // of the document; -1: whichever subscriber the search landed on
    } rows[] = {
        {&TfmIOMoneyBonus::dblAccId, "101", -1},
        {&TfmIOMoneyBonus::dblTitulName, "Титуляр 101", -1},
        {&TfmIOMoneyBonus::dblPersonID, "10105", 5},
        {&TfmIOMoneyBonus::dblMemberName, "Абонат 101", 5},
        {&TfmIOMoneyBonus::dblCardId, "77", 5},
        {&TfmIOMoneyBonus::dblCardNum, "P-77", 5},
    };
    for (const TRow& r : rows) {
        TDBLocator* used = form.get()->*r.Locator;
        SCOPED_TRACE(used->DataField);
        boxes.Boxes.clear();
        Search(used, r.Typed);
        ASSERT_TRUE(form->Found());
        EXPECT_EQ(form->Found()->AccID, 101);
        // Every box shows the found record's own value, the account's whole.
        for (TDBLocator* l : {form->dblAccId, form->dblTitulName, form->dblPersonID, form->dblMemberName,
                              form->dblCardId, form->dblCardNum})
            EXPECT_EQ(FromQString(l->text()), form->ibqAccs.FieldByName(l->DataField).AsString())
                << l->DataField;
        EXPECT_EQ(form->dblTitulName->text(), QString::fromUtf8("Титуляр 101"));
        const std::string person = form->dblPersonID->text().toStdString();
        ASSERT_FALSE(person.empty());
        const int accMemId = static_cast<int>(std::stoll(person) % 100);
        if (r.AccMemId >= 0) {
            EXPECT_EQ(accMemId, r.AccMemId);
        }
        // The deposit names the holder and goes to the subscriber shown.
        const std::size_t before = NewDocs().size();
        form->eIn->setText("1.00");
        boxes.QueueAnswer(IDYES);
        boxes.QueueAnswer(IDNO);
        form->btnIn->click();
        ASSERT_FALSE(Texts().empty());
        EXPECT_EQ(Texts().front(), With(kIn, "1.00"));
        const std::vector<std::string> docs = NewDocs();
        ASSERT_EQ(docs.size(), before + 1);
        EXPECT_EQ(docs.back(), "10:101:" + std::to_string(accMemId) + ":-1.00");
    }
}

TEST_F(MoneyBonusWindow, ALostConnectionIsSaidOnceAndTheTypedAmountStays) {
    SetErrorWording(BackOfficeErrorWording);
    OpenForm();
    Search(form->dblAccId, "101");
    form->eIn->setText("12.50");
    boxes.QueueAnswer(IDYES);
    CutAttachment(db);
    form->btnIn->click();
    ASSERT_EQ(Texts().size(), 2u);
    EXPECT_EQ(Texts()[0], With(kIn, "12.50"));
    EXPECT_EQ(Texts()[1], "Връзката с базата данни е прекъсната!\r\n"
                          "Затворете прозореца; следващата операция от главния прозорец ще се свърже отново.");
    EXPECT_EQ(form->eIn->text(), "12.50");
    EXPECT_TRUE(NewDocs().empty());
    // Closing the window says nothing more.
    boxes.Boxes.clear();
    form->accept();
    backoffice::EndTransaction(form->Transaction);
    EXPECT_TRUE(Texts().empty());
    SetErrorWording(nullptr);
}

TEST_F(MoneyBonusWindow, ABlockedAccountIsFoundWithItsReceiptsOnly) {
    OpenForm();
    Search(form->dblAccId, "102");
    ASSERT_TRUE(form->Found());
    for (QPushButton* b :
         {form->btnIn, form->btnOut, form->btnBonusAdd, form->btnBonusSub, form->btnZero})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    EXPECT_TRUE(form->btnMoneyReport->isEnabled());
    EXPECT_TRUE(form->btnBonusReport->isEnabled());
    EXPECT_EQ(form->eOut->text(),
              "7.00"); // what is available, for a withdrawal once it is active again
    RenderToPng(*form, "BackofficeMoneyBonusBlocked");
    form->btnMoneyReport->click();
    form->btnBonusReport->click();
    EXPECT_EQ(receipts.Titles.size(), 2u);
    // Nothing found: nothing but Close.
    Search(form->dblAccId, "7");
    EXPECT_FALSE(form->btnMoneyReport->isEnabled());
    EXPECT_TRUE(form->btnClose->isEnabled());
    EXPECT_TRUE(form->eOut->text().isEmpty());
}

TEST_F(MoneyBonusWindow, TheReceiptShowsTheDepositJustMade) {
    DepositOnAccount101WithReceipt("12.50");
    ASSERT_EQ(receipts.Titles.size(), 1u);
    using reports::TBandKind;
    EXPECT_EQ(receipts.Last.Value(TBandKind::GroupFooter, "101", "SVneseni"), QString("12.50"));
    EXPECT_EQ(receipts.Last.Value(TBandKind::GroupFooter, "101", "SaldoEnd"), QString("24.50"));
}

TEST_F(MoneyBonusWindow, AReceiptThatFailsAfterTheOperationIsShownAndTheWindowGoesOn) {
    receipts.FailWith = "the receipt failed";
    DepositOnAccount101WithReceipt("12.50");
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{With(kIn, "12.50"), kReceipt, "the receipt failed"}));
    // The deposit stays; the window starts over for the next account.
    EXPECT_EQ(NewDocs(), std::vector<std::string>{"10:101:0:-12.50"});
    EXPECT_FALSE(form->Found());
    EXPECT_TRUE(form->isVisible());
    // The report buttons say it the same way.
    Search(form->dblAccId, "101");
    boxes.Boxes.clear();
    form->btnMoneyReport->click();
    EXPECT_EQ(Texts(), std::vector<std::string>{"the receipt failed"});
}

const char* const kOutOf101 = "Потвърдете ИЗТЕГЛЯНЕ на сумата %s \r от сметка номер 101\rТитуляр: Титуляр 101";
const char* const kBonusOutOf101 = "Потвърдете ИЗТЕГЛЯНЕ на бонус %s \r от сметка номер 101\rТитуляр: Титуляр 101";
const char* const kConflict =
    "Сметки от операцията се променят в момента от друга операция.\r\nНищо не е променено. Опитайте отново?";

// A card payment of 4.00 is committed while the operator reads the zeroing's
// questions: the zeroing pays out nothing of what was confirmed, says so
// with the amounts the account holds now, and asks again.
TEST_F(MoneyBonusWindow, AZeroingConfirmedBeforeAPaymentChangesNothingAndAsksAgain) {
    struct Case {
        const char* name;
        std::vector<int> answers; // after the first two Yes and the warning's OK
        std::vector<std::string> then;
        std::vector<std::string> docs;
        std::string account;
    };
    const std::string warning = "Сметката се промени след потвърждението! Нищо не е записано.\r\nСалдо: 8.00, бонус: 3.50";
    const Case cases[] = {
        {"confirmed again",
         {IDYES, IDYES, IDNO, IDNO},
         {"Нулиране сметка\r\n" + With(kOutOf101, "8.00"), "Нулиране сметка - бонус\r\n" + With(kBonusOutOf101, "3.50"),
          "Желаете ли разписка за паричните транзакции?", "Желаете ли разписка за бонуси?"},
         {"1:101:-:4.00", "41:101:-:8.00", "81:101:-:-3.50"},
         "0.00/0.00/3"},
        {"refused the second time",
         {IDNO},
         {"Нулиране сметка\r\n" + With(kOutOf101, "8.00")},
         {"1:101:-:4.00"},
         "8.00/3.50/0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refill();
        OpenForm();
        Search(form->dblAccId, "101");
        bool paid = false;
        boxes.WhileShown = [&](const TMessageBoxRequest& box) {
            if (!paid && box.Text.rfind("Нулиране сметка - бонус", 0) == 0) paid = PayNowait(101, "4.00");
        };
        for (int answer : {IDYES, IDYES, IDOK})
            boxes.QueueAnswer(answer);
        for (int answer : c.answers)
            boxes.QueueAnswer(answer);
        form->btnZero->click();
        boxes.WhileShown = nullptr;
        std::vector<std::string> expected{"Нулиране сметка\r\n" + With(kOutOf101, "12.00"),
                                          "Нулиране сметка - бонус\r\n" + With(kBonusOutOf101, "3.50"), warning};
        expected.insert(expected.end(), c.then.begin(), c.then.end());
        EXPECT_EQ(Texts(), expected);
        // Both zeroing questions pay out or take in for good: No is their default.
        for (std::size_t i : {0u, 1u})
            EXPECT_TRUE(boxes.Boxes.at(i).Flags & MB_DEFBUTTON2) << boxes.Boxes.at(i).Text;
        EXPECT_EQ(NewDocs(), c.docs);
        EXPECT_EQ(Changed(), (std::map<std::int64_t, std::string>{{101, c.account}}));
        ExpectDocumentsMatchBalances();
        form.reset();
    }
}

// A card payment that waits for its register holds the account: the
// operation meets it at once, posts nothing and says so in the operator's
// words, and the operator may repeat it; the payment meanwhile committed or
// rolled back.
TEST_F(MoneyBonusWindow, AnOperationThatMeetsAPaymentHoldingTheAccountPostsNothingAndMayBeRepeated) {
    struct Case {
        const char* name;
        TButton button;
        const char* amount;
        bool commitPayment;           // at the conflict's box; else it rolls back
        std::vector<int> answers;     // after the question's Yes
        std::vector<std::string> boxes;
        std::vector<std::string> docs;
        std::string account;
    };
    const Case cases[] = {
        {"a deposit repeated after the payment was rolled back",
         TButton::In,
         "5",
         false,
         {IDRETRY, IDNO},
         {With(kIn, "5.00"), kConflict, kReceipt},
         {"10:101:0:-5.00"},
         "17.00/3.50/0"},
        {"a withdrawal given up",
         TButton::Out,
         "2",
         true,
         {IDCANCEL},
         {With(kOutOf101, "2.00"), kConflict},
         {"1:101:-:4.00"},
         "8.00/3.50/0"},
        {"a zeroing repeated after the payment was committed: asked again with what is left",
         TButton::Zero,
         nullptr,
         true,
         {IDYES, IDRETRY, IDOK, IDYES, IDYES, IDNO, IDNO},
         {"Нулиране сметка\r\n" + With(kOutOf101, "12.00"), "Нулиране сметка - бонус\r\n" + With(kBonusOutOf101, "3.50"),
          kConflict, "Сметката се промени след потвърждението! Нищо не е записано.\r\nСалдо: 8.00, бонус: 3.50",
          "Нулиране сметка\r\n" + With(kOutOf101, "8.00"), "Нулиране сметка - бонус\r\n" + With(kBonusOutOf101, "3.50"),
          "Желаете ли разписка за паричните транзакции?", "Желаете ли разписка за бонуси?"},
         {"1:101:-:4.00", "41:101:-:8.00", "81:101:-:-3.50"},
         "0.00/0.00/3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Refill();
        OpenForm();
        Search(form->dblAccId, "101");
        // The card service's payment, answered and waiting for its register's result.
        TIBTransaction payment(other, kTpbReadCommittedNoRecVersion);
        payment.StartTransaction();
        ExecuteIn(payment, "UPDATE Accounts SET Saldo = Saldo - 4.00 WHERE AccID = 101");
        ExecuteIn(payment, "INSERT INTO DocCard (TransID, DocType, AccID, Suma) VALUES (Gen_ID(tb_Doc_Id, 1), 1, 101, 4.00)");
        boxes.WhileShown = [&](const TMessageBoxRequest& box) {
            if (box.Text != kConflict || !payment.InTransaction()) return;
            if (c.commitPayment)
                payment.Commit();
            else
                payment.Rollback();
        };
        if (c.amount) AmountOf(c.button)->setText(c.amount);
        boxes.QueueAnswer(IDYES);
        for (int answer : c.answers)
            boxes.QueueAnswer(answer);
        ButtonOf(c.button)->click();
        boxes.WhileShown = nullptr;
        EXPECT_EQ(Texts(), c.boxes);
        EXPECT_FALSE(payment.InTransaction());
        EXPECT_EQ(NewDocs(), c.docs);
        EXPECT_EQ(Changed(), (std::map<std::int64_t, std::string>{{101, c.account}}));
        ExpectDocumentsMatchBalances();
        form.reset();
    }
}

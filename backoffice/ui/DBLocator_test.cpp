// Record locators on accounts, offscreen, on a fake clock.
#include "backoffice/ui/DBLocator.h"

#include "common/ui/db/DBForm.h"
#include "platform/CodePage.h"
#include "tests/support/FakeClock.h"
#include "tests/support/Keys.h"
#include "tests/support/RecordingMessageBoxSink.h"

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A window with a number locator, a name locator on the same accounts, and
// an edit to take the focus away.
class Locator : public ::testing::Test {
protected:
    void SetUp() override {
        accounts.AddFieldDef("AccID", TIBFieldType::BigInt);
        accounts.AddFieldDef("Name", TIBFieldType::VarChar, 40);
        accounts.Open();
        const std::pair<int, const char*> rows[] = {{5, "Иван"}, {12, "Мария"}, {120, "Петър"}, {123, "Мартин"}};
        for (auto [id, name] : rows) {
            accounts.Append();
            accounts.FieldByName("AccID").SetAsInteger(id);
            accounts.FieldByName("Name").SetAsString(Ansi(name));
            accounts.Post();
        }
        accounts.First();
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        number = new TDBLocator(window.get(), clock);
        name = new TDBLocator(window.get(), clock);
        other = new QLineEdit(window.get());
        for (TDBLocator* l : {number, name}) layout->addWidget(l);
        layout->addWidget(other);
        number->DataField = "AccID";
        name->DataField = "Name";
        number->SetDataSet(&accounts);
        name->SetDataSet(&accounts);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        number->setFocus();
    }

    // The quiet time passes and the timer ticks.
    void Wait(int ms) {
        clock.AdvanceMs(ms);
        TDBLocator::TickAll();
    }

    TFakeClock clock;
    TRecordingMessageBoxSink boxes;
    TDataSet accounts;
    std::unique_ptr<QWidget> window;
    TDBLocator* number = nullptr;
    TDBLocator* name = nullptr;
    QLineEdit* other = nullptr;
};

TEST_F(Locator, TypingQuicklyRunsOneSearchForTheWholeText) {
    QSignalSpy found(number, &TDBLocator::RecFound), missed(number, &TDBLocator::RecNotFound);
    number->clear();
    QTest::keyClick(number, Qt::Key_1);
    Wait(300);
    QTest::keyClick(number, Qt::Key_2);
    Wait(300); // 300 ms since the last key: not yet
    EXPECT_EQ(found.count() + missed.count(), 0);
    Wait(200);
    EXPECT_EQ(found.count(), 1);
    EXPECT_EQ(missed.count(), 0);
    EXPECT_EQ(accounts.RecNo(), 2);
    EXPECT_EQ(number->text(), "12");
    EXPECT_EQ(name->text(), QString::fromUtf8("Мария"));
    Wait(1000);
    EXPECT_EQ(found.count(), 1); // nothing pending any more

    // A name, Cyrillic and in another case: the rest of it selected.
    name->setFocus();
    name->TimeOut = 100;
    name->clear();
    TypeText(name, QString::fromUtf8("мар"));
    Wait(100);
    EXPECT_EQ(name->text(), QString::fromUtf8("Мария"));
    EXPECT_EQ(name->selectedText(), QString::fromUtf8("ия"));
    EXPECT_EQ(number->text(), "12");
}

TEST_F(Locator, AMissClearsThePartnerAndTellsTheForm) {
    QSignalSpy missed(number, &TDBLocator::RecNotFound);
    EXPECT_EQ(name->text(), QString::fromUtf8("Иван"));
    number->selectAll();
    QTest::keyClick(number, Qt::Key_9);
    Wait(500);
    EXPECT_EQ(missed.count(), 1);
    EXPECT_EQ(name->text(), "");
    EXPECT_EQ(number->text(), "9");
    EXPECT_EQ(accounts.RecNo(), 1);
}

TEST_F(Locator, MovingTheDataSetShowsEachLocatorsField) {
    accounts.SetRecNo(3);
    EXPECT_EQ(number->text(), "120");
    EXPECT_EQ(name->text(), QString::fromUtf8("Петър"));
    accounts.Last();
    EXPECT_EQ(name->text(), QString::fromUtf8("Мартин"));
}

TEST_F(Locator, AnUnfocusedLocatorNeverSearches) {
    QSignalSpy found(name, &TDBLocator::RecFound), missed(name, &TDBLocator::RecNotFound);
    name->setFocus();
    name->selectAll();
    TypeText(name, QString::fromUtf8("П"));
    EXPECT_TRUE(name->SearchPending());
    other->setFocus();
    Wait(5000);
    EXPECT_EQ(found.count() + missed.count(), 0);
    EXPECT_EQ(accounts.RecNo(), 1);
    name->setFocus();
    Wait(500);
    EXPECT_EQ(found.count(), 1);
}

TEST_F(Locator, NeutralKeysChangeNothingOtherKeysCancelWithTheirNumber) {
    QSignalSpy found(number, &TDBLocator::RecFound);
    number->selectAll();
    QTest::keyClick(number, Qt::Key_1);
    for (Qt::Key key : {Qt::Key_Left, Qt::Key_Up, Qt::Key_Right, Qt::Key_Return}) {
        QTest::keyClick(number, key);
        EXPECT_TRUE(number->SearchPending()) << key;
    }
    EXPECT_TRUE(boxes.Boxes.empty());
    QTest::keyClick(number, Qt::Key_Down);
    EXPECT_FALSE(number->SearchPending());
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Other key:40");
    Wait(1000);
    EXPECT_EQ(found.count(), 0);
    QTest::keyClick(number, Qt::Key_Right); // a neutral key starts nothing either
    EXPECT_FALSE(number->SearchPending());

    struct Case {
        int vk;
        TDBLocator::TKeyKind kind;
    } keys[] = {{8, TDBLocator::TKeyKind::Typing},    {32, TDBLocator::TKeyKind::Typing},
                {46, TDBLocator::TKeyKind::Typing},   {65, TDBLocator::TKeyKind::Typing},
                {96, TDBLocator::TKeyKind::Typing},   {122, TDBLocator::TKeyKind::Typing},
                {186, TDBLocator::TKeyKind::Typing},  {13, TDBLocator::TKeyKind::Neutral},
                {27, TDBLocator::TKeyKind::Neutral},  {39, TDBLocator::TKeyKind::Neutral},
                {123, TDBLocator::TKeyKind::Neutral}, {145, TDBLocator::TKeyKind::Neutral},
                {40, TDBLocator::TKeyKind::Other},    {45, TDBLocator::TKeyKind::Other},
                {9, TDBLocator::TKeyKind::Other},     {124, TDBLocator::TKeyKind::Other}};
    for (const Case& c : keys) EXPECT_EQ(TDBLocator::ClassifyKey(c.vk), c.kind) << c.vk;
    QKeyEvent keypad(QEvent::KeyPress, Qt::Key_7, Qt::KeypadModifier, "7");
    EXPECT_EQ(TDBLocator::VirtualKey(keypad), 103);
    QKeyEvent cyrillic(QEvent::KeyPress, 0x416, Qt::NoModifier, QString::fromUtf8("ж"));
    EXPECT_EQ(TDBLocator::ClassifyKey(TDBLocator::VirtualKey(cyrillic)), TDBLocator::TKeyKind::Typing);
}

// A form that acts on Insert itself, as the registers do.
class TInsertForm : public TDBForm {
public:
    using TDBForm::TDBForm;
    int Inserts = 0;

protected:
    bool FormKeyDown(QKeyEvent* e) override {
        if (e->key() != Qt::Key_Insert) return TDBForm::FormKeyDown(e);
        ++Inserts;
        return true;
    }
};

TEST_F(Locator, KeysTheFormActsOnNeverReachIt) {
    TIBDatabase db;
    TInsertForm form(db);
    auto* locator = new TDBLocator(&form, clock);
    int seen = 0;
    locator->OnKeyDown = [&](TDBLocator&, QKeyEvent&) { ++seen; };
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    locator->setFocus();
    QTest::keyClick(locator, Qt::Key_Insert);
    EXPECT_EQ(form.Inserts, 1);
    EXPECT_EQ(seen, 0);
    EXPECT_TRUE(boxes.Boxes.empty()); // no "Other key:45"
    QTest::keyClick(locator, Qt::Key_A);
    EXPECT_EQ(seen, 1);
    form.hide();
}

TEST(LocatorTimer, OneTimerRunsWhileAnyLocatorLives) {
    auto a = std::make_unique<TDBLocator>();
    auto b = std::make_unique<TDBLocator>();
    EXPECT_TRUE(TDBLocator::TimerRunning());
    a.reset();
    EXPECT_TRUE(TDBLocator::TimerRunning());
    b.reset();
    EXPECT_FALSE(TDBLocator::TimerRunning());
    TDBLocator c;
    EXPECT_TRUE(TDBLocator::TimerRunning());
}

} // namespace

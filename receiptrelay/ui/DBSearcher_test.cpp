#include "receiptrelay/ui/DBSearcher.h"

#include "common/ui/VirtualKey.h"

#include "common/QtText.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

TEST(DBSearcher, TheDropDownOpensWhereItFits) {
    const QRect monitor(0, 0, 1000, 800);
    struct {
        const char* what;
        QPoint edit;
        QSize window;
        QRect place;
    } rows[] = {
        {"under the edit", {100, 100}, {312, 150}, {100, 120, 312, 150}},
        {"near the bottom: above", {100, 700}, {312, 150}, {100, 550, 312, 150}},
        {"above, cut at the top", {100, 600}, {312, 700}, {100, 0, 312, 600}},
        {"more room under: cut there", {100, 300}, {312, 700}, {100, 320, 312, 480}},
        {"kept within the right side", {900, 100}, {312, 150}, {688, 120, 312, 150}},
        {"never wider than the monitor", {500, 100}, {1200, 150}, {0, 120, 1000, 150}},
    };
    for (const auto& row : rows)
        EXPECT_EQ(PlaceDropDown(row.edit, 20, row.window, monitor), row.place) << row.what;
    // A second monitor to the right.
    EXPECT_EQ(PlaceDropDown({1100, 700}, 20, {312, 150}, QRect(1000, 0, 1000, 800)), QRect(1100, 550, 312, 150));
}

TEST(DBSearcher, KeysByTheirVirtualKeyCodes) {
    struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        const char* text;
        int vk;
        TSearchKey kind;
    } rows[] = {
        {Qt::Key_A, Qt::NoModifier, "a", 65, TSearchKey::Search},
        {Qt::Key_7, Qt::NoModifier, "7", 55, TSearchKey::Search},
        {Qt::Key_7, Qt::KeypadModifier, "7", 103, TSearchKey::Search},
        {Qt::Key_Backspace, Qt::NoModifier, "", 8, TSearchKey::Search},
        {Qt::Key_Delete, Qt::NoModifier, "", 46, TSearchKey::Search},
        {Qt::Key_F1, Qt::NoModifier, "", 112, TSearchKey::Search},
        {0x0436, Qt::NoModifier, "ж", 65, TSearchKey::Search}, // a Cyrillic letter is a letter key
        {Qt::Key_Comma, Qt::NoModifier, ",", 188, TSearchKey::Search},
        {Qt::Key_Return, Qt::NoModifier, "\r", 13, TSearchKey::Enter},
        {Qt::Key_Shift, Qt::NoModifier, "", 16, TSearchKey::Ignored},
        {Qt::Key_Home, Qt::NoModifier, "", 36, TSearchKey::Ignored},
        {Qt::Key_F12, Qt::NoModifier, "", 123, TSearchKey::Ignored},
        {Qt::Key_Escape, Qt::NoModifier, "", 27, TSearchKey::Escape},
        {Qt::Key_Down, Qt::NoModifier, "", 40, TSearchKey::Down},
        {Qt::Key_VolumeUp, Qt::NoModifier, "", 175, TSearchKey::Other},
        {Qt::Key_Print, Qt::NoModifier, "", 44, TSearchKey::Other},
        {Qt::Key_Help, Qt::NoModifier, "", 0, TSearchKey::Other},
    };
    for (const auto& row : rows) {
        QKeyEvent e(QEvent::KeyPress, row.key, row.modifiers, QString::fromUtf8(row.text));
        EXPECT_EQ(VirtualKeyOf(e), row.vk) << row.key;
        EXPECT_EQ(ClassifySearchKey(VirtualKeyOf(e)), row.kind) << row.key;
    }
}

// The summary item field of the print mode dialog over its Nomen statement.
class SearchField : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        db_ = std::make_unique<TTestDatabase>();
        TIBDatabase conn;
        db_->Connect(conn);
        TIBTransaction t(conn, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL("INSERT INTO Nomen (PluCod, Ime) VALUES (:Plu, :Ime)");
        for (auto [plu, ime] : {std::pair{15, "Cola"}, {16, "Tea"}, {150, "Cocoa"}, {160, "Орехи"}}) {
            q.ParamByName("Plu").SetInteger(plu);
            q.ParamByName("Ime").SetString(Ansi(ime));
            q.ExecQuery();
        }
        t.Commit();
    }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override {
        db_->Connect(db);
        source = std::make_unique<TIBSearchSource>(
            transaction, "SELECT PluCod,\r\nCAST(UpCase(Ime) AS VARCHAR(22)) AS Ime\r\nFROM Nomen\r\n"
                         "WHERE sPluCod LIKE CAST(:PluCod AS VARCHAR(6))||'%'\r\n"
                         "OR UpCase(Ime) LIKE CAST(:Ime AS VARCHAR(4))||'%'\r\nORDER BY PluCod");
        auto* layout = new QVBoxLayout(&form);
        field = new TDBSearcher(&form);
        other = new QLineEdit(&form);
        layout->addWidget(field);
        layout->addWidget(other);
        field->DataSource = source.get();
        field->DataField = "Ime";
        field->SearchParams = {"PluCod", "Ime"};
        field->SearchFields = {"PluCod", "Ime"};
        field->SetColumns({{"PluCod", "PLUCOD"}, {"Ime", "IME"}});
        field->OnSetText = [this] { ++setTexts; };
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        field->setFocus();
        ASSERT_TRUE(WaitFor([this] { return field->hasFocus(); }));
    }

    // Types a text key by key, Cyrillic letters included.
    void Type(const char* keys) {
        for (QChar c : QString::fromUtf8(keys)) {
            for (QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                QKeyEvent e(type, c.toUpper().unicode(), Qt::NoModifier, QString(c));
                QApplication::sendEvent(field, &e);
            }
        }
    }
    // Types and waits for the search after the pause.
    void TypeAndWait(const char* keys) {
        field->HideDropDown();
        Type(keys);
        ASSERT_TRUE(WaitFor([this] { return field->DropDownVisible(); }, 3000));
    }
    std::string Text() const { return FromQString(field->text()); }
    std::string Selected() const { return FromQString(field->selectedText()); }

    static std::unique_ptr<TTestDatabase> db_;
    TIBDatabase db;
    TIBTransaction transaction{db, kTpbReadCommitted};
    std::unique_ptr<TIBSearchSource> source;
    QWidget form;
    TDBSearcher* field = nullptr;
    QLineEdit* other = nullptr;
    int setTexts = 0;
    TRecordingMessageBoxSink boxes;
};
std::unique_ptr<TTestDatabase> SearchField::db_;

TEST_F(SearchField, APauseAfterTypingSearchesOpensTheListAndCompletes) {
    EXPECT_TRUE(TSearcherList::Instance().TimerActive());
    TypeAndWait("co");
    EXPECT_EQ(Text(), "COLA"); // typed in upper case, completed from the first row
    EXPECT_EQ(Selected(), "LA");
    ASSERT_EQ(field->Grid()->rowCount(), 2);
    EXPECT_EQ(field->Grid()->item(1, 1)->text(), "COCOA");
    const QPoint under = field->mapToGlobal(QPoint(0, field->height()));
    EXPECT_EQ(field->DropDown()->geometry().topLeft(), under);
    EXPECT_EQ(field->DropDown()->size(), QSize(312, 150));

    // Codes are matched too; a Cyrillic name by its capitals.
    field->clear();
    TypeAndWait("16");
    EXPECT_EQ(field->Grid()->rowCount(), 2); // 16 and 160
    field->clear();
    TypeAndWait("ор");
    EXPECT_EQ(Text(), Ansi("ОРЕХИ"));
    EXPECT_EQ(setTexts, 0); // nothing taken over yet
}

TEST_F(SearchField, BackspaceSearchesWithoutCompletingAndDownOpensAtOnce) {
    TypeAndWait("co");
    QTest::keyClick(field, Qt::Key_Down); // the completion goes, the list comes without a pause
    EXPECT_EQ(Text(), "CO");
    EXPECT_TRUE(field->DropDownVisible());
    QTest::keyClick(field->Grid(), Qt::Key_Escape);
    EXPECT_FALSE(field->DropDownVisible());
    ASSERT_TRUE(WaitFor([this] { return field->hasFocus(); }));
    field->setText("COC");
    field->end(false);
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(WaitFor([this] { return field->DropDownVisible(); }, 3000));
    EXPECT_EQ(Text(), "CO");
    EXPECT_FALSE(field->hasSelectedText());
}

TEST_F(SearchField, EnterTakesOverTheRowChosenInTheList) {
    TypeAndWait("co");
    QTest::keyClick(field, Qt::Key_Down);
    field->Grid()->setFocus();
    field->Grid()->setCurrentCell(1, 0);
    QTest::keyClick(field->Grid(), Qt::Key_Return);
    EXPECT_EQ(Text(), "COCOA");
    EXPECT_EQ(setTexts, 1);
    EXPECT_FALSE(field->isModified());
    EXPECT_FALSE(field->DropDownVisible());
    EXPECT_EQ(source->CurrentValue("PluCod"), "150");

    // Enter in the edit on a typed code finds its row.
    field->clear();
    Type("16");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(Text(), "TEA");
    EXPECT_EQ(setTexts, 2);
}

TEST_F(SearchField, ATextTooLongForAParameterIsShortenedUntilItFits) {
    field->setText("COLAXYZ"); // :Ime takes four characters, :PluCod six
    field->setModified(true);
    field->ShowDropDown(true);
    ASSERT_TRUE(field->DropDownVisible());
    ASSERT_EQ(field->Grid()->rowCount(), 1);
    EXPECT_EQ(field->Grid()->item(0, 1)->text(), "COLA");
}

TEST_F(SearchField, LeavingWithATextOfNoRowClearsItWhenOnlyValidData) {
    field->OnlyValidData = true;
    Type("xq");
    other->setFocus();
    ASSERT_TRUE(WaitFor([this] { return field->text().isEmpty(); }));
    EXPECT_EQ(setTexts, 1);
    field->setFocus();
    Type("tea");
    other->setFocus();
    ASSERT_TRUE(WaitFor([this] { return setTexts == 2; }));
    EXPECT_EQ(Text(), "TEA");
    EXPECT_FALSE(field->isModified());
}

TEST_F(SearchField, AnUnlistedKeyIsNamed) {
    QTest::keyClick(field, Qt::Key_VolumeUp);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Other key:175");
}

} // namespace

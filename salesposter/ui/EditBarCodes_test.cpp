// The coded-barcode editors: the record editor's template check, key
// filter and new record; the table editor's inserts, changes and deletes on
// a real database with their refusals.
#include "salesposter/ui/EditBarCodes.h"

#include "salesposter/testing/SalesDb.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TestDatabase.h"

#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(EditBar, AWrongTemplateIsShownWithItsPlaceAndNotPosted) {
    TRecordingMessageBoxSink boxes;
    struct {
        const char* mask;
        const char* text;
        int cursor;
    } rows[] = {
        {"28IIIIIC", "Трябва да има \"W\"", 7},
        {"28WWWWC", "Трябва да има \"I\"", 6},
        {"28IIIIIWWW", "Трябва да има \"C\"", 9},
        {"28IIIIIWWWCX", "Излишни символи", 11},
        {"", "Трябва да има \"I\" или \"W\"", 0},
    };
    for (const auto& row : rows) {
        int posts = 0;
        TfmEditBar editor({1, row.mask, ""}, false, TfmEditBar::TField::BARFMT,
                          [&](const TBarFormatRow&, bool, bool&) { return ++posts, true; });
        editor.Save();
        ASSERT_FALSE(boxes.Boxes.empty()) << row.mask;
        EXPECT_EQ(boxes.Boxes.back().Text, row.text) << row.mask;
        EXPECT_EQ(editor.deBARFMT->cursorPosition(), row.cursor) << row.mask;
        EXPECT_EQ(posts, 0) << row.mask;
        EXPECT_NE(editor.result(), QDialog::Accepted) << row.mask;
    }
}

TEST(EditBar, TheTemplateEditTakesOnlyItsCharactersInUpperCase) {
    TfmEditBar editor({}, true, TfmEditBar::TField::BARFMT, [](const TBarFormatRow&, bool, bool&) { return true; });
    editor.show();
    QTest::keyClicks(editor.deBARFMT, "28iiXiii-wW.W.c");
    EXPECT_EQ(editor.deBARFMT->text().toStdString(), "28IIIIIWW.WC");
    QTest::keyClick(editor.deBARFMT, Qt::Key_Backspace);
    EXPECT_EQ(editor.deBARFMT->text().toStdString(), "28IIIIIWW.W");
}

TEST(EditBar, SaveAndNewPostTheRecordAndNewBeginsAnother) {
    std::vector<std::pair<TBarFormatRow, bool>> posted;
    TfmEditBar editor({5, "21IIIIIWWWWWC", "old"}, false, TfmEditBar::TField::ID,
                      [&](const TBarFormatRow& row, bool inserting, bool&) {
                          posted.emplace_back(row, inserting);
                          return true;
                      });
    EXPECT_EQ(editor.windowTitle().toStdString(), "Редактиране на формат");
    editor.deKOMENTAR->setText("new");
    editor.New();
    EXPECT_TRUE(editor.Inserting());
    EXPECT_EQ(editor.windowTitle().toStdString(), "Въвеждане на формат");
    EXPECT_TRUE(editor.deID->text().isEmpty());
    editor.deID->setText("6");
    editor.deBARFMT->setText("28IIIIIWW.WWWC");
    editor.Save();
    EXPECT_EQ(editor.result(), QDialog::Accepted);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].first, (TBarFormatRow{5, "21IIIIIWWWWWC", "new"}));
    EXPECT_FALSE(posted[0].second);
    EXPECT_EQ(posted[1].first, (TBarFormatRow{6, "28IIIIIWW.WWWC", ""}));
    EXPECT_TRUE(posted[1].second);

    // A refused post keeps the editor open, the ID edit focused when asked.
    TfmEditBar refused({7, "28IIIIIWW.WWWC", ""}, true, TfmEditBar::TField::KOMENTAR,
                       [](const TBarFormatRow&, bool, bool& focusId) { return !(focusId = true); });
    refused.show();
    refused.Save();
    EXPECT_NE(refused.result(), QDialog::Accepted);
    EXPECT_EQ(refused.focusWidget(), refused.deID);
}

class FMTBARs : public ::testing::Test {
protected:
    void SetUp() override {
        testDb.Connect(db);
        ExecSql(db, {"INSERT INTO FormatedBars (ID, BARFMT, KOMENTAR) VALUES (3, '28IIIIIWW.WWWC', 'scale')"});
        table.Open();
        editor = std::make_unique<TfmFMTBARs>(table);
    }
    void TearDown() override { table.Close(); }

    // The editor as the table editor opens it, posting the row once.
    void Edit(TBarFormatRow row, bool expectPosted = true) {
        editor->OpenEditor = [row, expectPosted](TBarFormatRow, bool inserting, TfmEditBar::TField,
                                                TfmEditBar::TPost post) {
            bool focusId = false;
            EXPECT_EQ(post(row, inserting, focusId), expectPosted);
            return true;
        };
    }

    TRecordingMessageBoxSink boxes;
    TTestDatabase testDb;
    TIBDatabase db;
    TFormatedBarsTable table{db};
    std::unique_ptr<TfmFMTBARs> editor;
};

TEST_F(FMTBARs, InsertsChangesAndDeletesAreCommittedAsTheyAreMade) {
    EXPECT_EQ(editor->dbgFmtBARs->rowCount(), 1);
    Edit({1, "2WW.WWWIIIIIC", "weight first"});
    editor->InsertRecord();
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM FormatedBars"), 2); // seen by another transaction
    ASSERT_EQ(editor->dbgFmtBARs->rowCount(), 2);
    EXPECT_EQ(editor->dbgFmtBARs->item(0, 1)->text().toStdString(), "2WW.WWWIIIIIC"); // in the order of the ID
    EXPECT_EQ(editor->dbgFmtBARs->currentRow(), 0);

    Edit({4, "2WW.WWWIIIIIC", "moved"});
    editor->EditRecord();
    EXPECT_EQ(table.Find(1), -1);
    EXPECT_EQ(table.Rows()[static_cast<std::size_t>(table.Find(4))].KOMENTAR, "moved");

    editor->dbgFmtBARs->selectRow(table.Find(4));
    boxes.QueueAnswer(IDNO);
    editor->DeleteRecord();
    EXPECT_EQ(boxes.Boxes.back().Text, "Изтриване на формат 4 ?");
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM FormatedBars"), 2);
    boxes.QueueAnswer(IDYES);
    editor->DeleteRecord();
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM FormatedBars"), 1);
}

TEST_F(FMTBARs, ARepeatedNumberIsRefusedAndNothingIsWritten) {
    Edit({3, "21IIIIIWWWWWC", "again"}, false);
    editor->InsertRecord();
    ASSERT_FALSE(boxes.Boxes.empty());
    EXPECT_EQ(boxes.Boxes.back().Text, "Номерът на формата се повтаря !\n\rМоля въведете друг номер !");
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM FormatedBars"), 1);
    // The transaction goes on working.
    Edit({8, "21IIIIIWWWWWC", ""});
    editor->InsertRecord();
    EXPECT_EQ(ScalarInt(db, "SELECT COUNT(*) FROM FormatedBars"), 2);
}

TEST(FMTBARsWithoutDatabase, SaysThatThereIsNoConnection) {
    TRecordingMessageBoxSink boxes;
    TIBDatabase db;
    TfmFMTBARs::Execute(db);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Няма връзка с InterBase server !");
}

} // namespace

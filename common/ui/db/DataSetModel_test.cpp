// The data-aware controls offscreen, on account types in a test database.
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/db/DBCtrls.h"
#include "common/ui/db/DBForm.h"
#include "common/ui/db/DBGrid.h"
#include "common/ui/db/DBNavigator.h"
#include "common/ui/db/DataSetModel.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/Keys.h"
#include "tests/support/Render.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WaitFor.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace {

// Account types 1, 2 and 3, and a dataset over them as the account types form has it.
class DataAware : public ::testing::Test {
protected:
    void SetUp() override {
        SharedTestDatabase().Connect(db);
        Exec("DELETE FROM AccTypes");
        Exec(Ansi("INSERT INTO AccTypes (TypeID, AccName, LA, DiscountType) VALUES (1, 'Служители', 0, 1)"));
        Exec(Ansi("INSERT INTO AccTypes (TypeID, AccName, LA, DiscountType) VALUES (2, 'Гости', NULL, 4)"));
        Exec(Ansi("INSERT INTO AccTypes (TypeID, AccName, LA, DiscountType) VALUES (3, 'Студенти', 1, NULL)"));
        ds.Name = "idsAccTypes";
        ds.SelectSQL = "SELECT TypeID, AccName, OverDraft, LA, DiscountType FROM AccTypes\nORDER BY TypeID";
        ds.InsertSQL = "INSERT INTO AccTypes (TypeID, AccName, OverDraft, LA, DiscountType) "
                       "VALUES (:TypeID, :AccName, :OverDraft, :LA, :DiscountType)";
        ds.ModifySQL = "UPDATE AccTypes SET TypeID = :TypeID, AccName = :AccName, OverDraft = :OverDraft, "
                       "LA = :LA, DiscountType = :DiscountType WHERE TypeID = :OLD_TypeID";
        ds.DeleteSQL = "DELETE FROM AccTypes WHERE TypeID = :OLD_TypeID";
        ds.RefreshSQL = "SELECT TypeID, AccName, OverDraft, LA, DiscountType FROM AccTypes WHERE TypeID = :TypeID";
        model.SetColumns({{"TypeID", "No", 40},
                          {"AccName", QString::fromUtf8("Име"), 120},
                          {"OverDraft", QString::fromUtf8("Кредит")},
                          {"LA", QString::fromUtf8("Оторизация"), 0, false,
                           {{QString::fromUtf8("няма"), 0}, {"PIN", 1}}},
                          {"DiscountType", QString::fromUtf8("Отстъпка вид"), 0, false,
                           {{QString::fromUtf8("няма отс."), 0}, {QString::fromUtf8("фиксирана"), 1},
                            {QString::fromUtf8("таблична"), 2}, {QString::fromUtf8("бонус"), 3}},
                           QColor(0, 200, 0)}});
        model.SetDataSet(&ds);
    }

    void Exec(const std::string& sql) { ExecuteCommitted(db, sql); }

    // The committed name of an account type.
    std::string StoredName(int typeId) {
        TIBTransaction t(db, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL("SELECT AccName FROM AccTypes WHERE TypeID = :T");
        q.ParamByName("T").SetInteger(typeId);
        q.ExecQuery();
        return q.Eof() ? "<none>" : Win1251ToUtf8(q.Fields(0).AsString());
    }

    QString Cell(int row, int column) { return model.data(model.index(row, column)).toString(); }

    TRecordingMessageBoxSink boxes;
    TIBDatabase db;
    TIBTransaction trn{db, kTpbReadCommitted};
    TIBDataSet ds{&trn};
    TDataSetModel model;
};

TEST_F(DataAware, AGridEditIsPostedWhenTheRowChanges) {
    ds.Open();
    TDBGrid grid;
    grid.SetModel(&model);
    grid.resize(500, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    EXPECT_EQ(grid.columnWidth(1), 120);
    EXPECT_EQ(grid.currentIndex().row(), 0);

    TypeIntoCell(grid, 1, 1, QString::fromUtf8("Гости VIP"));
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(StoredName(2), "Гости");
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toString(), "I");

    grid.setCurrentIndex(model.index(2, 1)); // another row: the edit is posted
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(ds.RecNo(), 3);
    trn.CommitRetaining();
    EXPECT_EQ(StoredName(2), "Гости VIP");

    // A refused post: its message shows, and the grid stays on the edited row.
    TypeIntoCell(grid, 2, 0, "1");
    grid.setCurrentIndex(model.index(0, 0));
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_NE(boxes.Boxes[0].Text.find("PRIMARY"), std::string::npos) << boxes.Boxes[0].Text;
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid.currentIndex().row() == 2; }, 5000));

    // Esc takes the edit back; a text that is no number never reaches the field.
    QTest::keyClick(&grid, Qt::Key_Escape);
    EXPECT_EQ(ds.State(), TDataSetState::dsBrowse);
    EXPECT_EQ(Cell(2, 0), "3");
    TypeIntoCell(grid, 2, 2, "abc");
    EXPECT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_TRUE(ds.FieldByName("OverDraft").IsNull() || ds.FieldByName("OverDraft").AsString() == "0.00");
}

TEST_F(DataAware, PickListsShowNamesForKnownValuesAndStoreTheirNumbers) {
    ds.Open();
    EXPECT_EQ(Cell(0, 3), QString::fromUtf8("няма"));
    EXPECT_EQ(Cell(1, 3), ""); // NULL
    EXPECT_EQ(Cell(2, 3), "PIN");
    EXPECT_EQ(Cell(0, 4), QString::fromUtf8("фиксирана"));
    EXPECT_EQ(Cell(1, 4), ""); // 4: no such name
    EXPECT_EQ(Cell(2, 4), "");

    TDBGrid grid;
    grid.SetModel(&model);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&grid));
    TypeIntoCell(grid, 1, 4, QString::fromUtf8("бонус"));
    EXPECT_EQ(ds.FieldByName("DiscountType").AsInteger(), 3);
    EXPECT_TRUE(ds.Post());
    EXPECT_TRUE(model.setData(model.index(1, 3), "PIN"));
    EXPECT_EQ(ds.FieldByName("LA").AsInteger(), 1);
    EXPECT_FALSE(model.setData(model.index(1, 3), "nobody")); // not a name: the value stays
    EXPECT_EQ(ds.FieldByName("LA").AsInteger(), 1);
    EXPECT_TRUE(ds.Post());
    trn.CommitRetaining();
    TIBDataSet check(&trn);
    check.SelectSQL = "SELECT LA, DiscountType FROM AccTypes WHERE TypeID = 2";
    check.Open();
    EXPECT_EQ(check.FieldByName("LA").AsInteger(), 1);
    EXPECT_EQ(check.FieldByName("DiscountType").AsInteger(), 3);
}

TEST_F(DataAware, TheModelReadsRowsWithoutMovingTheCurrentOne) {
    ds.Open();
    ds.FieldByName("OverDraft").DisplayFormat = "0.00;;;";
    ds.SetRecNo(2);
    int scrolls = 0;
    TDataLink counter(&ds);
    counter.OnScroll = [&] { ++scrolls; };
    EXPECT_EQ(Cell(0, 1), QString::fromUtf8("Служители"));
    EXPECT_EQ(Cell(2, 1), QString::fromUtf8("Студенти"));
    EXPECT_EQ(Cell(0, 2), ""); // zero shows nothing
    EXPECT_EQ(model.headerData(4, Qt::Horizontal).toString(), QString::fromUtf8("Отстъпка вид"));
    EXPECT_EQ(model.headerData(4, Qt::Horizontal, Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 200, 0));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
    EXPECT_EQ(ds.RecNo(), 2);
    EXPECT_EQ(scrolls, 0);

    model.OnCellStyle = [&](int row, int, TCellStyle& style) {
        if (ds.FieldByName("LA").ValueAt(row).AsInteger() == 1) style.Foreground = Qt::red;
    };
    EXPECT_EQ(model.data(model.index(2, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::ForegroundRole).isValid());

    TDBGrid grid;
    grid.SetModel(&model);
    QSignalSpy titles(&grid, &TDBGrid::TitleClick);
    grid.show();
    QTest::mouseClick(grid.horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(grid.horizontalHeader()->sectionViewportPosition(1) + 5, 5));
    ASSERT_EQ(titles.count(), 1);
    EXPECT_EQ(titles.at(0).at(0).toInt(), 1);

    // The view follows the dataset, and the dataset the view.
    ds.Last();
    EXPECT_EQ(grid.currentIndex().row(), 2);
    grid.setCurrentIndex(model.index(0, 1));
    EXPECT_EQ(ds.RecNo(), 1);

    // Rows added and removed reach the view as such.
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    ds.Append();
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.headerData(3, Qt::Vertical).toString(), "*");
    ds.Cancel();
    EXPECT_EQ(model.rowCount(), 3);
}

TEST_F(DataAware, FieldControlsWriteWhatIsTypedWhenTheyLoseTheFocus) {
    ds.Open();
    QWidget form;
    auto* layout = new QVBoxLayout(&form);
    auto* name = new TDBEdit(&form);
    auto* amount = new TDBEdit(&form);
    auto* label = new TDBText(&form);
    layout->addWidget(name);
    layout->addWidget(amount);
    layout->addWidget(label);
    name->SetDataSet(&ds);
    name->SetDataField("AccName");
    amount->SetDataSet(&ds);
    amount->SetDataField("OverDraft");
    label->SetDataSet(&ds);
    label->SetDataField("AccName");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    EXPECT_EQ(name->text(), QString::fromUtf8("Служители"));
    EXPECT_EQ(name->maxLength(), 40);

    name->setFocus();
    name->selectAll();
    TypeText(name, QString::fromUtf8("Персонал"));
    EXPECT_EQ(ds.State(), TDataSetState::dsEdit);
    EXPECT_EQ(ds.FieldByName("AccName").AsString(), Ansi("Служители")); // not yet
    amount->setFocus();
    EXPECT_EQ(ds.FieldByName("AccName").AsString(), Ansi("Персонал"));
    EXPECT_EQ(label->text(), QString::fromUtf8("Персонал"));

    // A text that is no amount: its message, the field unchanged, the focus kept.
    QTest::keyClicks(amount, "12x");
    name->setFocus();
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_NE(boxes.Boxes[0].Text.find("12x"), std::string::npos);
    EXPECT_TRUE(ds.FieldByName("OverDraft").IsNull() || ds.FieldByName("OverDraft").AsCurrency().IsZero());
    ASSERT_TRUE(QTest::qWaitFor([&] { return amount->hasFocus(); }, 5000));
    // Esc takes back what was typed; a post writes what is pending.
    QTest::keyClick(amount, Qt::Key_Escape);
    EXPECT_FALSE(amount->Pending());
    amount->selectAll();
    QTest::keyClicks(amount, "7.5");
    EXPECT_TRUE(ds.Post());
    EXPECT_EQ(ds.FieldByName("OverDraft").AsString(), "7.50");
    trn.CommitRetaining();
    EXPECT_EQ(StoredName(1), "Персонал");

    ds.Next();
    EXPECT_EQ(label->text(), QString::fromUtf8("Гости"));
    EXPECT_EQ(name->text(), QString::fromUtf8("Гости"));
    ds.FieldByName("AccName").ReadOnly = true;
    ds.Prior();
    EXPECT_TRUE(name->isReadOnly());
}

TEST_F(DataAware, DateEditsTakeTwoOrFourDigitYearsAndEmptyIsNull) {
    TDataSet people;
    people.AddFieldDef("NaData", TIBFieldType::Date);
    people.Open();
    people.Append();
    people.Post();
    TFormatSettings saved = FormatSettings();
    SetFormatSettings("dd.mm.yy");
    TDBDateEdit edit;
    edit.SetDataSet(&people);
    edit.SetDataField("NaData");
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
    struct Case {
        const char* typed;
        const char* stored; // "" for NULL
    } cases[] = {{"05.03.24", "05.03.2024"}, {"5.3.2031", "05.03.2031"}, {"", ""}, {"29.02.2024", "29.02.2024"}};
    for (const Case& c : cases) {
        edit.setFocus();
        edit.selectAll();
        QTest::keyClick(&edit, Qt::Key_Delete);
        QTest::keyClicks(&edit, c.typed);
        ASSERT_TRUE(edit.UpdateRecord()) << c.typed;
        TField& f = people.FieldByName("NaData");
        EXPECT_EQ(f.IsNull() ? "" : FormatDateTime("dd.mm.yyyy", f.AsDateTime()), c.stored) << c.typed;
        people.Post();
    }
    edit.selectAll();
    QTest::keyClicks(&edit, "30.02.24");
    EXPECT_FALSE(edit.UpdateRecord());
    EXPECT_EQ(boxes.Boxes.size(), 1u);
    people.Cancel();
    EXPECT_EQ(edit.text(), "29.02.24");
    edit.SetFourDigitYear(true);
    EXPECT_EQ(edit.text(), "29.02.2024");
    FormatSettings() = saved;
}

TEST_F(DataAware, ALookupComboStoresTheKeyOfTheChosenRow) {
    ds.Open();
    TDataSet account;
    account.AddFieldDef("AccType", TIBFieldType::Integer);
    account.Open();
    account.Append();
    account.FieldByName("AccType").SetAsInteger(2);
    account.Post();
    TDBLookupCombo combo;
    combo.SetListSource(&ds, "TypeID", "AccName");
    combo.SetDataSet(&account);
    combo.SetDataField("AccType");
    ASSERT_EQ(combo.count(), 3);
    EXPECT_EQ(combo.currentText(), QString::fromUtf8("Гости"));
    QSignalSpy changed(&combo, &TDBLookupCombo::Changed);
    combo.Choose(2);
    EXPECT_EQ(account.State(), TDataSetState::dsEdit);
    EXPECT_EQ(account.FieldByName("AccType").AsInteger(), 3);
    EXPECT_EQ(changed.count(), 1);
    account.FieldByName("AccType").SetAsInteger(9); // a type the list lacks: nothing shows
    EXPECT_EQ(combo.currentIndex(), -1);

    TDBLookupCombo all;
    all.SetListSource(&ds, "TypeID", "AccName");
    all.SetEmptyItem(QString::fromUtf8("Всички сметки"), TFieldValue::FromInt64(0));
    all.SetKeyValue(TFieldValue::FromInt64(0));
    EXPECT_EQ(all.currentText(), QString::fromUtf8("Всички сметки"));
    all.Choose(1);
    EXPECT_EQ(all.KeyValue().AsInteger(), 1);
    EXPECT_EQ(all.count(), 4);
}

TEST_F(DataAware, TheNavigatorEnablesWhatCanActAndLetsTheFormTakeAClickOver) {
    ds.Open();
    TDBNavigator nav;
    nav.SetDataSet(&ds);
    auto enabled = [&] {
        std::string s;
        for (int b = 0; b < kNavigateButtons; ++b) s += nav.Button(static_cast<TNavigateBtn>(b))->isEnabled() ? '1' : '0';
        return s;
    };
    EXPECT_EQ(enabled(), "0011111001"); // on the first record
    nav.BtnClick(nbLast);
    EXPECT_EQ(ds.RecNo(), 3);
    EXPECT_EQ(enabled(), "1100111001");
    nav.BtnClick(nbEdit);
    EXPECT_EQ(enabled(), "1100110110");
    nav.BtnClick(nbCancel);

    int refreshes = 0;
    nav.BeforeAction = [&](TNavigateBtn b) {
        if (b != nbRefresh) return true;
        ++refreshes; // the form reloads its own way
        return false;
    };
    Exec("UPDATE AccTypes SET AccName = 'x' WHERE TypeID = 3");
    nav.BtnClick(nbRefresh);
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(ds.FieldByName("AccName").AsString(), Ansi("Студенти"));

    boxes.QueueAnswer(IDCANCEL);
    nav.BtnClick(nbDelete);
    EXPECT_EQ(boxes.Boxes.back().Text, "Delete record?");
    EXPECT_TRUE(boxes.Boxes.back().Flags & MB_DEFBUTTON2) << "Cancel is the default";
    EXPECT_EQ(ds.RecordCount(), 3);
    nav.ConfirmDelete = false;
    nav.BtnClick(nbDelete);
    EXPECT_EQ(ds.RecordCount(), 2);
    EXPECT_EQ(boxes.Boxes.size(), 1u);

    TIBDataSet readOnly(&trn);
    readOnly.SelectSQL = ds.SelectSQL;
    readOnly.Open();
    nav.SetDataSet(&readOnly);
    EXPECT_EQ(enabled(), "0011000001");
    // A register that inserts and edits through forms of its own.
    nav.SetTakenOver({nbInsert, nbEdit});
    EXPECT_EQ(enabled(), "0011101001");
    readOnly.Close();
    readOnly.SelectSQL = "SELECT TypeID FROM AccTypes WHERE TypeID < 0";
    readOnly.Open();
    EXPECT_EQ(enabled(), "0000100001"); // nothing to edit in an empty list
}

TEST_F(DataAware, AGridWithItsNavigatorRenders) {
    ds.Open();
    ds.FieldByName("OverDraft").DisplayFormat = "0.00";
    QWidget window;
    window.setWindowTitle(QString::fromUtf8("Типове Сметки"));
    auto* layout = new QVBoxLayout(&window);
    auto* nav = new TDBNavigator(&window);
    auto* grid = new TDBGrid(&window);
    nav->SetDataSet(&ds);
    grid->SetModel(&model);
    layout->addWidget(nav);
    layout->addWidget(grid);
    window.resize(560, 220);
    window.show();
    ds.SetRecNo(2);
    ds.Edit();
    ds.FieldByName("AccName").SetAsString(Ansi("Гости (редакция)"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(grid->currentIndex().row(), 1);
    RenderToPng(window, "DBGridWithNavigator");
}

// A form that records the keys it sees first.
class TProbeForm : public TDBForm {
public:
    using TDBForm::TDBForm;
    std::vector<int> Seen;
    QLineEdit* Edit = new QLineEdit(this);

protected:
    bool FormKeyDown(QKeyEvent* e) override {
        Seen.push_back(e->key());
        if (e->key() == Qt::Key_Insert) return true; // the form's own key
        return TDBForm::FormKeyDown(e);
    }
};

TEST_F(DataAware, AFormSeesKeysFirstAndCtrlEnterCommitsItsTransaction) {
    struct Case {
        const char* what;
        std::function<void(TProbeForm&)> close;
        int result;
        const char* stored;
    } cases[] = {
        {"Ctrl+Enter is OK: committed",
         [](TProbeForm& f) { QTest::keyClick(f.Edit, Qt::Key_Return, Qt::ControlModifier); }, QDialog::Accepted,
         "Ново"},
        {"Esc: rolled back", [](TProbeForm& f) { QTest::keyClick(f.Edit, Qt::Key_Escape); }, QDialog::Rejected,
         "Служители"},
    };
    for (const Case& c : cases) {
        TProbeForm form(db);
        TIBDataSet types(&form.Transaction);
        types.SelectSQL = ds.SelectSQL;
        types.ModifySQL = ds.ModifySQL;
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
            form.Edit->setFocus();
            QTest::keyClick(form.Edit, Qt::Key_Insert);
            QTest::keyClicks(form.Edit, "ab");
            EXPECT_EQ(form.Edit->text(), "ab"); // typing goes on to the edit
            c.close(form);
        });
        types.Open();
        types.Edit();
        types.FieldByName("AccName").SetAsString(Ansi("Ново"));
        types.Post();
        EXPECT_EQ(form.ExecuteInTransaction(), c.result) << c.what;
        EXPECT_FALSE(form.Transaction.InTransaction()) << c.what;
        EXPECT_EQ(form.Seen.front(), Qt::Key_Insert) << c.what;
        EXPECT_EQ(std::count(form.Seen.begin(), form.Seen.end(), Qt::Key_A), 1) << c.what; // seen once
        EXPECT_EQ(StoredName(1), c.stored) << c.what;
        Exec(Ansi("UPDATE AccTypes SET AccName = 'Служители' WHERE TypeID = 1"));
    }
}

} // namespace

namespace {

// A grid over many rows fetched a packet at a time, whose connection drops
// while the grid scrolls: the failed fetch is logged and shown once, in the
// program's words, and the grid goes on with the rows it has.
TEST_F(DataAware, AFetchWhoseConnectionDroppedIsShownOnceAndTheGridGoesOn) {
    TTempDir logDir;
    ProgramLog().SetModulePath(logDir.File("program"));
    OpenLog();
    SetErrorWording([](const std::exception& e) {
        const auto* error = dynamic_cast<const EIBError*>(&e);
        return error && IsConnectionLost(*error) ? std::string("the connection is gone") : std::string();
    });
    TIBDatabase victim;
    SharedTestDatabase().Connect(victim);
    TIBTransaction t(victim, kTpbReadCommitted);
    TIBDataSet many(&t);
    many.Name = "qrMany";
    // Wide rows: the client holds few of them ahead, so a fetch soon needs the server.
    many.SelectSQL = "WITH RECURSIVE N (I) AS (SELECT 1 FROM RDB$DATABASE UNION ALL SELECT I + 1 FROM N WHERE I < 1000) "
                     "SELECT I, LPAD('', 2000, 'x') AS Wide FROM N";
    many.PacketRecords = 20;
    many.Open();
    TDataSetModel rows;
    rows.SetDataSet(&many);
    TDBGrid grid;
    grid.SetModel(&rows);
    grid.resize(300, 200);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    const int fetched = rows.rowCount();
    ASSERT_LT(fetched, 1000);

    CutAttachment(victim);
    QScrollBar* bar = grid.verticalScrollBar();
    ASSERT_TRUE(WaitFor([&] {
        bar->setValue(bar->maximum());
        return !boxes.Boxes.empty();
    }));
    // Scrolled further, the grid asks for no more.
    const int kept = rows.rowCount();
    for (int i = 0; i < 3; ++i) {
        bar->setValue(bar->maximum());
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"the connection is gone"});
    EXPECT_EQ(rows.rowCount(), kept);
    EXPECT_LT(kept, 1000);
    EXPECT_FALSE(rows.canFetchMore({}));
    EXPECT_EQ(rows.data(rows.index(0, 0)).toString(), "1");
    EXPECT_NE(ReadFileBytes(ProgramLog().FileName()).find("EXCEPTION in fetchMore qrMany"), std::string::npos);
    SetErrorWording(nullptr);
    CloseLog();
}

} // namespace

// The account types form offscreen on the real server: the grid's edits,
// the database's refusals in the form's words, sorting, OK and Cancel.
#include "backoffice/registers/TSmetki.h"

#include "backoffice/registers/RegistersFixture.h"
#include "backoffice/ui/FormEntries.h"
#include "platform/MessageBox.h"
#include "tests/support/Keys.h"
#include "tests/support/Render.h"
#include "tests/support/WhenModal.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

class AccTypesForm : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(1, "Служители", "Saldo=10, LA=0, DiscountType=1");
        Type(2, "Гости", "Saldo=20, LA=1, DiscountType=4");
        Type(3, "Абонати", "Saldo=30, LA=NULL, DiscountType=NULL");
    }

    // Runs the entry routine; `act` works on the open form, then closes it.
    void Run(std::function<void(TfmTSmetki&)> act) {
        OnForm<TfmTSmetki>(act);
        TfmTSmetki::Execute(db);
    }

    static QString Cell(TfmTSmetki& f, int row, const char* field) {
        return f.Model.data(f.Model.index(row, f.Model.ColumnOf(field))).toString();
    }
    static int Column(TfmTSmetki& f, const char* field) { return f.Model.ColumnOf(field); }
};

TEST_F(AccTypesForm, ShowsEveryTypeWithItsNamedLevelsAndGreenDiscountTitles) {
    Run([&](TfmTSmetki& f) {
        ASSERT_EQ(f.idsAccTypes.RecordCount(), 3);
        EXPECT_EQ(f.Model.columnCount(), 14);
        EXPECT_EQ(Cell(f, 0, "LA"), U("няма"));
        EXPECT_EQ(Cell(f, 1, "LA"), "PIN");
        EXPECT_EQ(Cell(f, 2, "LA"), ""); // NULL
        EXPECT_EQ(Cell(f, 0, "DiscountType"), U("фиксирана"));
        EXPECT_EQ(Cell(f, 1, "DiscountType"), ""); // 4, stored by another program
        EXPECT_EQ(Cell(f, 2, "DiscountType"), "");
        for (const char* green : {"DiscountType", "DiscountFixed", "LimTr", "LimDay", "LimWeek"})
            EXPECT_TRUE(
                f.Model.headerData(Column(f, green), Qt::Horizontal, Qt::BackgroundRole).isValid())
                << green;
        EXPECT_FALSE(
            f.Model.headerData(Column(f, "AccName"), Qt::Horizontal, Qt::BackgroundRole).isValid());
        RenderToPng(f, "registers-account-types");
    });
}

TEST_F(AccTypesForm, RefusedRowsShowTheFormsMessageAndStayInEdit) {
    Exec("INSERT INTO Accounts (AccID, AccType) VALUES (77, 2)");
    struct Case {
        const char* what;
        std::function<void(TfmTSmetki&)> act;
        const char* message;
        TDataSetState state;
    } cases[] = {
        {"duplicate number",
         [](TfmTSmetki& f) {
             TypeIntoCell(*f.grdAccTypes, 1, Column(f, "TypeID"), "1");
             f.idsAccTypes.Post();
         },
         "Тип на сметка с такъв номер вече съществува!", TDataSetState::dsEdit},
        {"empty number",
         [](TfmTSmetki& f) {
             f.idsAccTypes.Append();
             TypeIntoCell(*f.grdAccTypes, 3, Column(f, "AccName"), U("Нов"));
             f.idsAccTypes.Post();
         },
         "Данните за типа сметка са невалидни!", TDataSetState::dsInsert},
        {"text in an amount",
         [](TfmTSmetki& f) { TypeIntoCell(*f.grdAccTypes, 0, Column(f, "OverDraft"), "abc"); },
         "Данните за типа сметка са невалидни!", TDataSetState::dsEdit},
        {"delete of a used type",
         [](TfmTSmetki& f) {
             f.idsAccTypes.SetRecNo(2);
             f.navAccTypes->BtnClick(nbDelete);
         },
         "Съществуват сметки от този тип!\rМожете само да редактирате!", TDataSetState::dsBrowse},
    };
    for (const Case& c : cases) {
        boxes.Boxes.clear();
        Run([&](TfmTSmetki& f) {
            c.act(f);
            EXPECT_EQ(LastText(), c.message) << c.what;
            EXPECT_EQ(f.idsAccTypes.State(), c.state) << c.what;
            EXPECT_GE(f.idsAccTypes.RecordCount(), 3) << c.what;
        });
        EXPECT_EQ(Value("SELECT COUNT(*) FROM AccTypes"), "3") << c.what;
        EXPECT_EQ(Value("SELECT LIST(TypeID || ':' || COALESCE(OverDraft, 0)) FROM "
                        "(SELECT * FROM AccTypes ORDER BY TypeID)"),
                  "1:0.00,2:0.00,3:0.00")
            << c.what;
    }
    // The delete asked its own question first.
    EXPECT_EQ(Texts().front(), "Потвърдете изтриването на типа сметка!");
}

TEST_F(AccTypesForm, AfterSortingTheEditedTypeIsTheOneThatChanges) {
    Run([&](TfmTSmetki& f) {
        f.SortByColumn(Column(f, "AccName")); // Абонати 3, Гости 2, Служители 1
        EXPECT_EQ(Cell(f, 0, "TypeID"), "3");
        EXPECT_EQ(f.idsAccTypes.FieldByName("TypeID").AsInteger(), 1); // the same type current
        f.idsAccTypes.SetRecNo(2);
        f.navAccTypes->BtnClick(nbRefresh);
        EXPECT_EQ(f.idsAccTypes.FieldByName("TypeID").AsInteger(), 2);
        TypeIntoCell(*f.grdAccTypes, 1, Column(f, "AccName"), U("Гости VIP"));
        f.navAccTypes->BtnClick(nbPost);
        EXPECT_EQ(f.idsAccTypes.State(), TDataSetState::dsBrowse);
        f.OkRequested();
    });
    EXPECT_TRUE(boxes.Boxes.empty()) << LastText();
    EXPECT_EQ(
        Value("SELECT LIST(AccName, '|') FROM (SELECT AccName FROM AccTypes ORDER BY TypeID)"),
        "Служители|Гости VIP|Абонати");
}

TEST_F(AccTypesForm, OkPostsAndCommitsCancelAfterChangesAsks) {
    // OK with a row still in edit: posted and committed, seen by another connection.
    Run([&](TfmTSmetki& f) {
        TypeIntoCell(*f.grdAccTypes, 0, Column(f, "LimTr"), "12.5");
        f.memDiscountTable->setFocus();
        TypeText(f.memDiscountTable, "5:10");
        ASSERT_EQ(f.idsAccTypes.State(), TDataSetState::dsEdit);
        QTest::keyClick(f.memDiscountTable, Qt::Key_Return, Qt::ControlModifier);
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Value("SELECT LimTr || '/' || DiscountTable FROM AccTypes WHERE TypeID = 1"),
              "12.50/5:10");

    // Cancel after a change: the question, No keeps the form; Yes rolls back.
    Run([&](TfmTSmetki& f) {
        TypeIntoCell(*f.grdAccTypes, 2, Column(f, "AccName"), U("Студенти"));
        f.navAccTypes->BtnClick(nbPost);
        boxes.QueueAnswer(IDCANCEL);
        f.btnCancel->click();
        EXPECT_TRUE(f.isVisible());
        EXPECT_EQ(LastText(), "Направените промени ще бъдат загубени!");
        boxes.QueueAnswer(IDYES);
        f.btnCancel->click();
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Value("SELECT AccName FROM AccTypes WHERE TypeID = 3"), "Абонати");

    // OK while a cell editor is still open takes what is typed there.
    Run([&](TfmTSmetki& f) {
        const QModelIndex cell = f.Model.index(1, Column(f, "AccName"));
        f.grdAccTypes->setCurrentIndex(cell);
        f.grdAccTypes->edit(cell);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        TypeText(editor, U("Гости 2"));
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_EQ(Value("SELECT AccName FROM AccTypes WHERE TypeID = 2"), "Гости 2");

    // Cancel without changes closes at once.
    boxes.Boxes.clear();
    Run([&](TfmTSmetki& f) {
        f.btnCancel->click();
        EXPECT_FALSE(f.isVisible());
    });
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(AccTypesForm, PickListsStoreTheNumbersOfTheirNames) {
    Run([&](TfmTSmetki& f) {
        TypeIntoCell(*f.grdAccTypes, 2, Column(f, "DiscountType"), U("бонус"));
        TypeIntoCell(*f.grdAccTypes, 2, Column(f, "LA"), "PIN");
        TypeIntoCell(*f.grdAccTypes, 0, Column(f, "LA"), U("няколко")); // no such name: unchanged
        f.OkRequested();
    });
    EXPECT_EQ(Value("SELECT LIST(TypeID || ':' || COALESCE(LA, -1) || ':' || "
                    "COALESCE(DiscountType, -1)) FROM "
                    "(SELECT * FROM AccTypes ORDER BY TypeID)"),
              "1:0:1,2:1:4,3:1:3");
}

} // namespace

namespace {

// The program's table runs the four registers; each refuses a closed database in the same words.
TEST_F(RegistersTest, TheProgramsEntriesRunTheRegisters) {
    const TBackOfficeForms forms = BackOfficeForms();
    TIBDatabase closed;
    closed.DatabaseName = "LocalHost:/nowhere.fdb";
    for (const auto& [name, entry] :
         {std::pair{"AccTypes", forms.AccTypes}, std::pair{"AccList", forms.AccList},
          std::pair{"AbonList", forms.AbonList}, std::pair{"Cards", forms.Cards}}) {
        ASSERT_TRUE(entry) << name;
        boxes.Boxes.clear();
        entry(closed, nullptr);
        EXPECT_TRUE(LastText().starts_with("Няма връзка с база данни:\r\nLocalHost:/nowhere.fdb\r\n")) << name;
    }
}

} // namespace

// The runs over many accounts on the real server: the automatic runs and
// the group update in one table of modes and types, with the accounts left
// out; a row another operation holds; a payment during a run; and the group
// update's grid, whose edits leave the accounts free for payments.
#include "backoffice/operations/AutoOper.h"
#include "backoffice/operations/MultipleIOMoney.h"
#include "backoffice/operations/OperationsFixture.h"
#include "tests/support/Keys.h"
#include "tests/support/Render.h"

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <algorithm>

namespace {

constexpr int kGroupUpdate = 3; // the group update's row in the table, beside modes 0..2

const char* const kConflict = "Сметки от операцията се променят в момента от друга "
                              "операция.\r\nНищо не е променено. Опитайте отново?";

std::string Skipped(int n) {
    return "Пропуснати сметки без тип или без сума на купона: " + std::to_string(n);
}

class GroupRuns : public OperationsTest {
public:
    // Runs the mode over the type through its form, as the menu does: the
    // automatic run's form takes OK; the group update's chooses the type's
    // node and its update is confirmed. `answers` come after that
    // confirmation. Returns whether the form closed by itself.
    bool Run(int mode, int type, std::vector<int> answers = {}, const std::string& question = {}) {
        bool closed = false;
        if (mode == kGroupUpdate) answers.insert(answers.begin(), IDOK);
        for (int answer : answers)
            boxes.QueueAnswer(answer);
        if (mode == kGroupUpdate) {
            OnForm<TfmMultipleIOMoney>([&](TfmMultipleIOMoney& f) {
                ChooseType(f, type);
                f.UpdateClick();
            });
            TfmMultipleIOMoney::Execute(db);
            return false;
        }
        OnForm<TfmAutoOper>([&](TfmAutoOper& f) {
            if (mode == 1 && type == 2) RenderToPng(f, "BackofficeAutoOper");
            if (!question.empty()) {
                EXPECT_EQ(f.lblQuestion->text().toStdString(), Lines(question));
            }
            f.btnOK->click();
            closed = !f.isVisible();
        });
        TfmAutoOper::Execute(db, mode, type);
        return closed;
    }

    static void ChooseType(TfmMultipleIOMoney& f, int type) {
        QTreeWidgetItem* root = f.tvTypes->topLevelItem(0);
        QTreeWidgetItem* node = root;
        for (int i = 0; i < root->childCount(); ++i)
            if (root->child(i)->data(0, Qt::UserRole).toInt() == type) node = root->child(i);
        f.tvTypes->setCurrentItem(node);
    }

    static std::string Lines(std::string text) {
        std::replace(text.begin(), text.end(), '\r', '\n');
        return text;
    }

    std::vector<std::string> SortedNewDocs() {
        std::vector<std::string> docs = NewDocs();
        std::sort(docs.begin(), docs.end());
        return docs;
    }
};

struct TRunCase {
    int Mode, Type;
    const char* Question;          // the automatic run's question; its caption names the run
    std::vector<std::string> Docs; // sorted
    std::map<std::int64_t, std::string> Changed; // "Saldo/Bonus/Block"
    int Skipped;
};

} // namespace

TEST_F(GroupRuns, EachRunWritesADocumentPerChangeAndLeavesOutWhatHasNoAmount) {
    const TRunCase cases[] = {
        {0,
         0,
         "\rПотвърдете автоматизирано внасяне на \rсоц. купон за всички сметки!",
         {"12:101:-:-50.00", "12:201:-:0.00", "12:401:-:-50.00"},
         {{101, "62.00/3.50/0"}, {401, "50.00/0.00/0"}},
         2},
        {0,
         1,
         "\rПотвърдете автоматизирано внасяне на \rсоц. купон за сметки тип: Служители?!",
         {"12:101:-:-50.00", "12:401:-:-50.00"},
         {{101, "62.00/3.50/0"}, {401, "50.00/0.00/0"}},
         0},
        {0,
         3,
         "\rПотвърдете автоматизирано внасяне на \rсоц. купон за сметки тип: Без купон?!",
         {},
         {},
         1},
        {1,
         0,
         "\rПотвърдете установяване на салдото\rравно на соц. купон за всички сметки!",
         {"13:101:-:-50.00", "13:101:-:12.00", "13:201:-:0.00", "13:201:-:10.00", "13:401:-:-50.00",
          "13:401:-:0.00"},
         {{101, "50.00/3.50/0"}, {201, "0.00/0.00/0"}, {401, "50.00/0.00/0"}},
         2},
        {1,
         2,
         "\rПотвърдете установяване на салдото\rравно на соц. купон за сметки тип: Гости!",
         {"13:201:-:0.00", "13:201:-:10.00"},
         {{201, "0.00/0.00/0"}},
         0},
        {2,
         0,
         "\rПотвърдете нулиране на Бонус\rза всички сметки!",
         {"73:101:-:-3.50", "73:201:-:0.00", "73:301:-:-2.00", "73:401:-:0.00"},
         {{101, "12.00/0.00/0"}, {301, "8.00/0.00/0"}},
         1},
        {2,
         3,
         "\rПотвърдете нулиране на Бонус\rза сметки тип: Без купон!",
         {"73:301:-:-2.00"},
         {{301, "8.00/0.00/0"}},
         0},
        // The group update takes blocked accounts too, by their own amount and kind.
        {kGroupUpdate,
         0,
         nullptr,
         {"16:101:-:-20.00", "16:102:-:-20.00", "16:102:-:7.00", "16:103:-:-15.00", "16:103:-:5.00",
          "16:201:-:-20.00", "16:201:-:10.00", "16:901:-:-5.00"},
         {{101, "32.00/3.50/0"},
          {102, "20.00/1.00/3"},
          {103, "15.00/0.00/4"},
          {201, "20.00/0.00/0"},
          {901, "9.00/1.00/0"}},
         1},
        {kGroupUpdate,
         1,
         nullptr,
         {"16:101:-:-20.00", "16:102:-:-20.00", "16:102:-:7.00", "16:103:-:-15.00",
          "16:103:-:5.00"},
         {{101, "32.00/3.50/0"}, {102, "20.00/1.00/3"}, {103, "15.00/0.00/4"}},
         0},
        {kGroupUpdate, 3, nullptr, {}, {}, 1},
    };
    for (const TRunCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.Mode) + ", type " + std::to_string(c.Type));
        Refill();
        const bool closed = Run(c.Mode, c.Type, {}, c.Question ? c.Question : "");
        EXPECT_EQ(SortedNewDocs(), c.Docs);
        EXPECT_EQ(Changed(), c.Changed);
        ExpectDocumentsMatchBalances();
        std::vector<std::string> expected;
        if (c.Mode == kGroupUpdate)
            expected.push_back("Потвърдете АКТУАЛИЗАЦИЯ на САЛДА за " +
                               std::string(c.Type == 0   ? "Всички типове сметки"
                                           : c.Type == 1 ? "Служители"
                                                         : "Без купон") +
                               "!");
        if (c.Skipped) expected.push_back(Skipped(c.Skipped));
        EXPECT_EQ(Texts(), expected);
        if (c.Mode != kGroupUpdate) {
            EXPECT_TRUE(closed) << "OK closes the form after the run";
        }
    }
}

TEST_F(GroupRuns, ARowHeldElsewhereFailsTheWholeRunAndChangesNothing) {
    for (int mode : {0, 1, 2, kGroupUpdate}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        Refill();
        TIBTransaction holder(other, kTpbReadCommitted);
        LockElsewhere(holder, 201);
        // Tried again while it is still held, then given up.
        const bool closed = Run(mode, 0, {IDRETRY, IDCANCEL});
        EXPECT_FALSE(closed && mode != kGroupUpdate) << "the form stays open for another try";
        EXPECT_TRUE(NewDocs().empty());
        EXPECT_TRUE(Changed().empty());
        EXPECT_EQ(TimesShown(kConflict), 2);
        holder.Rollback();
        // The same run through once the row is free.
        boxes.Boxes.clear();
        Run(mode, 0);
        EXPECT_FALSE(NewDocs().empty());
        ExpectDocumentsMatchBalances();
    }
}

TEST_F(GroupRuns, APaymentDuringARunKeepsTheDocumentsInStepWithTheBalance) {
    // The card service pays 3.00 from account 201 just after the run has
    // written that account's old balance out, and before it sets the new one.
    struct TPayCase {
        int Mode, DocType;
        std::vector<std::string> Docs;
        const char* Saldo;
    } const cases[] = {
        {1, 13, {"13:201:-:0.00", "13:201:-:7.00", "1:201:-:3.00"}, "0.00/0.00/0"},
        {kGroupUpdate, 16, {"16:201:-:-20.00", "16:201:-:7.00", "1:201:-:3.00"}, "20.00/0.00/0"},
    };
    for (const TPayCase& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.Mode));
        Refill();
        Exec("INSERT INTO PayDuringRun (AccID, Amount, DocType) VALUES (201, 3, " +
             std::to_string(c.DocType) + ")");
        Run(c.Mode, 2, {IDRETRY});
        // The first run met the payment and left nothing; the second ran on the new balance.
        EXPECT_EQ(TimesShown(kConflict), 1);
        EXPECT_EQ(SortedNewDocs(), c.Docs);
        EXPECT_EQ(Changed(), (std::map<std::int64_t, std::string>{{201, c.Saldo}}));
        ExpectDocumentsMatchBalances();
    }
}

TEST_F(GroupRuns, AnEditedRowOfTheGridStillTakesPaymentsAndIsWrittenAtOk) {
    OnForm<TfmMultipleIOMoney>([&](TfmMultipleIOMoney& f) {
        const int ticket = f.model.ColumnOf("AccSTicket"), kind = f.model.ColumnOf("AddSTicket");
        ASSERT_EQ(f.dsAccs.FieldByName("AccID").AsInt64(), 101);
        TypeIntoCell(*f.grid, 0, ticket, "30");
        TypeIntoCell(*f.grid, 1, kind, QString::fromUtf8("д")); // 102: "Добави"
        TypeIntoCell(*f.grid, 2, kind, "x");                    // 103: unchanged
        TypeIntoCell(*f.grid, 3, kind, QString::fromUtf8("У")); // 201: "Установи", as it was
        f.dsAccs.First();                                       // the last edit posted
        EXPECT_EQ(f.model.index(1, kind).data().toString(), QString::fromUtf8("Добави"));
        EXPECT_EQ(f.model.index(2, kind).data().toString(), QString::fromUtf8("Установи"));
        // Colours: the kind by its value, a blocked account in red.
        EXPECT_EQ(f.model.index(1, kind).data(Qt::BackgroundRole).value<QBrush>().color(),
                  QColor(Qt::blue));
        EXPECT_EQ(f.model.index(2, kind).data(Qt::BackgroundRole).value<QBrush>().color(),
                  QColor(Qt::green));
        EXPECT_EQ(f.model.index(2, ticket).data(Qt::ForegroundRole).value<QBrush>().color(),
                  QColor(Qt::red));
        EXPECT_FALSE(f.model.index(0, ticket).data(Qt::ForegroundRole).isValid());
        EXPECT_EQ(Value("SELECT AccSTicket || '' FROM Accounts WHERE AccID = 101"), "20.00");
        // The edit shows again after another type was chosen, and the
        // summary counts it though it is not written yet: 80.00 + 10.00.
        GroupRuns::ChooseType(f, 2);
        EXPECT_EQ(f.dsAccs.RecordCount(), 1);
        GroupRuns::ChooseType(f, 0);
        EXPECT_EQ(f.model.index(0, ticket).data().toString(), "30.00");
        EXPECT_EQ(f.lblSummary->text().toStdString(),
                  "Записи: 7     Сума Купон: 90.00     Сума Налични: 46.00");
        RenderToPng(f, "BackofficeMultipleIOMoney");
        EXPECT_EQ(Value("SELECT AccSTicket || '' FROM Accounts WHERE AccID = 101"), "20.00");
        // The card service's nowait payments go through meanwhile.
        EXPECT_TRUE(PayNowait(101, "1.00"));
        EXPECT_TRUE(PayNowait(102, "1.00"));
        f.btnOK->click();
        EXPECT_FALSE(f.isVisible());
    });
    TfmMultipleIOMoney::Execute(db);
    EXPECT_EQ(Column("SELECT AccSTicket || ' ' || AddSTicket FROM Accounts WHERE AccID IN (101, "
                     "102, 103, 201) "
                     "ORDER BY AccID"),
              (std::vector<std::string>{"30.00 Y", "20.00 Y", "15.00 N", "20.00 N"}));
    EXPECT_EQ(Changed(),
              (std::map<std::int64_t, std::string>{{101, "11.00/3.50/0"}, {102, "6.00/1.00/3"}}));
    EXPECT_TRUE(Texts().empty());
}

TEST_F(GroupRuns, TheKindShowsAddForYAndSetForAnyOtherValue) {
    Exec("UPDATE Accounts SET AddSTicket = 'X' WHERE AccID = 101");
    Exec("UPDATE Accounts SET AddSTicket = NULL WHERE AccID = 102");
    Exec("UPDATE Accounts SET AddSTicket = 'Y' WHERE AccID = 103");
    Exec("UPDATE Accounts SET AddSTicket = 'n' WHERE AccID = 201");
    OnForm<TfmMultipleIOMoney>([&](TfmMultipleIOMoney& f) {
        const int kind = f.model.ColumnOf("AddSTicket");
        std::vector<std::string> shown;
        for (int row = 0; row < 4; ++row)
            shown.push_back(f.model.index(row, kind).data().toString().toStdString());
        EXPECT_EQ(shown, (std::vector<std::string>{"Установи", "", "Добави", "Установи"}));
        f.btnCancel->click();
    });
    TfmMultipleIOMoney::Execute(db);
}

TEST_F(GroupRuns, TheUpdateWritesTheEditsFirstAndCancelLosesThemOnlyWhenAsked) {
    // The update stores the grid's edits, then applies them.
    OnForm<TfmMultipleIOMoney>([&](TfmMultipleIOMoney& f) {
        GroupRuns::ChooseType(f, 1);
        TypeIntoCell(*f.grid, 0, f.model.ColumnOf("AccSTicket"), "30");
        TypeIntoCell(*f.grid, 0, f.model.ColumnOf("AddSTicket"), QString::fromUtf8("у"));
        boxes.QueueAnswer(IDOK);
        f.UpdateClick();
        // Nothing left to lose.
        f.btnCancel->click();
        EXPECT_FALSE(f.isVisible());
    });
    TfmMultipleIOMoney::Execute(db);
    EXPECT_EQ(SortedNewDocs(),
              (std::vector<std::string>{"16:101:-:-30.00", "16:101:-:12.00", "16:102:-:-20.00",
                                        "16:102:-:7.00", "16:103:-:-15.00", "16:103:-:5.00"}));
    EXPECT_EQ(Value("SELECT Saldo || ' ' || AddSTicket FROM Accounts WHERE AccID = 101"),
              "30.00 N");
    ExpectDocumentsMatchBalances();

    // Cancel after an edit asks; kept open on No, closed without writing on Yes.
    Refill();
    OnForm<TfmMultipleIOMoney>([&](TfmMultipleIOMoney& f) {
        TypeIntoCell(*f.grid, 0, f.model.ColumnOf("AccSTicket"), "31");
        boxes.QueueAnswer(IDCANCEL);
        f.btnCancel->click();
        EXPECT_TRUE(f.isVisible());
        boxes.QueueAnswer(IDYES);
        f.btnCancel->click();
        EXPECT_FALSE(f.isVisible());
    });
    TfmMultipleIOMoney::Execute(db);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Направените промени ще бъдат загубени!",
                                                 "Направените промени ще бъдат загубени!"}));
    EXPECT_EQ(Value("SELECT AccSTicket || '' FROM Accounts WHERE AccID = 101"), "20.00");
}

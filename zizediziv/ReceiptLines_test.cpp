// The receipt lines on the real database: the cells, the answer text built
// from a template for a holder, the column an older database lacks, and the
// templates as the editor stores them.
#include "zizediziv/ReceiptLines.h"

#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "tests/support/TestDatabase.h"
#include "zizediziv/testing/CardData.h"

#include <gtest/gtest.h>

namespace {

Currency C(const char* text) {
    return *Currency::Parse(text);
}

TEST(ReceiptLines, CellsKeepDoubleWidthPrintedAndCaption) {
    struct Case {
        const char* text;
        TLabelCell cell;
        const char* stored;
    };
    const Case cases[] = {
        {"YName:", {false, true, "Name:"}, "YName:"},
        {"@yLeft", {true, true, "Left"}, "@YLeft"},
        {"NHidden", {false, false, "Hidden"}, "NHidden"},
        {"XOther", {false, false, "Other"}, "NOther"},
        {"@", {true, false, ""}, "@N"},
        {"", {false, false, ""}, "N"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseLabelCell(c.text), c.cell) << c.text;
        EXPECT_EQ(FormatLabelCell(ParseLabelCell(c.text)), c.stored) << c.text;
    }
}

// The answer fitted to one message: the last lines are cut first, every
// field is kept, and a cut never leaves the "@" of a doubled character.
TEST(ReceiptLines, AnAnswerIsCutToOneMessageKeepingEveryField) {
    std::string nine, nineFitted;
    for (int n = 0; n < 9; ++n) {
        nine += std::string(30, static_cast<char>('a' + n)) + ";";
        nineFitted += (n < 8 ? std::string(30, static_cast<char>('a' + n)) : std::string("i")) + ";";
    }
    struct Case {
        std::string text;
        std::size_t max;
        std::string fitted;
    };
    const Case cases[] = {
        {"Name:Holder;Left:87.49;;;;", kMaxAnswerText, "Name:Holder;Left:87.49;;;;"},
        {nine, kMaxAnswerText, nineFitted},
        {"abc;de@f;", 8, "abc;de;"},         // "de@" would double the ";"
        {"abc;@1@2@3;", 8, "abc;@1;"},
        {"abcdef;ghi;", 4, "ab;;"},          // the last emptied, then the one before
        {"a;b;c;", 2, ";;;"},                // no field is ever dropped
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitReceiptAnswer(c.text, c.max), c.fitted) << c.text << " in " << c.max;
    EXPECT_EQ(kMaxAnswerText, 250u);
    EXPECT_EQ(FitReceiptAnswer(nine).size(), 250u);
}

class ReceiptLinesDb : public ::testing::Test {
protected:
    void SetUp() override {
        SetFormatSettings();
        SharedTestDatabase().Connect(db);
    }
    // A template of its own number; the cells by item, the rest empty.
    int Template(std::initializer_list<std::pair<int, std::string>> cells, bool selected = false) {
        const int recNo = ++next;
        std::string columns = "RecNo, Selected", values = std::to_string(recNo) + (selected ? ", 'Y'" : ", 'N'");
        for (const auto& [item, cell] : cells) {
            columns += std::string(", ") + LabelColumn(item);
            values += ", '" + cell + "'";
        }
        Execute(db, "INSERT INTO Labels (" + columns + ") VALUES (" + values + ")");
        return recNo;
    }
    TIBDatabase db;
    static inline int next = 100;
};

TEST_F(ReceiptLinesDb, TheAnswerPrintsTheTemplatesItemsForTheHolder) {
    TTestAccount holder;
    holder.Name = Ansi("Иван");
    holder.Saldo = C("40.00");
    holder.AccName = Ansi("Служители");
    holder.STicket = C("2.5");
    holder.ExpDate = EncodeDate(2030, 6, 1);
    AddTestAccount(db, holder);
    TReceiptLines lines(db);
    lines.InitReceipts();

    // The example of the name and the money left in double width.
    int t = Template({{liName, Ansi("YИме:")}, {liAvailable, Ansi("@YНаличност:")}});
    EXPECT_EQ(Win1251ToUtf8(lines.BuildReceiptText(t, 77, C("12.50"), 2, std::to_string(holder.PersonID))),
              "Име:Иван;Наличност:@2@7@.@5@0;;;;");

    // Every item in its order; ";" in a caption prints ":"; a line is cut
    // at 30 characters; more than five items give more fields.
    t = Template({{liExpDate, "YExp "},
                  {liSTicket, "YTicket "},
                  {liAccType, "YType;"},
                  {liDocSrvID, "YDoc "},
                  {liCardID, "YCard "},
                  {liSaldo, "YSaldo "},
                  {liAvailable, "NLeft"},
                  {liName, "@YN "},
                  {liPersonID, "YA caption long enough to be cut "}});
    EXPECT_EQ(Win1251ToUtf8(lines.BuildReceiptText(t, 77, C("1.5"), 1, std::to_string(holder.PersonID))),
              "A caption long enough to be cu;N @И@в@а@н;Saldo 38.5;Card " + std::to_string(holder.CardID) +
                  ";Doc 77;Type:Служители;Ticket 2.5;Exp 01.06.2030;");

    // No template, or a holder the database does not know: empty lines.
    EXPECT_EQ(lines.BuildReceiptText(0, 77, C("1"), 2, std::to_string(holder.PersonID)), ";;;;;");
    EXPECT_EQ(Win1251ToUtf8(lines.BuildReceiptText(t - 1, 77, C("1"), 2, "999999999")), "Име:;Наличност:;;;;");
}

TEST_F(ReceiptLinesDb, TheSelectedTemplateIsTheOneInUse) {
    Execute(db, "UPDATE Labels SET Selected = 'N'");
    TReceiptLines lines(db);
    lines.InitReceipts();
    EXPECT_EQ(lines.SelectedTemplate(), 0);
    const int t = Template({{liName, "YName"}}, true);
    EXPECT_EQ(lines.SelectedTemplate(), t);
    Execute(db, "UPDATE Labels SET Selected = 'N'");
}

TEST(ReceiptLinesOlderDatabase, GetsTheColumnSTicketAtTheStart) {
    TTestDatabase own;
    TIBDatabase db;
    own.Connect(db);
    Execute(db, "ALTER TABLE Labels DROP STicket");
    TReceiptLines lines(db);
    lines.InitReceipts();
    TIBDatabase again;
    own.Connect(again);
    TIBTransaction tr(again, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("SELECT * FROM Labels");
    q.ExecQuery();
    EXPECT_GE(q.FieldIndex("STicket"), 0);
}

TEST_F(ReceiptLinesDb, TheEditorStoresTemplatesOfAtMostFiveLinesAndOneSelected) {
    Execute(db, "DELETE FROM Labels");
    TLabelTemplates templates(db);
    templates.Open();
    EXPECT_EQ(templates.SelectedRow(), -1);
    TLabelTemplate first = templates.NewTemplate();
    EXPECT_EQ(first.RecNo, 1);
    first.Cells[liName] = {false, true, "Name"};
    first.Selected = true;
    std::string refusal;
    ASSERT_TRUE(templates.Post(first, true, refusal));
    TLabelTemplate second = templates.NewTemplate();
    EXPECT_EQ(second.RecNo, 2);
    for (int item = 0; item < 6; ++item)
        second.Cells[static_cast<std::size_t>(item)] = {item == 0, true, "L" + std::to_string(item)};
    EXPECT_FALSE(templates.Post(second, true, refusal));
    EXPECT_EQ(Win1251ToUtf8(refusal),
              "Избрали сте повече от пет реда за печат!\rБележката не може да бъде записана!");
    second.Cells[5].Printed = false;
    second.Selected = true;
    ASSERT_TRUE(templates.Post(second, true, refusal));
    EXPECT_EQ(second.Preview(), "L0\nL1\nL2\nL3\nL4\n");
    ASSERT_EQ(templates.Rows().size(), 2u);
    EXPECT_FALSE(templates.Rows()[0].Selected); // selecting the second unselected the first
    EXPECT_TRUE(templates.Rows()[1].Selected);
    EXPECT_EQ(templates.SelectedRow(), 1);
    EXPECT_EQ(templates.Rows()[1].Cells[0], (TLabelCell{true, true, "L0"}));
    templates.Delete(1);
    EXPECT_EQ(templates.Rows().size(), 1u);
    // Nothing is kept unless committed.
    templates.Rollback();
    TLabelTemplates reread(db);
    reread.Open();
    EXPECT_TRUE(reread.Rows().empty());
}

} // namespace

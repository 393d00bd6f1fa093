#include "common/MerovoMsg.h"

#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "tests/support/RecordingMessageBoxSink.h"

#include <gtest/gtest.h>

namespace {

TEST(MerovoMsg, FieldRoutines) {
    struct Case {
        const char* text;
        int n;
        const char* field;
        const char* afterCut;
    } cases[] = {
        {"a;b;c;", 1, "a", "b;c;"}, {"a;b;c;", 3, "c", "a;b;"}, {"a;b;c;", 4, "", "a;b;c;"},
        {"1;2;3", 3, "", "1;2;3"},  {";;x;", 2, "", ";x;"},     {"", 1, "", ""},
        {"a;b;", 0, "", "a;b;"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetField(c.text, c.n), c.field) << c.text << " " << c.n;
        std::string t = c.text;
        EXPECT_EQ(CutField(t, c.n), c.field) << c.text << " " << c.n;
        EXPECT_EQ(t, c.afterCut) << c.text << " " << c.n;
    }
}

TEST(MerovoMsg, InsertFieldPlacesOrAppendsAndRefusesToPassTheCapacity) {
    struct Case {
        const char* text;
        int n;
        const char* result;
    } cases[] = {
        {"a;b;", 1, "X;a;b;"}, {"a;b;", 2, "a;X;b;"}, {"a;b;", 3, "a;b;X;"},
        {"a;b;", 5, "a;b;X;"}, {"", 1, "X;"},         {"a;b", 2, "a;X;b"},
    };
    for (const Case& c : cases) {
        std::string t = c.text;
        EXPECT_TRUE(InsertField(t, "X", c.n)) << c.text;
        EXPECT_EQ(t, c.result) << c.text << " " << c.n;
    }
    std::string full(253, 'x');
    EXPECT_TRUE(InsertField(full, "y", 1)); // exactly 255
    EXPECT_EQ(full.size(), 255u);
    std::string over(254, 'x');
    EXPECT_FALSE(InsertField(over, "y", 1));
    EXPECT_EQ(over, std::string(254, 'x')); // unchanged, never cut
}

TEST(MerovoMsg, EcrSets) {
    TEcrSet set;
    EXPECT_EQ(EcrSetToList(set), "0");
    EXPECT_EQ(NextEcrInSet(set, 0), 0);
    set.Include(3);
    set.Include(17);
    set.Include(99);
    set.Include(0);   // never a member
    set.Include(100); // out of range
    EXPECT_EQ(set.Bytes[0], 1 << 3);
    EXPECT_EQ(set.Bytes[2], 1 << 1);
    EXPECT_EQ(set.Bytes[12], 1 << 3);
    EXPECT_EQ(EcrSetToList(set), "0, 3, 17, 99");
    EXPECT_EQ(NextEcrInSet(set, 3), 17);
    EXPECT_EQ(NextEcrInSet(set, 98), 99);
    EXPECT_EQ(NextEcrInSet(set, 99), 0);
    set.Exclude(17);
    EXPECT_EQ(EcrSetToList(set), "0, 3, 99");
}

TEST(MerovoMsg, FitPluNameByKind) {
    std::string name20 = "ABCDEFGHIJKLMNOPQRST";
    std::string name15 = "ABCDEFGHIJKLMNO";
    EXPECT_EQ(FitPluName(3, name20), "ABCDEFGHIJKLMN");
    EXPECT_EQ(FitPluName(1, "short"), "short");
    EXPECT_EQ(FitPluName(7, name15), "ABCDEFGHIJKL;MNO");
    EXPECT_EQ(FitPluName(9, "TWELVE_CHARS"), "TWELVE_CHARS;");
    EXPECT_EQ(FitPluName(20, name20), name20);
}

TEST(MerovoMsg, RoundingAndTolerantParsing) {
    EXPECT_EQ(RoundInt(2.5), 3);
    EXPECT_EQ(RoundInt(-2.5), -3);
    EXPECT_EQ(RoundInt(2.4999), 2);
    EXPECT_EQ(RoundInt(2147483647.4), 2147483647);
    EXPECT_THROW(RoundInt(2147483647.5), ERangeError);
    EXPECT_THROW(RoundInt(-3e10), ERangeError);

    SetFormatSettings();
    SetLocaleDecimalSeparatorForTesting(',');
    EXPECT_EQ(StrToCurrLoc("12,50", '0', Currency()).ToString(), "12.50");
    EXPECT_EQ(StrToCurrLoc("12.50", '0', Currency()).ToString(), "12.50");
    EXPECT_EQ(StrToCurrLoc("1,5", '.', Currency()).ToString(), "1.50");
    EXPECT_EQ(StrToCurrLoc("abc", '0', Currency::FromUnits(7)).ToString(), "7.00");
    EXPECT_DOUBLE_EQ(StrToFloatPt("3,25"), 3.25);
    EXPECT_EQ(StrToCurrPt("12.345").Raw(), 123450);
    EXPECT_EQ(StrToCurrPt("3,25").ToString(), "3.25");
    EXPECT_TRUE(StrToCurrPt("1.2.3").IsZero());
    SetLocaleDecimalSeparatorForTesting(0);
    EXPECT_TRUE(FloatsEqual(0.1 + 0.2, 0.3, 1e-9));
    EXPECT_FALSE(FloatsEqual(1, 1.1, -0.05));
}

TEST(MerovoMsg, TestBitTakesTheBitNumberModulo32) {
    EXPECT_TRUE(TestBit(0b100, 2));
    EXPECT_FALSE(TestBit(0b100, 1));
    EXPECT_TRUE(TestBit(0b100, 34));
    EXPECT_TRUE(TestBit(0x80000000u, 31));
    EXPECT_FALSE(TestBit(255, 8));
}

TEST(MerovoMsg, CardServiceMembers) {
    EXPECT_EQ(DecimalPlaces("12.345"), 3);
    EXPECT_EQ(DecimalPlaces("12"), 0);
    EXPECT_THROW(DecimalPlaces("1x"), EConvertError);
    EXPECT_EQ(ReplaceChar("1,2,3", ',', '.'), "1.2.3");
    EXPECT_EQ(DoubleWidth("AB"), "@A@B");
    EXPECT_EQ(DoubleWidth(""), "");
    EXPECT_EQ(VarToSQL(std::nullopt), "NULL");
    EXPECT_EQ(VarToSQL(std::string("5")), "5");
    EXPECT_EQ(Int64ToSQL(0), "NULL");
    EXPECT_EQ(Int64ToSQL(-12), "-12");
    EXPECT_EQ(RemoveSpaces(" a b "), "ab");
    EXPECT_EQ(SafeRecordText("A;B\r\n\tC"), "A B   C");
    EXPECT_EQ(SafeRecordText(std::string("x\0y", 3)), "x y");
    EXPECT_EQ(SafeRecordText("\xCC\xC0\xD1\xC0 @1"), "\xCC\xC0\xD1\xC0 @1"); // 1251 letters stay
}

TEST(MerovoMsg, ShowMsgAddsIconTaskModalAndTheTitleForAnEmptyCaption) {
    TRecordingMessageBoxSink boxes;
    boxes.QueueAnswer(IDNO);
    SetApplicationTitle(Ansi("Сървър"));
    EXPECT_EQ(ShowMsg(nullptr, Ansi("Изход?"), mkQuestion, MB_YESNO), IDNO);
    EXPECT_EQ(ShowMsg(nullptr, "x", mkError, MB_OK, "Own", MB_DEFBUTTON2), IDOK);
    EXPECT_EQ(ShowMsg(nullptr, "x", 9, MB_OK), IDOK);
    ASSERT_EQ(boxes.Boxes.size(), 3u);
    EXPECT_EQ(boxes.Boxes[0].Text, "Изход?");
    EXPECT_EQ(boxes.Boxes[0].Caption, "Сървър");
    EXPECT_EQ(boxes.Boxes[0].Flags, MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL);
    EXPECT_EQ(boxes.Boxes[1].Caption, "Own");
    EXPECT_EQ(boxes.Boxes[1].Flags, MB_OK | MB_ICONERROR | MB_TASKMODAL | MB_DEFBUTTON2);
    EXPECT_EQ(boxes.Boxes[2].Flags & MB_ICONMASK, 0u);
}

TEST(MerovoMsg, FormatSettings) {
    SetFormatSettings();
    TDateTime dt = EncodeDate(2026, 3, 1) + EncodeTime(7, 5, 9, 0).Value;
    EXPECT_EQ(DateToStr(dt), "01.03.2026");
    EXPECT_EQ(TimeToStr(dt), "07:05:09");
    EXPECT_EQ(FormatDateTime("ddd", dt), Ansi("нд"));
    SetFormatSettings("dd.mm.yy");
    EXPECT_EQ(DateToStr(dt), "01.03.26");
    SetFormatSettings();
}

} // namespace

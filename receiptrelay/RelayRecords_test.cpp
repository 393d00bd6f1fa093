#include "receiptrelay/RelayRecords.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

Currency C(const char* text) {
    return *Currency::Parse(text);
}

std::vector<std::string> Texts(const std::vector<TRelayRecord>& records) {
    std::vector<std::string> texts;
    for (const auto& r : records)
        texts.push_back(r.Text);
    return texts;
}

// Receipt 12 of ECR 3, table 57: a cola at 1.20 five times and an item
// without a Nomen row, 10.00 in all before the surcharge.
TReceiptDoc Document(const char* nadbavki = "0") {
    TReceiptDoc doc;
    doc.DocUniqID = 41;
    doc.Bon = 12;
    doc.Ecr = 3;
    doc.Komentar = "BAR";
    doc.OperNo = 5;
    doc.OperName = "IVAN";
    doc.Masa = 57;
    doc.Nadbavki = C(nadbavki);
    doc.Total = C("10") + doc.Nadbavki;
    doc.Lines = {{15, "COLA", C("1.2"), C("5"), 1, 2, 2}, {16, "", C("2"), C("2"), 0, 0, 9}};
    return doc;
}

TComposeSettings Settings(bool locked, bool summarized) {
    TComposeSettings s;
    s.KeyboardLocked = locked;
    s.Summarized = summarized;
    s.ModelKind = 20;
    s.Summary = {999999999999, DefaultSummaryName(), 3, 4, 5};
    s.DefTaxGroup = 2;
    return s;
}

const std::vector<std::string> kHeader = {
    "P;..................;;;;;",  "P;" + Ansi("С-КA:   12") + ";;;;;",
    "P;POS: 3 BAR       ;;;;;",   "P;" + Ansi("ОПР: 5 IVAN      ") + ";;;;;",
    "P;" + Ansi("МАСА:   5-7") + ";;;;;", "P;..................;;;;;",
};
const std::vector<std::string> kDetailedSales = {
    "S;41;15;COLA;1.20;5.000;1;2;2;",
    "S;41;16;PLU 16;2.00;2.000;1;2;2;",
};
const std::vector<std::string> kSummarySale = {
    "S;41;999999999999;" + Ansi("КОНСУМАЦИЯ") + ";10.00;1.000;4;5;3;",
};

TEST(ComposeReceipt, ClosingRecordsByKeyboardPathFormatAndSurcharge) {
    const std::string surchargeSale = "S;41;0;" + Ansi("Надбавки") + ";2.00;1.000;1;1;2;";
    struct {
        bool locked, automatic, summarized;
        const char* nadbavki;
        std::vector<std::string> tail;
    } rows[] = {
        {true, false, false, "0", {"T;0;;", "M;41;"}},
        {true, false, false, "2", {surchargeSale, "T;0;;", "M;41;"}},
        {true, true, false, "0", {"T;0;;", "M;41;"}},
        {true, true, false, "2", {surchargeSale, "T;0;;", "M;41;"}},
        {true, false, true, "0", {"T;0;;", "M;41;"}},
        {true, false, true, "2", {surchargeSale, "T;0;;", "M;41;"}},
        {true, true, true, "0", {"T;0;;", "M;41;"}},
        {true, true, true, "2", {surchargeSale, "T;0;;", "M;41;"}},
        {false, true, false, "0", {"T;4;;", "N;", "T;0;;", "M;41;"}},
        {false, true, false, "2", {"T;4;;", "C;0;20.00;", "N;", "T;0;;", "M;41;"}},
        {false, true, true, "0", {"T;4;;", "N;", "T;0;;", "M;41;"}},
        {false, true, true, "2", {"T;4;;", "C;0;20.00;", "N;", "T;0;;", "M;41;"}},
        {false, false, false, "0", {"T;4;;", "T;4;;", "M;41;", "F;"}},
        {false, false, false, "2", {"T;4;;", "C;0;20.00;", "T;4;;", "M;41;", "F;"}},
        {false, false, true, "0", {"T;4;;", "M;41;", "F;"}},
        {false, false, true, "2", {"T;4;;", "C;0;20.00;", "T;4;;", "M;41;", "F;"}},
    };
    for (const auto& row : rows) {
        const std::string what = std::string(row.locked ? "locked" : "active") +
                                 (row.automatic ? " automatic " : " request ") +
                                 (row.summarized ? "summarized" : "detailed") + " N=" + row.nadbavki;
        const auto records =
            ComposeReceipt(Document(row.nadbavki), Settings(row.locked, row.summarized),
                           row.automatic ? TReceiptPath::Automatic : TReceiptPath::Request);
        std::vector<std::string> want = kHeader;
        const auto& sales = row.summarized ? kSummarySale : kDetailedSales;
        want.insert(want.end(), sales.begin(), sales.end());
        want.insert(want.end(), row.tail.begin(), row.tail.end());
        EXPECT_EQ(Texts(records), want) << what;
        for (const auto& r : records)
            EXPECT_EQ(r.DocUniqID, 41) << what;
    }
}

TEST(ComposeReceipt, RolesAndLineKeysTellWhatEachRecordPrints) {
    const auto records = ComposeReceipt(Document("2"), Settings(true, false), TReceiptPath::Request);
    ASSERT_EQ(records.size(), 11u);
    EXPECT_EQ(records[6].Role, TRecordRole::Sale);
    EXPECT_EQ(records[6].Line, (TLineKey{41, 15, C("1.2"), 2}));
    EXPECT_EQ(records[7].Line, (TLineKey{41, 16, C("2"), 9})); // the tax group as stored
    EXPECT_EQ(records[8].Role, TRecordRole::Surcharge);
    EXPECT_FALSE(records[8].Line);
    EXPECT_EQ(records[10].Role, TRecordRole::Mark);
    const auto summarized = ComposeReceipt(Document(), Settings(true, true), TReceiptPath::Request);
    EXPECT_EQ(summarized[6].Role, TRecordRole::Sale);
    EXPECT_FALSE(summarized[6].Line); // no document line is marked
}

TEST(ComposeReceipt, ADiscountAndAPartlyPrintedDocument) {
    TReceiptDoc doc = Document("-1.5");
    EXPECT_EQ(ComposeReceipt(doc, Settings(true, false), TReceiptPath::Request)[8].Text,
              "S;41;0;" + Ansi("Отстъпки") + ";1.50;-1.000;1;1;2;");
    EXPECT_EQ(ComposeReceipt(doc, Settings(false, false), TReceiptPath::Automatic)[9].Text,
              "C;1;15.00;");

    // The cola was printed before, and with it the whole surcharge: the
    // rest goes without one. A percentage is applied by the register to
    // what it sells, so each print carries it.
    doc = Document("2");
    doc.Lines.erase(doc.Lines.begin());
    doc.PrintedBefore = true;
    const auto locked = Texts(ComposeReceipt(doc, Settings(true, false), TReceiptPath::Automatic));
    EXPECT_EQ(std::vector<std::string>(locked.begin() + 7, locked.end()),
              (std::vector<std::string>{"T;0;;", "M;41;"}));
    EXPECT_EQ(ComposeReceipt(doc, Settings(false, false), TReceiptPath::Automatic)[8].Text,
              "C;0;20.00;");
}

TEST(ComposeReceipt, DatabaseTextsCannotShiftTheFields) {
    TReceiptDoc doc = Document();
    doc.Komentar = "BAR;MAIN\x01HALL";
    doc.OperName = "IVA;N";
    doc.Lines[0].Name = "COLA;0.5\t1";
    TComposeSettings s = Settings(true, false);
    s.ModelKind = 6; // 14 characters of a name
    doc.Lines[1].Name = "A VERY LONG ITEM NAME";
    const auto records = ComposeReceipt(doc, s, TReceiptPath::Request);
    EXPECT_EQ(records[2].Text, "P;POS: 3 BAR MAIN H;;;;;");
    EXPECT_EQ(records[3].Text, "P;" + Ansi("ОПР: 5 IVA N     ") + ";;;;;");
    EXPECT_EQ(records[6].Text, "S;41;15;COLA 0.5 1;1.20;5.000;1;2;2;");
    EXPECT_EQ(records[7].Text, "S;41;16;A VERY LONG IT;2.00;2.000;1;2;2;");
    s.Summarized = true;
    s.Summary.Name = "SUM;\r\n";
    EXPECT_EQ(ComposeReceipt(doc, s, TReceiptPath::Request)[6].Text,
              "S;41;999999999999;SUM   ;10.00;1.000;4;5;3;");
}

TEST(RecordFields, TextsOfTheSaleFields) {
    EXPECT_EQ(PriceText(C("12.4"), 2), "12.40");
    EXPECT_EQ(PriceText(C("12.4"), 0), "12");
    EXPECT_EQ(PriceText(C("12.5"), 0), "13");
    EXPECT_EQ(PriceText(C("0.005"), 1), "0.01");
    EXPECT_EQ(QuantityText(C("1")), "1.000");
    EXPECT_EQ(QuantityText(C("0.5")), "0.500");
    EXPECT_EQ(QuantityText(C("-2.0005")), "-2.001");
    EXPECT_EQ(QuantityText(C("123456.789")), "123456.790"); // eight significant digits
    struct {
        int value;
        const char* department;
        const char* group;
        const char* tax;
    } rows[] = {{0, "1", "2", "2"}, {1, "1", "1", "1"}, {8, "8", "8", "8"}, {9, "9", "9", "2"},
                {10, "1", "10", "2"}, {99, "1", "99", "2"}, {100, "1", "2", "2"}, {-1, "1", "2", "2"}};
    for (const auto& row : rows) {
        EXPECT_EQ(DepartmentText(row.value), row.department) << row.value;
        EXPECT_EQ(GroupText(row.value), row.group) << row.value;
        EXPECT_EQ(TaxGroupText(row.value, 2), row.tax) << row.value;
    }
    EXPECT_EQ(TaxGroupText(std::nullopt, 4), "4");
    EXPECT_EQ(ItemNameOrPlu("", 77), "PLU 77");
}

TEST(RecordFields, PercentageOfTheSurchargeOnTheAmountBeforeIt) {
    struct {
        const char* nadbavki;
        const char* total;
        const char* percent;
    } rows[] = {
        {"2", "12", "20.00"},
        {"4.55", "50.05", "10.00"},
        {"1", "3", "50.00"},
        {"1", "4", "33.33"},
        {"-5", "45", "10.00"},     // a discount gives its size
        {"10", "10", "99.99"},     // a surcharge equal to the total: no base
        {"-30", "-10", "99.99"},   // a discount larger than the base
        {"15", "25", "99.99"},     // 150 %
        {"1", "20001", "0.00"},    // 0.00005: the tie goes to the even 0
        {"3", "20003", "0.02"},    // 0.00015: to the even 2
        {"1", "30001", "0.00"},
        {"0.0001", "0.0002", "99.99"}, // base 0.0001
    };
    for (const auto& row : rows)
        EXPECT_EQ(PercentText(C(row.nadbavki), C(row.total)), row.percent)
            << row.nadbavki << " of " << row.total;
}

TEST(Requests, CodesAnswersAndNotices) {
    struct {
        const char* code;
        bool valid;
        int bon, ecr;
    } rows[] = {
        {"12", false, 0, 0},    {"1234567", false, 0, 0}, {"123", true, 1, 23},
        {"1203", true, 12, 3},  {"123456", true, 1234, 56}, {"AB03", true, 0, 3},
        {"12XY", true, 12, 0},  {"", false, 0, 0},
    };
    for (const auto& row : rows) {
        auto parsed = ParseRequestCode(row.code);
        ASSERT_EQ(parsed.has_value(), row.valid) << row.code;
        if (parsed) {
            EXPECT_EQ(parsed->Bon, row.bon) << row.code;
            EXPECT_EQ(parsed->Ecr, row.ecr) << row.code;
        }
    }
    EXPECT_EQ(RequestAnswerText(TRequestAnswer::Found, true), Ansi("ПЕЧАТ...; ; ; ; ;"));
    EXPECT_EQ(RequestAnswerText(TRequestAnswer::Invalid, true),
              ".................." ";" + Ansi("НЕВАЛИДНА;БЕЛЕЖКА;") + "..................;;");
    EXPECT_EQ(RequestAnswerText(TRequestAnswer::NotFound, true),
              "..................;" + Ansi("БЕЛЕЖКАТА;@Н@Е Е НАМЕРЕНА;") + "..................;;");
    for (auto answer : {TRequestAnswer::Invalid, TRequestAnswer::NotFound, TRequestAnswer::Found})
        EXPECT_EQ(RequestAnswerText(answer, false), "?;;;;;");
    EXPECT_EQ(Texts(NotFoundNotice(false)),
              (std::vector<std::string>{"P;..................;;;;;", "P;" + Ansi("БЕЛЕЖКАТА") + ";;;;;",
                                        "P;" + Ansi("@Н@Е Е НАМЕРЕНА") + ";;;;;",
                                        "P;..................;;;;;", "T;0;;", "F;"}));
    EXPECT_EQ(Texts(InvalidNotice(false))[1], "P;" + Ansi("НЕВАЛИДНА") + ";;;;;");
    EXPECT_EQ(InvalidNotice(false)[0].DocUniqID, 0);
}

} // namespace

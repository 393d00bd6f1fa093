// The registers' list prints: how rows fall onto pages, what the count
// line says, and the three prints written as PDF files (build-test/renders/).
#include "backoffice/registers/ListReport.h"

#include "backoffice/registers/RegistersFixture.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QRegularExpression>

namespace {

using TPages = std::vector<std::pair<int, int>>;

TEST(ListReportPages, RowsFillThePagesAndTheCountLineNeedsARowsPlace) {
    struct Case {
        int rows, first, others;
        TPages pages;
    } cases[] = {
        {0, 10, 20, {{0, 0}}},
        {5, 10, 20, {{0, 5}}},
        {9, 10, 20, {{0, 9}}},
        {10, 10, 20, {{0, 10}, {10, 10}}}, // a full first page: the count line alone on the next
        {25, 10, 20, {{0, 10}, {10, 25}}},
        {30, 10, 20, {{0, 10}, {10, 30}, {30, 30}}},
        {3, 0, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 3}}}, // no room at all still prints every row
    };
    for (const Case& c : cases)
        EXPECT_EQ(ListReportPages(c.rows, c.first, c.others), c.pages) << c.rows;
}

// Pages of a PDF file.
int PdfPages(const std::string& path) {
    const QString text = QString::fromLatin1(QByteArray::fromStdString(ReadFileBytes(path)));
    return static_cast<int>(text.count(QRegularExpression(QStringLiteral("/Type\\s*/Page[^s]"))));
}

class ListPrints : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(1, "Служители");
        Exec("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= 150) DO BEGIN "
             "INSERT INTO Accounts (AccID, AccType, Block) VALUES (:I, 1, MOD(:I, 2) * 3); "
             "INSERT INTO Members (AccID, AccMemID, Name, Komentar, PassNo) VALUES (:I, 0, "
             "'Титуляр ' || :I, "
             "'Коментар', 'AB' || :I); "
             "INSERT INTO Cards (CardID, CardNum, ExpDate, Block, AccID, AccMemID) VALUES (:I, "
             "'P-' || :I, "
             "'2030-01-01', IIF(:I = 2, 101, 0), IIF(:I > 130, NULL, :I), IIF(:I > 130, NULL, 0)); "
             "I = I + 1; END END");
        trn.StartTransaction();
    }

    std::string Pdf(const char* name) {
        const std::string dir = BuildDir() + "/renders";
        QDir().mkpath(QString::fromStdString(dir));
        return dir + "/" + name + ".pdf";
    }

    TIBTransaction trn{db, kTpbReadCommitted};
};

TEST_F(ListPrints, EachListCountsItsRowsAndWritesItsPages) {
    TIBDataSet accounts(&trn), subscribers(&trn), cards(&trn);
    accounts.SelectSQL =
        "SELECT A.AccID, A.Block, T.AccName, M.Name, M.Komentar FROM Accounts A JOIN AccTypes T ON "
        "A.AccType = T.TypeID LEFT JOIN Members M ON M.AccID = A.AccID AND M.AccMemID = 0 ORDER BY "
        "1";
    subscribers.SelectSQL =
        "SELECT M.PersonID, M.Name AS IME, M.PassNo, T.AccName, C.CardID FROM Members M JOIN "
        "Accounts A ON A.AccID = M.AccID JOIN AccTypes T ON T.TypeID = A.AccType LEFT JOIN Cards C "
        "ON C.AccID = M.AccID AND C.AccMemID = M.AccMemID WHERE M.AccID <= 12 ORDER BY 1";
    cards.SelectSQL = "SELECT * FROM Cards WHERE AccID IS NULL ORDER BY CardID";
    for (TIBDataSet* ds : {&accounts, &subscribers, &cards})
        ds->Open();

    TfmListSmetkiPrint accountsPrint(accounts);
    TfmListAbonPrint subscribersPrint(subscribers);
    TfmListCardPrint allCards(cards, false), freeCards(cards, true);
    EXPECT_EQ(accountsPrint.Title, U("Сметки в системата"));
    EXPECT_EQ(accountsPrint.Summary(), U("Брой сметки: 150"));
    EXPECT_EQ(subscribersPrint.Title, U("Абонати на системата"));
    EXPECT_EQ(subscribersPrint.Summary(), U("Общо абонати: 12"));
    EXPECT_EQ(allCards.Title, U("Всички карти в системата"));
    EXPECT_EQ(freeCards.Title, U("Свободни карти в системата"));
    EXPECT_EQ(freeCards.Summary(), U("Общо карти: 20"));

    struct Case {
        const TListReport& report;
        const char* file;
        int minPages, maxPages;
    } cases[] = {{accountsPrint, "registers-accounts-list", 3, 5}, // 150 lines of about 5 mm
                 {subscribersPrint, "registers-subscribers-list", 1, 1},
                 {freeCards, "registers-free-cards-list", 1, 1}};
    for (const Case& c : cases) {
        const std::string path = Pdf(c.file);
        ASSERT_TRUE(c.report.SavePdf(QString::fromStdString(path))) << c.file;
        EXPECT_EQ(ReadFileBytes(path).substr(0, 5), "%PDF-") << c.file;
        EXPECT_GE(PdfPages(path), c.minPages) << c.file;
        EXPECT_LE(PdfPages(path), c.maxPages) << c.file;
    }
    // The register's current record is where it was.
    EXPECT_EQ(accounts.RecNo(), 1);
    EXPECT_FALSE(allCards.SavePdf(QStringLiteral("/nonexistent-folder/x.pdf")));
}

} // namespace

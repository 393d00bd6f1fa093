// The report engine without a database: pages (bands never split, headings
// on every page), every export read back (CSV and text by the test, .xlsx
// by openpyxl, PDF by pdftotext, SVG by Qt's renderer), the page file
// there and back, and the preview's saving and opening.
#include "backoffice/reports/Report.h"

#include "backoffice/reports/ReportEntries.h"
#include "backoffice/reports/ReportExport.h"
#include "backoffice/reports/ReportPreview.h"
#include "common/QtText.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TempDir.h"
#include "tests/support/WhenModal.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPageRanges>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QToolBar>

#include <gtest/gtest.h>

#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of what the program allocated (its runtime's
// interface; the compiler ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace {

using namespace reports;

QString U8(const char* s) {
    return QString::fromUtf8(s);
}

// A title, headings and `count` accounts of three lines each (a detail
// band, one document, a footer), then the summary.
TReportDoc Sample(int count) {
    TReportDoc doc;
    doc.Title = U8("Проба справка");
    doc.FooterText = U8("Проба");
    doc.Printed = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 0, 0).Value;
    TBandBuilder title(TBandKind::Title);
    doc.Bands.push_back(
        title.Text(0, kContentWidthMm, doc.Title, Qt::AlignHCenter, TTextStyle::Title)
            .NewLine()
            .Take());
    TBandBuilder header(TBandKind::ColumnHeader);
    doc.PageHeader = header.Heading(0, 30, U8("Номер"))
                         .Heading(30, 60, U8("Титуляр"))
                         .Heading(150, 40, U8("Сума"), Qt::AlignRight)
                         .NewLine()
                         .Take();
    for (int i = 1; i <= count; ++i) {
        const std::string key = std::to_string(i);
        TBandBuilder d(TBandKind::Detail, key);
        doc.Bands.push_back(
            d.Text(0, 30, QString::number(i), Qt::AlignLeft, TTextStyle::Normal, "AccId")
                .Text(30, 60, U8("Иван, \"Гошо\" Петров"), Qt::AlignLeft, TTextStyle::Normal,
                      "Name")
                .Figure(150, 40, QStringLiteral("%1.50").arg(i), "Saldo")
                .NewLine()
                .Take());
        TBandBuilder s(TBandKind::SubDetail, key);
        doc.Bands.push_back(s.Text(30, 60, U8("Плащане с карта"))
                                .Figure(150, 40, QStringLiteral("-1.25"), "Suma")
                                .Take());
        TBandBuilder f(TBandKind::GroupFooter, key);
        doc.Bands.push_back(f.RuleAbove()
                                .Text(30, 60, U8("Брой операции:"))
                                .Figure(150, 40, "1", "Count")
                                .NewLine(6)
                                .Take());
    }
    TBandBuilder sum(TBandKind::Summary);
    doc.Bands.push_back(sum.Text(0, 40, U8("Oбщо:"), Qt::AlignLeft, TTextStyle::Bold)
                            .Figure(150, 40, "123.45", "Saldo", TTextStyle::Bold)
                            .Take());
    return doc;
}

TEST(ReportPages, BandsStayWholeInOrderAndTheHeadingsTopEveryPage) {
    for (int count : {1, 40, 150}) {
        SCOPED_TRACE(count);
        const TReportDoc doc = Sample(count);
        const std::vector<TReportPage> pages = Paginate(doc);
        std::vector<std::size_t> printed;
        for (std::size_t p = 0; p < pages.size(); ++p) {
            EXPECT_EQ(pages[p].Number, static_cast<int>(p + 1));
            const auto& bands = pages[p].Bands;
            ASSERT_FALSE(bands.empty());
            // The headings come first, after the title on the first page.
            const std::size_t first = p == 0 ? 1 : 0;
            ASSERT_GT(bands.size(), first);
            EXPECT_EQ(bands[first].Index, TPlacedBand::kPageHeader);
            double below = kMarginMm;
            for (const TPlacedBand& b : bands) {
                EXPECT_GE(b.Top + 1e-9, below);
                below = b.Top + BandOf(doc, b).Height;
                EXPECT_LE(below, kPageHeightMm - kMarginMm - kFooterMm +
                                     1e-9); // never split, never under the footer
                if (b.Index != TPlacedBand::kPageHeader) printed.push_back(b.Index);
            }
        }
        ASSERT_EQ(printed.size(), doc.Bands.size());
        for (std::size_t i = 0; i < printed.size(); ++i)
            EXPECT_EQ(printed[i], i);
        EXPECT_EQ(pages.size() > 1, count > 1);
    }
}

TEST(ReportPages, ABandTallerThanAPageGetsAPageOfItsOwn) {
    const TReportDoc sample = Sample(2);
    TReportDoc doc = sample;
    doc.Bands.clear();
    TBandBuilder tall(TBandKind::Detail, "tall");
    for (int i = 0; i < 80; ++i)
        tall.Text(0, 50, QString::number(i)).NewLine();
    for (std::size_t i = 0; i < sample.Bands.size(); ++i) {
        if (i == 2) doc.Bands.push_back(tall.Take());
        doc.Bands.push_back(sample.Bands[i]);
    }
    const std::vector<TReportPage> pages = Paginate(doc);
    ASSERT_EQ(pages.size(), 3u);
    EXPECT_EQ(pages[1].Bands.size(), 2u); // the headings and the tall band
    EXPECT_EQ(BandOf(doc, pages[1].Bands[1]).Key, "tall");
}

// The bytes the program holds on its heap.
std::size_t HeapBytes() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

// A document line as the detailed reports print it: eight texts, each a figure.
TReportBand DocumentLine(int n) {
    TBandBuilder b(TBandKind::SubDetail, std::to_string(n));
    b.Text(0, 16, QString::number(n), Qt::AlignLeft, TTextStyle::Normal, "TransId")
        .Text(16, 30, U8("05.03.2024 14:30:%1").arg(n % 60), Qt::AlignLeft, TTextStyle::Normal,
              "Data")
        .Text(46, 39, U8("Плащане с карта"), Qt::AlignLeft, TTextStyle::Normal, "Operation")
        .Text(85, 13, QString::number(n % 7), Qt::AlignLeft, TTextStyle::Normal, "EcrId")
        .Figure(98, 20, QStringLiteral("-%1.25").arg(n % 100), "Suma")
        .Text(120, 30, U8("Каса на бара"), Qt::AlignLeft, TTextStyle::Normal, "Komentar")
        .Text(150, 12, QString::number(1000 + n % 50), Qt::AlignLeft, TTextStyle::Normal, "CardId")
        .Text(162, 28, U8("Иван Петров"), Qt::AlignLeft, TTextStyle::Normal, "Member");
    return b.Take();
}

// A year of documents is more lines than memory should hold: the document
// keeps a few bytes a line (where it waits, its kind and height), and reads
// back, lays out and paints what it was given.
TEST(ReportPages, ManyLinesTakeMemoryByTheirCountNotTheirTexts) {
    constexpr int kLines = 40000;
    TReportDoc doc = Sample(1);
    const std::size_t before = HeapBytes();
    for (int n = 0; n < kLines; ++n)
        doc.Bands.push_back(DocumentLine(n));
    const std::size_t held = HeapBytes() - before;
    EXPECT_LT(held / kLines, 100u) << held << " bytes for " << kLines << " lines";

    const TReportBand middle = doc.Bands[doc.Bands.size() - kLines / 2];
    const TReportBand expected = DocumentLine(kLines / 2);
    EXPECT_EQ(middle.Key, expected.Key);
    ASSERT_EQ(middle.Texts.size(), expected.Texts.size());
    for (std::size_t i = 0; i < expected.Texts.size(); ++i) {
        EXPECT_EQ(middle.Texts[i].Text, expected.Texts[i].Text);
        EXPECT_EQ(middle.Texts[i].Field, expected.Texts[i].Field);
        EXPECT_EQ(middle.Texts[i].X, expected.Texts[i].X);
    }
    EXPECT_EQ(doc.Value(TBandKind::SubDetail, std::to_string(kLines - 1), "Suma"),
              QStringLiteral("-99.25"));

    const std::vector<TReportPage> pages = Paginate(doc);
    std::size_t placed = 0;
    for (const TReportPage& page : pages)
        for (const TPlacedBand& b : page.Bands)
            placed += b.Index != TPlacedBand::kPageHeader;
    EXPECT_EQ(placed, doc.Bands.size());
    // A page from the middle paints its lines.
    QImage image(400, 566, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        PaintPage(p, doc, pages[pages.size() / 2], static_cast<int>(pages.size()));
    }
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            inked += image.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 2000);
}

class ReportExport : public ::testing::Test {
protected:
    TTempDir dir;
    TReportDoc doc = Sample(60);
    QString File(const char* name) { return QString::fromStdString(dir.File(name)); }
    static QString Read(const QString& name) {
        QFile f(name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return QString::fromUtf8(f.readAll());
    }
    static QString Run(const QString& program, const QStringList& args) {
        QProcess p;
        p.start(program, args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput());
    }
    // The lines that a script prints about the workbook's sheet (`ws`), read by openpyxl.
    static QStringList ReadXlsx(const QString& name, const char* script) {
        return Run(QStringLiteral("/usr/bin/python3"),
                   {QStringLiteral("-c"),
                    QStringLiteral("import openpyxl,sys\n"
                                   "ws = openpyxl.load_workbook(sys.argv[1]).active\n") +
                        QString::fromUtf8(script),
                    name})
            .split('\n', Qt::SkipEmptyParts);
    }
};

TEST_F(ReportExport, CsvAndTextHoldEveryLineInReadingOrder) {
    ASSERT_TRUE(ExportReport(doc, TExportFormat::Csv, File("r.csv")));
    const QStringList rows = Read(File("r.csv")).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 2 + 60 * 3 + 1);
    EXPECT_EQ(rows[0], U8("Проба справка"));
    EXPECT_EQ(rows[1], U8("Номер,Титуляр,Сума"));
    // A comma or a quote puts the cell in quotes, quotes doubled.
    EXPECT_EQ(rows[2], U8("1,\"Иван, \"\"Гошо\"\" Петров\",1.50"));
    EXPECT_EQ(rows.back(), U8("Oбщо:,123.45"));

    ASSERT_TRUE(ExportReport(doc, TExportFormat::Text, File("r.txt")));
    const QStringList lines = Read(File("r.txt")).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), rows.size());
    // Figures end at their column's right edge: one column of amounts.
    const int edge = lines[2].size();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral("1.50")));
    EXPECT_EQ(lines[3].size(), edge);
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("-1.25")));
    EXPECT_TRUE(lines[3].contains(U8("Плащане с карта")));
}

TEST_F(ReportExport, HtmlRtfAndXlsxReadBack) {
    ASSERT_TRUE(ExportReport(doc, TExportFormat::Html, File("r.html")));
    const QString html = Read(File("r.html"));
    EXPECT_TRUE(html.contains(U8("<td>Иван, &quot;Гошо&quot; Петров</td>")));
    EXPECT_TRUE(html.contains(U8("<td align=\"right\"><b>123.45</b></td>")));

    ASSERT_TRUE(ExportReport(doc, TExportFormat::Rtf, File("r.rtf")));
    const QString rtf = Read(File("r.rtf"));
    EXPECT_TRUE(rtf.startsWith(QStringLiteral("{\\rtf1")));
    // "Oбщо:" keeps its Latin O; the Cyrillic letters go as RTF's Unicode escapes.
    EXPECT_TRUE(rtf.contains(QStringLiteral("{\\b O\\u1073?\\u1097?\\u1086?:}")));

    ASSERT_TRUE(ExportReport(doc, TExportFormat::Xlsx, File("r.xlsx")));
    const QStringList rows =
        ReadXlsx(File("r.xlsx"), "for r in ws.iter_rows(values_only=True):\n"
                                 "    print('|'.join('' if v is None else repr(v) for v in r))\n");
    ASSERT_EQ(rows.size(), 2 + 60 * 3 + 1);
    // Amounts are numbers, texts are texts.
    EXPECT_EQ(rows[2], U8("1|'Иван, \"Гошо\" Петров'|1.5"));
    EXPECT_EQ(rows.back(), U8("'Oбщо:'|123.45|"));
}

TEST_F(ReportExport, TheSpreadsheetHoldsMomentsAsDatesAndColumnsWideEnoughForTheirTexts) {
    TReportDoc sheet;
    TBandBuilder title(TBandKind::Title);
    sheet.Bands.push_back(title.Text(0, kContentWidthMm, U8("Подробна справка по сметки за период"))
                              .NewLine()
                              .Take());
    const TDateTime moment = EncodeDate(2024, 3, 5) + EncodeTime(14, 30, 7, 0).Value;
    const QString holder = U8("Иванка Стоянова-Петрова, отдел доставки");
    TBandBuilder line(TBandKind::Detail, "1");
    sheet.Bands.push_back(line.Text(0, 30, ToQString(DateTimeToStr(moment)))
                              .Text(30, 60, holder)
                              .Text(90, 20, ToQString(DateToStr(EncodeDate(2030, 6, 30))))
                              .Figure(150, 40, "-12.50", "Suma")
                              .NewLine()
                              .Take());
    ASSERT_TRUE(ExportReport(sheet, TExportFormat::Xlsx, File("d.xlsx")));
    const QStringList out = ReadXlsx(
        File("d.xlsx"), "print('|'.join(type(v).__name__ + ':' + str(v) for v in "
                        "list(ws.iter_rows(min_row=2, values_only=True))[0]))\n"
                        "print('|'.join(str(ws.column_dimensions[c].width) for c in 'ABCD'))\n");
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0], U8("datetime:2024-03-05 14:30:07|str:") + holder +
                          U8("|datetime:2030-06-30 00:00:00|float:-12.5"));
    const QStringList widths = out[1].split('|');
    ASSERT_EQ(widths.size(), 4);
    const int texts[] = {static_cast<int>(ToQString(DateTimeToStr(moment)).size()),
                         static_cast<int>(holder.size()), 10, 6};
    for (int c = 0; c < 4; ++c)
        EXPECT_GE(widths[c].toDouble(), texts[c]) << c;
    // The title runs over its neighbours and leaves the first column as its figures need it.
    EXPECT_LT(widths[0].toDouble(), 30);
}

TEST_F(ReportExport, PdfAndSvgPagesCarryTheTextAndThePageNumbers) {
    const int pageCount = static_cast<int>(Paginate(doc).size());
    ASSERT_GE(pageCount, 2);
    ASSERT_TRUE(ExportReport(doc, TExportFormat::Pdf, File("r.pdf")));
    const QStringList pages = Run(QStringLiteral("pdftotext"), {File("r.pdf"), QStringLiteral("-")})
                                  .split('\f', Qt::SkipEmptyParts);
    ASSERT_GE(pages.size(), pageCount);
    for (int p = 0; p < pageCount; ++p) {
        EXPECT_TRUE(pages[p].contains(U8("стр. ") + QString::number(p + 1))) << p;
        EXPECT_TRUE(pages[p].contains(U8("Титуляр"))) << p;
        EXPECT_TRUE(pages[p].contains(QStringLiteral("05.03.2024 14:30:00"))) << p;
    }
    EXPECT_TRUE(pages[0].contains(U8("Проба справка")));

    QStringList written;
    ASSERT_TRUE(ExportReport(doc, TExportFormat::Svg, File("r.svg"), &written));
    ASSERT_EQ(written.size(), pageCount);
    for (int p = 0; p < pageCount; ++p) {
        EXPECT_EQ(written[p], File("r") + '-' + QString::number(p + 1) + QStringLiteral(".svg"));
        EXPECT_TRUE(QSvgRenderer(written[p]).isValid());
        EXPECT_TRUE(Read(written[p]).contains(U8("стр. ") + QString::number(p + 1)));
    }
}

TEST_F(ReportExport, ThePageFileComesBackWholeAndAForeignFileIsRefused) {
    ASSERT_TRUE(SavePageFile(doc, File("r.mrp")));
    const std::optional<TReportDoc> back = LoadPageFile(File("r.mrp"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->Title, doc.Title);
    EXPECT_EQ(back->Printed, doc.Printed);
    EXPECT_EQ(ReportCsv(*back), ReportCsv(doc));
    EXPECT_EQ(back->Value(TBandKind::Detail, "7", "Saldo"), QStringLiteral("7.50"));
    EXPECT_EQ(Paginate(*back).size(), Paginate(doc).size());

    WriteFileBytes(dir.File("text.mrp"), "not a report");
    EXPECT_FALSE(LoadPageFile(File("text.mrp")));
    const std::string whole = ReadFileBytes(dir.File("r.mrp"));
    WriteFileBytes(dir.File("cut.mrp"), whole.substr(0, whole.size() / 2));
    EXPECT_FALSE(LoadPageFile(File("cut.mrp")));
    EXPECT_FALSE(LoadPageFile(File("missing.mrp")));
}

// A saved report that is broken or made to harm is refused with its reason:
// nothing loads with a position off the page, and a count in the file makes
// nothing before the bytes it needs are there.
TEST_F(ReportExport, ABrokenPageFileIsRefusedWithItsReason) {
    TReportDoc one;
    one.Title = QStringLiteral("T");
    one.Bands.push_back(TBandBuilder(TBandKind::Detail, "1").Text(10, 50, QStringLiteral("x")).Take());
    auto bytesOf = [this](const TReportDoc& d) {
        EXPECT_TRUE(SavePageFile(d, File("w.mrp")));
        return ReadFileBytes(dir.File("w.mrp"));
    };
    // The file of a changed copy of `one`.
    auto changed = [&](const std::function<void(TReportDoc&)>& change) {
        TReportDoc d = one;
        change(d);
        return bytesOf(d);
    };
    auto band = [&](const std::function<void(TReportBand&)>& change) {
        return changed([&](TReportDoc& d) {
            TReportBand b = d.Bands[0];
            change(b);
            d.Bands.clear();
            d.Bands.push_back(b);
        });
    };
    auto text = [&](const std::function<void(TReportText&)>& change) {
        return band([&](TReportBand& b) { change(b.Texts[0]); });
    };
    // The last four bytes of a file (a count) replaced, big-endian as the file keeps them.
    auto withCount = [](std::string bytes, quint32 n) {
        for (int i = 0; i < 4; ++i)
            bytes[bytes.size() - 1 - i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return bytes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::string whole = bytesOf(one);
    const std::string noBands = changed([](TReportDoc& d) { d.Bands.clear(); });
    const std::string noTexts = band([](TReportBand& b) { b.Texts.clear(); });
    const std::string theBand = whole.substr(noBands.size());
    const std::string theText = whole.substr(noTexts.size());
    std::string otherKind = whole;
    otherKind[noBands.size()] = 7;

    struct TCase {
        const char* name;
        std::string bytes;
        const char* error;
    } cases[] = {
        {"a million bands in a short file", withCount(noBands, 1000000) + theBand,
         "повече ленти, отколкото файлът съдържа"},
        {"four billion texts in a band", withCount(noTexts, 0xFFFFFFFF) + theText,
         "лента 1: повече текстове, отколкото файлът съдържа"},
        {"band of a kind unknown", otherKind, "лента 1: непознат вид лента"},
        {"band height not a number", band([&](TReportBand& b) { b.Height = nan; }),
         "лента 1: височината е извън страницата"},
        {"band height negative", band([](TReportBand& b) { b.Height = -4; }),
         "лента 1: височината е извън страницата"},
        {"page header endless",
         changed([&](TReportDoc& d) {
             d.PageHeader = d.Bands[0];
             d.PageHeader->Height = inf;
         }),
         "горна лента на страницата: височината е извън страницата"},
        {"text far off the page", text([](TReportText& t) { t.X = 1e300; }),
         "лента 1: текст 1 е извън страницата"},
        {"text wider than the page", text([](TReportText& t) { t.X = 200, t.W = 50; }),
         "лента 1: текст 1 е извън страницата"},
        {"text width not a number", text([&](TReportText& t) { t.W = nan; }),
         "лента 1: текст 1 е извън страницата"},
        {"text above its band", text([&](TReportText& t) { t.Y = -inf; }),
         "лента 1: текст 1 е извън страницата"},
        {"text of no lines", text([](TReportText& t) { t.Lines = 0; }), "лента 1: текст 1 е повреден"},
        {"printed at no moment", changed([&](TReportDoc& d) { d.Printed.Value = nan; }),
         "невалиден час на отпечатване"},
        {"cut inside the band", whole.substr(0, whole.size() - 1), "лента 1: файлът е непълен"},
        {"no report at all", "not a report", "файлът не е записана справка"},
    };
    for (const TCase& c : cases) {
        WriteFileBytes(dir.File("broken.mrp"), c.bytes);
        QString error;
        EXPECT_FALSE(LoadPageFile(File("broken.mrp"), &error)) << c.name;
        EXPECT_EQ(error.toStdString(), c.error) << c.name;
    }
    QString error;
    EXPECT_FALSE(LoadPageFile(File("missing.mrp"), &error));
    EXPECT_EQ(error.toStdString(), "файлът не може да бъде отворен");
    // The edges of the page still load.
    WriteFileBytes(dir.File("edge.mrp"), text([](TReportText& t) { t.X = 0, t.W = kPageWidthMm; }));
    EXPECT_TRUE(LoadPageFile(File("edge.mrp")));
}

TEST_F(ReportExport, ThePreviewSavesByFilterOrNameOpensAPageFileAndSaysWhenItCannot) {
    TRecordingMessageBoxSink boxes;
    TReportPreview preview(doc);
    EXPECT_EQ(preview.windowTitle(), doc.Title);
    ASSERT_TRUE(preview.SaveAs(File("by-name.mrp")));

    TReportPreview viewer(TReportDoc{});
    ASSERT_TRUE(viewer.Open(File("by-name.mrp")));
    EXPECT_EQ(viewer.Doc().Title, doc.Title);
    EXPECT_EQ(viewer.View().PageCount(), static_cast<int>(Paginate(doc).size()));
    EXPECT_EQ(viewer.windowTitle(), doc.Title);
    EXPECT_TRUE(boxes.Boxes.empty());

    ASSERT_TRUE(preview.SaveAs(File("r.csv")));
    EXPECT_FALSE(viewer.Open(File("r.csv")));
    EXPECT_FALSE(preview.SaveAs(File("no-folder/r.csv")));
    ASSERT_EQ(boxes.Boxes.size(), 2u);
    EXPECT_EQ(viewer.Doc().Title, doc.Title); // the report shown stays
}

// What a saved file is, read from the file itself.
QString KindOfFile(const QString& name) {
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("missing");
    const QByteArray head = f.read(8);
    if (head.startsWith("%PDF")) return QStringLiteral("pdf");
    if (head.startsWith("PK")) return QStringLiteral("xlsx");
    if (head.startsWith("{\\rtf")) return QStringLiteral("rtf");
    if (LoadPageFile(name)) return QStringLiteral("mrp");
    return QStringLiteral("text");
}

TEST_F(ReportExport, AKnownExtensionOfTheNameDecidesTheFormatAndTheFilterOnlyWithoutOne) {
    const QString pageFiles = QString::fromUtf8("Справка (*.mrp)");
    const struct {
        const char* typed;
        QString filter;
        const char* written; // the file that holds the report
        const char* kind;
    } rows[] = {
        {"detail.pdf", pageFiles, "detail.pdf", "pdf"}, // the default filter left as it was
        {"Detail.XLSX", pageFiles, "Detail.XLSX", "xlsx"},
        {"sums.rtf", QStringLiteral("PDF (*.pdf)"), "sums.rtf", "rtf"},
        {"by-filter", QStringLiteral("PDF (*.pdf)"), "by-filter.pdf", "pdf"},
        {"no-kind", QString(), "no-kind.mrp", "mrp"},
        {"v1.2", pageFiles, "v1.2.mrp", "mrp"}, // a dot that names no format
    };
    TRecordingMessageBoxSink boxes;
    TReportPreview preview(doc);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.typed);
        ASSERT_TRUE(preview.SaveAs(File(r.typed), r.filter));
        EXPECT_EQ(KindOfFile(File(r.written)), QString::fromUtf8(r.kind));
    }
    EXPECT_FALSE(FileExists(dir.File("detail.pdf.mrp")));
    EXPECT_TRUE(boxes.Boxes.empty());
}

TEST_F(ReportExport, TheSaveDialogOpensInTheFolderAndWithTheFormatOfTheLastSave) {
    TRecordingMessageBoxSink boxes;
    TTempDir first, second;
    struct TSave {
        const TTempDir& folder;
        QString filter;
        const char* kind;
    };
    const TSave saves[] = {{first, QStringLiteral("Excel (*.xlsx)"), "xlsx"},
                           {second, QStringLiteral("RTF (*.rtf)"), "rtf"}};
    const TSave* last = nullptr; // the first dialog opens wherever earlier saves left it
    for (const auto& save : saves) {
        TReportPreview preview(doc); // a new preview for every report
        QAction* action = nullptr;
        for (QAction* a : preview.findChildren<QAction*>())
            if (a->text() == U8("Запис...")) action = a;
        ASSERT_NE(action, nullptr);
        WhenModal<QFileDialog>([&](QFileDialog& d) {
            if (last) {
                EXPECT_EQ(d.directory().absolutePath(),
                          QString::fromStdString(last->folder.Path()));
                EXPECT_EQ(d.selectedNameFilter(), last->filter);
            }
            d.selectNameFilter(save.filter);
            AnswerFileDialog(d, save.folder.File("sums"));
        });
        action->trigger();
        EXPECT_EQ(KindOfFile(QString::fromStdString(save.folder.File("sums.")) + save.kind),
                  save.kind);
        last = &save;
    }
    EXPECT_TRUE(boxes.Boxes.empty());
}

// The pages a PDF holds, by their page numbers in the footers.
std::vector<int> PrintedPages(const QString& pdfText) {
    std::vector<int> out;
    for (const QString& page : pdfText.split('\f', Qt::SkipEmptyParts)) {
        const qsizetype at = page.indexOf(QString::fromUtf8("стр. "));
        out.push_back(at < 0 ? 0 : page.mid(at + 5).section('\n', 0, 0).trimmed().toInt());
    }
    return out;
}

TEST_F(ReportExport, ThePreviewPrintsEveryPageItsRangeOrThePageShown) {
    TRecordingMessageBoxSink boxes;
    const int count = static_cast<int>(Paginate(doc).size());
    ASSERT_GE(count, 4);
    TReportPreview preview(doc);
    preview.View().SetCurrentPage(count - 1);
    std::vector<int> every(count);
    for (int p = 0; p < count; ++p)
        every[p] = p + 1;
    const struct {
        const char* name;
        QPrinter::PrintRange range;
        int from, to; // of a page range
        std::vector<int> pages;
    } cases[] = {
        {"every page", QPrinter::AllPages, 0, 0, every},
        {"a range", QPrinter::PageRange, 2, 3, {2, 3}},
        {"the page shown", QPrinter::CurrentPage, 0, 0, {count - 1}},
        {"a range past the end", QPrinter::PageRange, count + 1, count + 3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = File(c.name) + QStringLiteral(".pdf");
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPrintRange(c.range);
        if (c.from > 0) {
            QPageRanges ranges;
            ranges.addRange(c.from, c.to);
            printer.setPageRanges(ranges);
        }
        boxes.Boxes.clear();
        std::vector<std::pair<int, int>> steps; // the progress the owner is shown
        const auto outer = SetReportProgressHook([&](int done, int total) {
            steps.push_back({done, total});
        });
        const bool printed = preview.Print(printer);
        SetReportProgressHook(outer);
        EXPECT_EQ(printed, !c.pages.empty());
        const int printedCount = static_cast<int>(c.pages.size());
        if (printed) EXPECT_EQ(steps.back(), std::pair(printedCount, printedCount));
        EXPECT_EQ(boxes.Boxes.size(),
                  c.pages.empty() ? 1u : 0u); // said when nothing could be printed
        if (printed)
            EXPECT_EQ(PrintedPages(Run(QStringLiteral("pdftotext"), {file, QStringLiteral("-")})),
                      c.pages);
    }
    // The print dialog offers the report's pages and the page shown.
    QAction* print = nullptr;
    for (QAction* a : preview.findChildren<QAction*>())
        if (a->text() == U8("Печат...")) print = a;
    ASSERT_NE(print, nullptr);
    bool asked = false;
    WhenModal<QPrintDialog>([&](QPrintDialog& d) {
        asked = true;
        EXPECT_EQ(d.minPage(), 1);
        EXPECT_EQ(d.maxPage(), count);
        EXPECT_TRUE(d.testOption(QAbstractPrintDialog::PrintCurrentPage));
        d.reject();
    });
    print->trigger();
    EXPECT_TRUE(asked);
}

class RecordingSink : public TReportPreviewSink {
public:
    void Show(TReportDoc doc, QWidget*) override { Docs.push_back(std::move(doc)); }
    std::vector<TReportDoc> Docs;
};

TEST(ReportPreviewWindow, EveryToolBarButtonShowsAtTheDefaultSize) {
    TReportDoc doc;
    doc.Title = QStringLiteral("Report");
    TReportPreview preview(doc);
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    std::vector<std::string> actions;
    for (QToolBar* bar : preview.findChildren<QToolBar*>()) {
        for (QAction* a : bar->actions()) {
            if (a->isSeparator() || !a->isVisible()) continue;
            QWidget* shown = bar->widgetForAction(a);
            const std::string name = a->text().isEmpty() ? "(a box)" : a->text().toStdString();
            actions.push_back(name);
            ASSERT_NE(shown, nullptr) << name;
            EXPECT_TRUE(shown->isVisible()) << name << " is in the overflow";
            EXPECT_TRUE(bar->rect().contains(shown->geometry())) << name;
        }
    }
    for (const char* tool : {"Отваряне...", "Запис...", "Печат...", "Първа страница",
                             "Последна страница", "Увеличаване", "Цялата страница"})
        EXPECT_NE(std::find(actions.begin(), actions.end(), std::string(tool)), actions.end())
            << tool;
}

TEST(SavedReportViewer, OpensAnEmptyPreviewWithoutAFooter) {
    RecordingSink sink;
    SetReportPreviewSink(&sink);
    TfmPregled::Execute(nullptr);
    SetReportPreviewSink(nullptr);
    ASSERT_EQ(sink.Docs.size(), 1u);
    EXPECT_TRUE(sink.Docs[0].Bands.empty());
    EXPECT_FALSE(sink.Docs[0].PageFooter);
    EXPECT_EQ(Paginate(sink.Docs[0]).size(), 1u);
}

// --- The preview's pages --------------------------------------------------------

// The bands placed on those pages (1-based).
std::set<std::size_t> BandsOn(const std::vector<TReportPage>& pages,
                              const std::vector<int>& numbers) {
    std::set<std::size_t> out;
    for (int n : numbers)
        for (const TPlacedBand& b : pages[n - 1].Bands)
            if (b.Index != TPlacedBand::kPageHeader) out.insert(b.Index);
    return out;
}

// The preview shown and the pages in sight painted.
void ShowPainted(TReportPreview& preview) {
    preview.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&preview));
    (void)preview.View().viewport()->grab();
}

// A year of lines opens by their count: the layout's few bytes a band, a
// page read back from the report's file only when it comes into sight, and
// nothing of a page kept once it is painted.
TEST(ReportPreviewWindow, ManyLinesOpenByTheirCountAndOnlyThePagesInSightAreRead) {
    constexpr int kLines = 60000;
    TReportDoc doc = Sample(1);
    for (int n = 0; n < kLines; ++n)
        doc.Bands.push_back(DocumentLine(n));
    const std::vector<TReportPage> pages = Paginate(doc);
    const int count = static_cast<int>(pages.size());
    ASSERT_GT(count, 500);
    {
        // The program's fonts, styles and glyphs come with its first preview.
        TReportPreview first(Sample(60));
        ShowPainted(first);
    }
    // What a preview takes whatever its report: the window and one screen of a page.
    const std::size_t heapBefore = HeapBytes();
    std::size_t window = 0;
    {
        const TReportDoc small = Sample(60);
        TReportPreview preview(small);
        ShowPainted(preview);
        window = HeapBytes() - heapBefore;
    }
    std::set<std::size_t> read;
    const TBandList::TReadHook before =
        TBandList::SetReadHook([&](std::size_t i) { read.insert(i); });
    {
        const std::size_t bands = doc.Bands.size();
        TReportPreview preview(std::move(doc)); // as a report goes to its preview
        ShowPainted(preview);
        TReportPageView& view = preview.View();
        const std::size_t opened = HeapBytes() - heapBefore;
        EXPECT_LT((opened - window) / bands, 24u)
            << opened << " bytes for " << bands << " bands, " << window << " for the window";
        EXPECT_EQ(view.PageCount(), count);
        ASSERT_FALSE(view.PagesInSight().empty());
        EXPECT_EQ(view.PagesInSight().front(), 1);
        EXPECT_FALSE(read.empty());
        const std::set<std::size_t> first = BandsOn(pages, view.PagesInSight());
        EXPECT_TRUE(std::includes(first.begin(), first.end(), read.begin(), read.end()));

        std::size_t most = 0;
        for (int step = 0; step < 40; ++step) {
            const int page = step == 0 ? count : 2 + step * (count - 2) / 40;
            SCOPED_TRACE(page);
            read.clear();
            view.SetCurrentPage(page);
            (void)view.viewport()->grab();
            const std::vector<int> sight = view.PagesInSight();
            ASSERT_FALSE(sight.empty());
            EXPECT_EQ(sight.front(), page);
            EXPECT_EQ(view.CurrentPage(), page);
            const std::set<std::size_t> shown = BandsOn(pages, sight);
            EXPECT_FALSE(read.empty());
            EXPECT_TRUE(std::includes(shown.begin(), shown.end(), read.begin(), read.end()));
            most = std::max(most, HeapBytes() - heapBefore);
        }
        // Forty pages painted take no more than the first did.
        EXPECT_LT(most, opened + 512 * 1024) << opened << " bytes opened, " << most << " at most";
    }
    TBandList::SetReadHook(before);
}

// The page the view is sent to is on the screen as the report's one paint
// routine draws it, and another page is not.
TEST(ReportPreviewWindow, ThePageShownIsThePageTheReportPaints) {
    const TReportDoc doc = Sample(150);
    const std::vector<TReportPage> pages = Paginate(doc);
    const int count = static_cast<int>(pages.size());
    ASSERT_GE(count, 4);
    TReportPreview preview(doc);
    ShowPainted(preview);
    TReportPageView& view = preview.View();
    view.SetFit(TReportPageView::TFit::Page);
    auto painted = [&](int page) {
        const QRect rect = view.PageRect(page);
        QImage image(rect.size(), QImage::Format_RGB32);
        const int dotsPerMeter = static_cast<int>(std::lround(view.Dpi() / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        image.fill(Qt::white);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        PaintPage(p, doc, pages[page - 1], count);
        return image;
    };
    for (int page : {3, 1, count}) {
        SCOPED_TRACE(page);
        view.SetCurrentPage(page);
        const QRect rect = view.PageRect(page);
        ASSERT_TRUE(view.viewport()->rect().contains(rect));
        const QImage shown =
            view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(rect);
        EXPECT_TRUE(shown == painted(page));
        EXPECT_FALSE(shown == painted(page == 1 ? 2 : page - 1));
    }
}

// The page tools move one page, the zoom tools one step, and both stop at
// the ends; the page number box goes to the page typed.
TEST(ReportPreviewWindow, PageAndZoomToolsMoveByOneAndStopAtTheEnds) {
    const TReportDoc doc = Sample(150);
    const int count = static_cast<int>(Paginate(doc).size());
    ASSERT_GE(count, 4);
    TReportPreview preview(doc);
    ShowPainted(preview);
    TReportPageView& view = preview.View();
    auto tool = [&](const char* text) {
        for (QAction* a : preview.findChildren<QAction*>())
            if (a->text() == U8(text)) return a;
        ADD_FAILURE() << text;
        return static_cast<QAction*>(nullptr);
    };
    QAction* first = tool("Първа страница");
    QAction* previous = tool("Предишна страница");
    QAction* next = tool("Следваща страница");
    QAction* last = tool("Последна страница");
    auto* number = preview.findChild<QLineEdit*>("edPage");
    auto* total = preview.findChild<QLabel*>("lbPages");
    ASSERT_TRUE(first && previous && next && last && number && total);
    EXPECT_EQ(total->text().trimmed(), QStringLiteral("/ %1").arg(count));
    const struct {
        QAction* press; // nullptr: as opened
        int page;
    } pages[] = {{nullptr, 1},  {previous, 1},         {next, 2}, {last, count},
                 {next, count}, {previous, count - 1}, {first, 1}};
    for (const auto& step : pages) {
        SCOPED_TRACE(step.press ? step.press->text().toStdString() : "opened");
        if (step.press) step.press->trigger();
        EXPECT_EQ(view.CurrentPage(), step.page);
        EXPECT_EQ(number->text(), QString::number(step.page));
        EXPECT_EQ(first->isEnabled(), step.page > 1);
        EXPECT_EQ(previous->isEnabled(), step.page > 1);
        EXPECT_EQ(next->isEnabled(), step.page < count);
        EXPECT_EQ(last->isEnabled(), step.page < count);
    }
    for (const auto& [typed, page] : {std::pair{"3", 3}, std::pair{"99999", count}}) {
        number->selectAll();
        QTest::keyClicks(number, typed);
        QTest::keyClick(number, Qt::Key_Return);
        EXPECT_EQ(view.CurrentPage(), page) << typed;
        EXPECT_EQ(number->text(), QString::number(page)) << typed;
    }
    // Scrolled to the end by hand: the last page is the current one.
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    EXPECT_EQ(view.CurrentPage(), count);
    EXPECT_EQ(number->text(), QString::number(count));

    // Zoom: a step at a time on the same page, to the last step and back to the first.
    view.SetCurrentPage(3);
    QAction* in = tool("Увеличаване");
    QAction* out = tool("Намаляване");
    ASSERT_TRUE(in && out);
    const std::vector<double>& steps = TReportPageView::ZoomSteps();
    view.SetZoom(1);
    std::vector<double> zooms{view.Zoom()};
    while (in->isEnabled() && zooms.size() < 20) {
        in->trigger();
        zooms.push_back(view.Zoom());
        EXPECT_EQ(view.CurrentPage(), 3) << view.Zoom();
    }
    EXPECT_EQ(zooms, std::vector<double>(std::find(steps.begin(), steps.end(), 1.0), steps.end()));
    in->trigger();
    EXPECT_EQ(view.Zoom(), steps.back());
    while (out->isEnabled() && zooms.size() < 40) {
        out->trigger();
        EXPECT_EQ(view.CurrentPage(), 3) << view.Zoom();
    }
    EXPECT_EQ(view.Zoom(), steps.front());
    EXPECT_TRUE(in->isEnabled());

    // Fitting: the page's width, then the whole page in sight.
    // (The page's width goes by whole dots an inch: 8 pixels.)
    tool("Ширина на страницата")->trigger();
    EXPECT_LE(view.PageRect(3).width() + 20, view.viewport()->width());
    EXPECT_GT(view.PageRect(3).width() + 20, view.viewport()->width() - 9);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), 0);
    tool("Цялата страница")->trigger();
    EXPECT_TRUE(view.viewport()->rect().contains(view.PageRect(3)));
    EXPECT_EQ(view.CurrentPage(), 3);
    // Facing pages: the even page beside the odd one.
    tool("Показване на лицевите страници")->trigger();
    EXPECT_EQ(view.PageRect(4).top(), view.PageRect(3).top());
    EXPECT_GT(view.PageRect(4).left(), view.PageRect(3).right());
}

} // namespace

#include "backoffice/reports/Report.h"

#include "common/QtText.h"

#include <QDataStream>
#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QStringList>
#include <QTemporaryFile>

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

namespace reports {

namespace {

constexpr double kContentTopMm = kMarginMm;
constexpr double kContentBottomMm = kPageHeightMm - kMarginMm - kFooterMm;

QFont FontOf(TTextStyle style) {
    QFont f(QStringLiteral("DejaVu Sans"));
    switch (style) {
    case TTextStyle::Title:
        f.setPointSizeF(12);
        f.setBold(true);
        break;
    case TTextStyle::Bold:
        f.setPointSizeF(7.5);
        f.setBold(true);
        break;
    case TTextStyle::Small:
        f.setPointSizeF(6.5);
        break;
    case TTextStyle::Normal:
        f.setPointSizeF(7.5);
        break;
    }
    return f;
}

double LineHeightOf(TTextStyle style) {
    return style == TTextStyle::Title ? kTitleLineMm : kLineMm;
}

// The room kept free at each side of a text's place, so that neighbouring
// columns never touch.
constexpr double kCellPaddingMm = 0.6;

// The lines a text is painted in within `width` (device units): words wrap
// onto at most `lines` lines, and what is still too wide (a long word, the
// rest of the text on the last line) is cut short with an ellipsis.
QStringList FitLines(const QString& text, const QFontMetricsF& metrics, double width, int lines) {
    auto fitted = [&](const QString& line) {
        return metrics.horizontalAdvance(line) <= width
                   ? line
                   : metrics.elidedText(line, Qt::ElideRight, width);
    };
    if (lines <= 1) return {fitted(text)};
    if (metrics.horizontalAdvance(text) <= width) return {text};
    QStringList out;
    QString line;
    for (const QString& word : text.split(' ', Qt::SkipEmptyParts)) {
        const QString longer = line.isEmpty() ? word : line + ' ' + word;
        if (line.isEmpty() || metrics.horizontalAdvance(longer) <= width) {
            line = longer;
        } else {
            out << line;
            line = word;
        }
    }
    out << line;
    while (out.size() > lines) {
        const QString last = out.takeLast();
        out.last() += ' ' + last;
    }
    for (QString& l : out)
        l = fitted(l);
    return out;
}

// Widths as the pages measure them, at the resolution of the PDFs.
constexpr double kLayoutDpi = 600;

// The lines a heading needs in its width: as many as its words wrap onto,
// three at most (what is left over is cut short when painted).
int LinesNeeded(const QString& text, double widthMm, TTextStyle style) {
    constexpr int kMostLines = 3;
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_Mono);
        image.setDotsPerMeterX(static_cast<int>(kLayoutDpi / 0.0254));
        image.setDotsPerMeterY(static_cast<int>(kLayoutDpi / 0.0254));
        return image;
    }();
    const QFontMetricsF metrics(FontOf(style), &device);
    const double width = std::max(widthMm - 2 * kCellPaddingMm, 0.0) * kLayoutDpi / 25.4;
    return static_cast<int>(FitLines(text, metrics, width, kMostLines).size());
}

} // namespace

const TReportText* TReportBand::FindField(std::string_view field) const {
    for (const TReportText& t : Texts)
        if (t.Field == field) return &t;
    return nullptr;
}

std::optional<QString> TReportDoc::Value(TBandKind kind, std::string_view key,
                                         std::string_view field) const {
    for (std::size_t i = 0; i < Bands.size(); ++i) {
        if (Bands.KindOf(i) != kind) continue;
        const TReportBand b = Bands[i];
        if (b.Key == key)
            if (const TReportText* t = b.FindField(field)) return t->Text;
    }
    return std::nullopt;
}

std::vector<TReportBand> TReportDoc::BandsOf(TBandKind kind) const {
    std::vector<TReportBand> out;
    for (std::size_t i = 0; i < Bands.size(); ++i)
        if (Bands.KindOf(i) == kind) out.push_back(Bands[i]);
    return out;
}

TBandBuilder::TBandBuilder(TBandKind kind, std::string key) {
    band_.Kind = kind;
    band_.Key = std::move(key);
    band_.Height = 0;
}

TBandBuilder& TBandBuilder::Text(double x, double w, const QString& text, int align,
                                 TTextStyle style, std::string field) {
    band_.Texts.push_back({x, y_, w, text, align, style, std::move(field)});
    lineHeight_ = std::max(lineUsed_ ? lineHeight_ : 0.0, LineHeightOf(style));
    lineUsed_ = true;
    return *this;
}

TBandBuilder& TBandBuilder::Heading(double x, double w, const QString& text, int align, int lines) {
    Text(x, w, text, align, TTextStyle::Bold);
    band_.Texts.back().Lines = std::max(lines, LinesNeeded(text, w, TTextStyle::Bold));
    lineHeight_ = std::max(lineHeight_, kLineMm * band_.Texts.back().Lines);
    return *this;
}

TBandBuilder& TBandBuilder::Figure(double x, double w, const QString& text, std::string field,
                                   TTextStyle style) {
    return Text(x, w, text, Qt::AlignRight, style, std::move(field));
}

TBandBuilder& TBandBuilder::NewLine(double heightMm) {
    y_ += lineUsed_ ? std::max(lineHeight_, heightMm) : heightMm;
    lineUsed_ = false;
    lineHeight_ = kLineMm;
    return *this;
}

TBandBuilder& TBandBuilder::RuleAbove() {
    band_.RuleAbove = true;
    return *this;
}

TBandBuilder& TBandBuilder::RuleBelow() {
    band_.RuleBelow = true;
    return *this;
}

TReportBand TBandBuilder::Take() {
    band_.Height = y_ + (lineUsed_ ? lineHeight_ : 0.0);
    if (band_.Height <= 0) band_.Height = kLineMm;
    return std::move(band_);
}

namespace {
TReportProgressHook gProgress;
} // namespace

TReportProgressHook SetReportProgressHook(TReportProgressHook hook) {
    std::swap(gProgress, hook);
    return hook;
}

void ReportProgress(int done, int total) {
    if (gProgress) gProgress(done, total);
}

std::vector<TReportPage> Paginate(const TReportDoc& doc) {
    constexpr std::size_t kProgressStep = 4096; // bands between two reports of progress
    const int total = static_cast<int>(doc.Bands.size());
    std::vector<TReportPage> pages(1);
    double y = kContentTopMm;
    bool headerPlaced = false;
    auto newPage = [&] {
        pages.back().Bands.shrink_to_fit(); // a long report's layout is kept while it shows
        pages.push_back(TReportPage{static_cast<int>(pages.size()) + 1, {}});
        y = kContentTopMm;
        headerPlaced = false;
    };
    for (std::size_t i = 0; i < doc.Bands.size(); ++i) {
        if (i % kProgressStep == 0) ReportProgress(static_cast<int>(i), total);
        const bool isTitle = doc.Bands.KindOf(i) == TBandKind::Title;
        const double height = doc.Bands.HeightOf(i);
        double needed = height;
        if (!isTitle && !headerPlaced && doc.PageHeader) needed += doc.PageHeader->Height;
        // A band that does not fit goes to the next page, unless the page
        // holds nothing yet (a band taller than a page prints clipped).
        if (y + needed > kContentBottomMm && !pages.back().Bands.empty()) newPage();
        if (!isTitle && !headerPlaced && doc.PageHeader) {
            pages.back().Bands.push_back({TPlacedBand::kPageHeader, y});
            y += doc.PageHeader->Height;
            headerPlaced = true;
        }
        pages.back().Bands.push_back({i, y});
        y += height;
    }
    if (doc.PageHeader && pages.size() == 1 && !headerPlaced)
        pages.back().Bands.push_back({TPlacedBand::kPageHeader, y});
    pages.back().Bands.shrink_to_fit();
    pages.shrink_to_fit();
    ReportProgress(total, total);
    return pages;
}

TReportBand BandOf(const TReportDoc& doc, const TPlacedBand& placed) {
    return placed.Index == TPlacedBand::kPageHeader ? *doc.PageHeader : doc.Bands[placed.Index];
}

void PaintPage(QPainter& p, const TReportDoc& doc, const TReportPage& page, int pageCount) {
    (void)pageCount; // the footer shows the page number alone
    QPaintDevice* device = p.device();
    const double perMm = device->logicalDpiX() / 25.4;
    auto rect = [perMm](double x, double y, double w, double h) {
        return QRectF(x * perMm, y * perMm, w * perMm, h * perMm);
    };
    // One font and its metrics per style; a text is elided only when it
    // does not fit (measuring is the dear part of painting).
    struct TStyleFont {
        QFont Font;
        QFontMetricsF Metrics;
    };
    std::vector<TStyleFont> fonts;
    for (TTextStyle style :
         {TTextStyle::Normal, TTextStyle::Bold, TTextStyle::Title, TTextStyle::Small})
        fonts.push_back({FontOf(style), QFontMetricsF(FontOf(style), device)});
    int current = -1;
    auto draw = [&](const TReportText& t, double top) {
        const int index = static_cast<int>(t.Style);
        if (index != current) {
            p.setFont(fonts[index].Font);
            current = index;
        }
        const QRectF box =
            rect(kMarginMm + t.X + kCellPaddingMm, top + t.Y,
                 std::max(t.W - 2 * kCellPaddingMm, 0.0), LineHeightOf(t.Style) * t.Lines);
        const QStringList lines = FitLines(t.Text, fonts[index].Metrics, box.width(), t.Lines);
        // The lines as one block, centred in the text's height.
        const double lineHeight = LineHeightOf(t.Style) * perMm;
        double y = box.top() + (box.height() - lineHeight * lines.size()) / 2;
        for (const QString& line : lines) {
            p.drawText(QRectF(box.left(), y, box.width(), lineHeight), t.Align | Qt::AlignVCenter,
                       line);
            y += lineHeight;
        }
    };
    QPen rule(Qt::black);
    rule.setWidthF(0.2 * perMm);
    for (const TPlacedBand& placed : page.Bands) {
        const TReportBand band = BandOf(doc, placed);
        p.setPen(rule);
        if (band.RuleAbove)
            p.drawLine(QPointF(kMarginMm * perMm, placed.Top * perMm),
                       QPointF((kMarginMm + kContentWidthMm) * perMm, placed.Top * perMm));
        if (band.RuleBelow) {
            const double y = (placed.Top + band.Height) * perMm;
            p.drawLine(QPointF(kMarginMm * perMm, y),
                       QPointF((kMarginMm + kContentWidthMm) * perMm, y));
        }
        p.setPen(Qt::black);
        for (const TReportText& t : band.Texts)
            draw(t, placed.Top);
    }
    if (doc.PageFooter) {
        const double top = kPageHeightMm - kMarginMm - kFooterMm + 1.5;
        p.setPen(rule);
        p.drawLine(QPointF(kMarginMm * perMm, top * perMm),
                   QPointF((kMarginMm + kContentWidthMm) * perMm, top * perMm));
        p.setPen(Qt::black);
        const double third = kContentWidthMm / 3;
        draw({0,
              0.5,
              third,
              ToQString(DateTimeToStr(doc.Printed)),
              Qt::AlignLeft,
              TTextStyle::Small,
              {}},
             top);
        draw({third * 0.5, 0.5, third * 2, doc.FooterText, Qt::AlignHCenter, TTextStyle::Small, {}},
             top);
        draw({third * 2.5,
              0.5,
              third * 0.5,
              QString::fromUtf8("стр. ") + QString::number(page.Number),
              Qt::AlignRight,
              TTextStyle::Small,
              {}},
             top);
    }
}

bool PaintReport(const TReportDoc& doc, QPagedPaintDevice& device) {
    return PaintReport(doc, device, QPageRanges());
}

bool PaintReport(const TReportDoc& doc, QPagedPaintDevice& device, const QPageRanges& wanted) {
    const std::vector<TReportPage> pages = Paginate(doc);
    const int count = static_cast<int>(pages.size());
    std::vector<int> chosen; // 0-based
    for (int i = 0; i < count; ++i)
        if (wanted.isEmpty() || wanted.contains(i + 1)) chosen.push_back(i);
    if (chosen.empty()) return false;
    device.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    QPainter p;
    if (!p.begin(&device)) return false;
    const int total = static_cast<int>(chosen.size());
    for (int k = 0; k < total; ++k) {
        ReportProgress(k, total);
        if (k > 0) device.newPage();
        PaintPage(p, doc, pages[chosen[k]], count);
    }
    ReportProgress(total, total);
    return p.end();
}

bool SavePdf(const TReportDoc& doc, const QString& fileName) {
    {
        QFile probe(fileName);
        if (!probe.open(QIODevice::WriteOnly)) return false;
    }
    QPdfWriter writer(fileName);
    writer.setResolution(600);
    writer.setTitle(doc.Title);
    writer.setCreator(QStringLiteral("backoffice"));
    return PaintReport(doc, writer);
}

// --- Page file ---------------------------------------------------------------

namespace {

constexpr quint32 kPageFileMagic = 0x4D525054; // "MRPT"
constexpr quint32 kPageFileVersion = 1;

void Write(QDataStream& s, const TReportBand& b) {
    s << quint8(b.Kind) << QString::fromStdString(b.Key) << b.Height << b.RuleAbove << b.RuleBelow
      << quint32(b.Texts.size());
    for (const TReportText& t : b.Texts)
        s << t.X << t.Y << t.W << t.Text << qint32(t.Align) << quint8(t.Style)
          << QString::fromStdString(t.Field) << qint32(t.Lines);
}

// What a saved file holds at least for each band and each text, so that a
// count in the file is checked against the bytes that follow it before
// anything is made for it.
constexpr qint64 kMinBandBytes = 1 + 4 + 8 + 1 + 1 + 4;
constexpr qint64 kMinTextBytes = 3 * 8 + 4 + 4 + 1 + 4 + 4;
// A band taller than a page prints clipped; one taller than this is no band of ours.
constexpr double kMaxBandMm = 10 * kPageHeightMm;
// The moments a report can show: the years 1 to 9999.
constexpr double kFirstDay = -693593, kLastDay = 2958466;

bool Within(double v, double low, double high) {
    return std::isfinite(v) && v >= low && v <= high;
}

QString U8(const char* text) {
    return QString::fromUtf8(text);
}

// A count the bytes left in the stream can hold.
bool CountFits(QDataStream& s, quint32 count, qint64 minBytes) {
    return qint64(count) <= s.device()->bytesAvailable() / minBytes;
}

// One band; an empty text when it is sound, else what is wrong with it.
// A band the program wrote itself is read as it stands (`check` false).
QString Read(QDataStream& s, TReportBand& b, bool check = true) {
    quint8 kind = 0;
    QString key;
    quint32 count = 0;
    s >> kind >> key >> b.Height >> b.RuleAbove >> b.RuleBelow >> count;
    if (s.status() != QDataStream::Ok) return U8("файлът е непълен");
    if (check) {
        if (kind > quint8(TBandKind::Summary)) return U8("непознат вид лента");
        if (!Within(b.Height, 0, kMaxBandMm)) return U8("височината е извън страницата");
        if (!CountFits(s, count, kMinTextBytes))
            return U8("повече текстове, отколкото файлът съдържа");
    }
    b.Kind = TBandKind(kind);
    b.Key = key.toStdString();
    b.Texts.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
        TReportText& t = b.Texts.emplace_back();
        qint32 align = 0;
        quint8 style = 0;
        QString field;
        qint32 lines = 1;
        s >> t.X >> t.Y >> t.W >> t.Text >> align >> style >> field >> lines;
        if (s.status() != QDataStream::Ok) return U8("файлът е непълен");
        if (check && (!Within(t.X, 0, kPageWidthMm) || !Within(t.W, 0, kPageWidthMm - t.X) ||
                      !Within(t.Y, 0, kMaxBandMm)))
            return U8("текст %1 е извън страницата").arg(i + 1);
        if (check && (style > quint8(TTextStyle::Small) || lines < 1 || lines > 10))
            return U8("текст %1 е повреден").arg(i + 1);
        t.Lines = lines;
        t.Align = align;
        t.Style = TTextStyle(style);
        t.Field = field.toStdString();
    }
    return {};
}

} // namespace

// --- The bands' file -----------------------------------------------------------

struct TBandList::TFile {
    QTemporaryFile File;
    QDataStream Stream;
    qint64 End = 0;
};

void TBandList::push_back(const TReportBand& band) {
    if (!file_) {
        auto file = std::make_shared<TFile>();
        if (!file->File.open())
            throw std::runtime_error("the report's temporary file cannot be made: " +
                                     file->File.errorString().toStdString());
        file->Stream.setDevice(&file->File);
        file->Stream.setVersion(QDataStream::Qt_6_0);
        file_ = std::move(file);
    }
    TFile& f = *file_;
    if (f.File.pos() != f.End) f.File.seek(f.End);
    Write(f.Stream, band);
    if (f.Stream.status() != QDataStream::Ok || f.File.error() != QFileDevice::NoError)
        throw std::runtime_error("the report's temporary file cannot be written: " +
                                 f.File.errorString().toStdString());
    entries_.push_back({f.End, band.Height, band.Kind});
    f.End = f.File.pos();
}

namespace {
TBandList::TReadHook gBandRead;
} // namespace

TBandList::TReadHook TBandList::SetReadHook(TReadHook hook) {
    std::swap(gBandRead, hook);
    return hook;
}

TReportBand TBandList::operator[](std::size_t i) const {
    const qint64 offset = entries_.at(i).Offset;
    if (gBandRead) gBandRead(i);
    TFile& f = *file_;
    TReportBand band;
    if (!f.File.seek(offset) || !Read(f.Stream, band, false).isEmpty())
        throw std::runtime_error("the report's temporary file cannot be read: " +
                                 f.File.errorString().toStdString());
    return band;
}

bool SavePageFile(const TReportDoc& doc, const QString& fileName) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    QDataStream s(&file);
    s.setVersion(QDataStream::Qt_6_0);
    s << kPageFileMagic << kPageFileVersion << doc.Title << doc.PageFooter << doc.FooterText
      << doc.Printed.Value << bool(doc.PageHeader) << quint32(doc.Bands.size());
    if (doc.PageHeader) Write(s, *doc.PageHeader);
    for (const TReportBand& b : doc.Bands)
        Write(s, b);
    return s.status() == QDataStream::Ok && file.commit();
}

std::optional<TReportDoc> LoadPageFile(const QString& fileName, QString* error) {
    auto fail = [error](const QString& why) -> std::optional<TReportDoc> {
        if (error) *error = why;
        return std::nullopt;
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) return fail(U8("файлът не може да бъде отворен"));
    QDataStream s(&file);
    s.setVersion(QDataStream::Qt_6_0);
    quint32 magic = 0, version = 0, count = 0;
    bool header = false;
    TReportDoc doc;
    s >> magic >> version;
    if (magic != kPageFileMagic || version != kPageFileVersion)
        return fail(U8("файлът не е записана справка"));
    s >> doc.Title >> doc.PageFooter >> doc.FooterText >> doc.Printed.Value >> header >> count;
    if (s.status() != QDataStream::Ok) return fail(U8("файлът е непълен"));
    if (!Within(doc.Printed.Value, kFirstDay, kLastDay))
        return fail(U8("невалиден час на отпечатване"));
    if (!CountFits(s, count, kMinBandBytes))
        return fail(U8("повече ленти, отколкото файлът съдържа"));
    if (header) {
        doc.PageHeader.emplace();
        if (QString why = Read(s, *doc.PageHeader); !why.isEmpty())
            return fail(U8("горна лента на страницата: ") + why);
    }
    for (quint32 i = 0; i < count; ++i) {
        TReportBand band;
        if (QString why = Read(s, band); !why.isEmpty())
            return fail(U8("лента %1: ").arg(i + 1) + why);
        doc.Bands.push_back(band);
    }
    return doc;
}

// --- Rows for the exports ----------------------------------------------------

void ForEachReportRow(const TReportDoc& doc,
                      const std::function<void(const std::vector<TReportCell>& row)>& take) {
    auto add = [&take](const TReportBand& band) {
        std::map<long, std::vector<TReportCell>> lines; // by line, in tenths of a mm
        for (const TReportText& t : band.Texts)
            lines[std::lround(t.Y * 10)].push_back(
                {t.Text, t.X, t.W, t.Align,
                 t.Style == TTextStyle::Bold || t.Style == TTextStyle::Title});
        for (auto& [y, cells] : lines) {
            std::stable_sort(cells.begin(), cells.end(),
                             [](const TReportCell& a, const TReportCell& b) { return a.X < b.X; });
            take(cells);
        }
    };
    bool headerDone = false;
    for (const TReportBand& b : doc.Bands) {
        if (b.Kind != TBandKind::Title && !headerDone && doc.PageHeader) {
            add(*doc.PageHeader);
            headerDone = true;
        }
        add(b);
    }
}

} // namespace reports

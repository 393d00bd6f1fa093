#include "backoffice/reports/ReportExport.h"

#include "platform/DateTime.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSvgGenerator>

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>

namespace reports {

namespace {

constexpr double kCharMm = 1.6; // one character of the text export

const QRegularExpression& NumberPattern() {
    static const QRegularExpression re(QStringLiteral("^-?\\d+(\\.\\d+)?$"));
    return re;
}

// A moment as the reports print it: "dd.mm.yy" or "dd.mm.yyyy", maybe with
// "hh:mm:ss"; read back with the program's own date settings.
const QRegularExpression& MomentPattern() {
    static const QRegularExpression re(
        QStringLiteral("^\\d{2}\\.\\d{2}\\.(\\d{2}|\\d{4})( \\d{2}:\\d{2}:\\d{2})?$"));
    return re;
}

std::optional<TDateTime> MomentOf(const QString& text) {
    if (!MomentPattern().match(text).hasMatch()) return std::nullopt;
    TDateTime moment;
    if (!TryStrToDateTime(text.toStdString(), moment)) return std::nullopt;
    return moment;
}

lxw_datetime XlsxMoment(TDateTime moment) {
    int y, m, d, h, n, sec, ms;
    DecodeDate(moment, y, m, d);
    DecodeTime(moment, h, n, sec, ms);
    return {y, m, d, h, n, sec + ms / 1000.0};
}

// Columns as wide as their longest text (in characters, as the sheet counts
// them), within reason; the rows of one text (titles, intervals) run over
// their neighbours instead of widening the first column.
constexpr double kMaxColumnChars = 60;

bool ExportXlsx(const TReportDoc& doc, const QString& fileName) {
    const QByteArray path = QFile::encodeName(fileName);
    // Each row goes to the library's temporary file once the next begins,
    // so that a long report is never held whole (the sheet's texts are
    // then kept in their cells, not in a table of shared strings).
    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.constData(), &options);
    if (!book) return false;
    lxw_worksheet* sheet = workbook_add_worksheet(book, nullptr);
    lxw_format* bold = workbook_add_format(book);
    format_set_bold(bold);
    lxw_format* money = workbook_add_format(book);
    format_set_num_format(money, "0.00");
    lxw_format* integer = workbook_add_format(book);
    format_set_num_format(integer, "0");
    std::map<QString, lxw_format*> momentFormats; // by the text's layout
    auto momentFormat = [&](const QString& text) {
        QString layout =
            text.size() > 10 ? QStringLiteral("dd.mm.yyyy hh:mm:ss") : QStringLiteral("dd.mm.yyyy");
        if (text.size() == 8 || text.size() == 17) layout.remove(6, 2); // a two-digit year
        lxw_format*& f = momentFormats[layout];
        if (!f) {
            f = workbook_add_format(book);
            format_set_num_format(f, layout.toLatin1().constData());
        }
        return f;
    };
    std::vector<double> widths;
    lxw_row_t r = 0;
    ForEachReportRow(doc, [&](const std::vector<TReportCell>& row) {
        lxw_col_t c = 0;
        for (const TReportCell& cell : row) {
            const QString text = cell.Text.trimmed();
            if (NumberPattern().match(text).hasMatch()) {
                worksheet_write_number(sheet, r, c, text.toDouble(),
                                       text.contains('.') ? money : integer);
            } else if (const std::optional<TDateTime> moment = MomentOf(text)) {
                lxw_datetime when = XlsxMoment(*moment);
                worksheet_write_datetime(sheet, r, c, &when, momentFormat(text));
            } else {
                const QByteArray utf8 = text.toUtf8();
                worksheet_write_string(sheet, r, c, utf8.constData(), cell.Bold ? bold : nullptr);
            }
            if (row.size() > 1) {
                if (widths.size() <= c) widths.resize(c + 1, 0);
                widths[c] = std::max(widths[c], static_cast<double>(text.size()));
            }
            ++c;
        }
        ++r;
    });
    for (std::size_t c = 0; c < widths.size(); ++c)
        worksheet_set_column(sheet, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             std::min(widths[c] + 2, kMaxColumnChars), nullptr);
    return workbook_close(book) == LXW_NO_ERROR;
}

bool ExportSvg(const TReportDoc& doc, const QString& fileName, QStringList* written) {
    const QFileInfo info(fileName);
    const QString base = info.path() + '/' + info.completeBaseName();
    const std::vector<TReportPage> pages = Paginate(doc);
    constexpr int kDpi = 300;
    const QSize size(static_cast<int>(kPageWidthMm / 25.4 * kDpi),
                     static_cast<int>(kPageHeightMm / 25.4 * kDpi));
    for (const TReportPage& page : pages) {
        const QString name = base + '-' + QString::number(page.Number) + QStringLiteral(".svg");
        {
            QFile probe(name);
            if (!probe.open(QIODevice::WriteOnly)) return false;
        }
        QSvgGenerator svg;
        svg.setFileName(name);
        svg.setResolution(kDpi);
        svg.setSize(size);
        svg.setViewBox(QRect(QPoint(0, 0), size));
        svg.setTitle(doc.Title);
        QPainter p;
        if (!p.begin(&svg)) return false;
        p.fillRect(QRect(QPoint(0, 0), size), Qt::white);
        PaintPage(p, doc, page, static_cast<int>(pages.size()));
        if (!p.end()) return false;
        if (written) written->push_back(name);
    }
    return true;
}

QString HtmlEscaped(const QString& s) {
    return s.toHtmlEscaped();
}

} // namespace

const std::vector<TExportFilter>& ExportFilters() {
    static const std::vector<TExportFilter> filters = {
        {TExportFormat::PageFile, QString::fromUtf8("Справка (*.mrp)"), QStringLiteral(".mrp")},
        {TExportFormat::Pdf, QStringLiteral("PDF (*.pdf)"), QStringLiteral(".pdf")},
        {TExportFormat::Text, QString::fromUtf8("Текст (*.txt)"), QStringLiteral(".txt")},
        {TExportFormat::Csv, QStringLiteral("CSV (*.csv)"), QStringLiteral(".csv")},
        {TExportFormat::Html, QStringLiteral("HTML (*.html)"), QStringLiteral(".html")},
        {TExportFormat::Xlsx, QStringLiteral("Excel (*.xlsx)"), QStringLiteral(".xlsx")},
        {TExportFormat::Rtf, QStringLiteral("RTF (*.rtf)"), QStringLiteral(".rtf")},
        {TExportFormat::Svg, QString::fromUtf8("SVG, по страница (*.svg)"), QStringLiteral(".svg")},
    };
    return filters;
}

const TExportFilter& FilterOf(TExportFormat format) {
    const std::vector<TExportFilter>& filters = ExportFilters();
    return *std::find_if(filters.begin(), filters.end(),
                         [format](const TExportFilter& f) { return f.Format == format; });
}

std::optional<TExportFormat> FormatOfFilter(const QString& filter) {
    for (const TExportFilter& f : ExportFilters())
        if (f.Filter == filter) return f.Format;
    return std::nullopt;
}

std::optional<TExportFormat> FormatOfFile(const QString& fileName) {
    const QString lower = fileName.toLower();
    for (const TExportFilter& f : ExportFilters())
        if (lower.endsWith(f.Extension)) return f.Format;
    if (lower.endsWith(QStringLiteral(".htm"))) return TExportFormat::Html;
    return std::nullopt;
}

namespace {

// A text export hands its bytes over piece by piece, so that a long report
// is written as it is read and never held whole.
using TEmit = std::function<void(const QByteArray& bytes)>;

void EmitText(const TReportDoc& doc, const TEmit& put) {
    ForEachReportRow(doc, [&](const std::vector<TReportCell>& row) {
        QString line;
        for (const TReportCell& cell : row) {
            const QString& text = cell.Text;
            int column = static_cast<int>(std::lround(cell.X / kCharMm));
            if (cell.Align & Qt::AlignRight)
                column =
                    std::max(column, static_cast<int>(std::lround((cell.X + cell.W) / kCharMm)) -
                                         static_cast<int>(text.size()));
            else if (cell.Align & Qt::AlignHCenter)
                column = std::max(column,
                                  static_cast<int>(std::lround((cell.X + cell.W / 2) / kCharMm)) -
                                      static_cast<int>(text.size()) / 2);
            // A text never runs into the one before it.
            if (!line.isEmpty() && column <= line.size())
                column = static_cast<int>(line.size()) + 1;
            line = line.leftJustified(column, ' ');
            line += text;
        }
        put((line + '\n').toUtf8());
    });
}

void EmitCsv(const TReportDoc& doc, const TEmit& put) {
    ForEachReportRow(doc, [&](const std::vector<TReportCell>& row) {
        QStringList cells;
        for (const TReportCell& cell : row) {
            QString text = cell.Text;
            if (text.contains(',') || text.contains('"') || text.contains('\n'))
                text = '"' + text.replace('"', QStringLiteral("\"\"")) + '"';
            cells << text;
        }
        put((cells.join(',') + QStringLiteral("\r\n")).toUtf8());
    });
}

void EmitHtml(const TReportDoc& doc, const TEmit& put) {
    put((QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>") +
          HtmlEscaped(doc.Title) + QStringLiteral("</title></head><body>\n<table>\n"))
             .toUtf8());
    ForEachReportRow(doc, [&](const std::vector<TReportCell>& row) {
        QString out = QStringLiteral("<tr>");
        for (const TReportCell& cell : row) {
            const QString align =
                (cell.Align & Qt::AlignRight) ? QStringLiteral(" align=\"right\"") : QString();
            QString text = HtmlEscaped(cell.Text);
            if (cell.Bold) text = QStringLiteral("<b>") + text + QStringLiteral("</b>");
            out += QStringLiteral("<td") + align + '>' + text + QStringLiteral("</td>");
        }
        put((out + QStringLiteral("</tr>\n")).toUtf8());
    });
    put("</table>\n</body></html>\n");
}

void EmitRtf(const TReportDoc& doc, const TEmit& put) {
    put("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs16\n");
    auto escaped = [](const QString& text) {
        QByteArray b;
        for (QChar c : text) {
            const ushort u = c.unicode();
            if (u == '\\' || u == '{' || u == '}') {
                b += '\\';
                b += char(u);
            } else if (u < 0x80) {
                b += char(u);
            } else {
                b += "\\u" + QByteArray::number(static_cast<short>(u)) + '?';
            }
        }
        return b;
    };
    ForEachReportRow(doc, [&](const std::vector<TReportCell>& row) {
        QByteArray out;
        bool first = true;
        for (const TReportCell& cell : row) {
            if (!first) out += "\\tab ";
            first = false;
            out += cell.Bold ? "{\\b " + escaped(cell.Text) + "}" : escaped(cell.Text);
        }
        put(out + "\\par\n");
    });
    put("}\n");
}

QByteArray Collected(const TReportDoc& doc, void (*format)(const TReportDoc&, const TEmit&)) {
    QByteArray out;
    format(doc, [&out](const QByteArray& bytes) { out += bytes; });
    return out;
}

// The export written to the file as it comes; false when the file cannot be written.
bool WriteStreamed(const QString& fileName, const TReportDoc& doc,
                   void (*format)(const TReportDoc&, const TEmit&)) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) return false;
    bool ok = true;
    format(doc, [&](const QByteArray& bytes) { ok = ok && file.write(bytes) == bytes.size(); });
    return ok && file.commit();
}

} // namespace

QString ReportText(const TReportDoc& doc) {
    return QString::fromUtf8(Collected(doc, EmitText));
}

QString ReportCsv(const TReportDoc& doc) {
    return QString::fromUtf8(Collected(doc, EmitCsv));
}

QString ReportHtml(const TReportDoc& doc) {
    return QString::fromUtf8(Collected(doc, EmitHtml));
}

QByteArray ReportRtf(const TReportDoc& doc) {
    return Collected(doc, EmitRtf);
}

bool ExportReport(const TReportDoc& doc, TExportFormat format, const QString& fileName,
                  QStringList* written) {
    bool ok = false;
    switch (format) {
    case TExportFormat::PageFile:
        ok = SavePageFile(doc, fileName);
        break;
    case TExportFormat::Pdf:
        ok = SavePdf(doc, fileName);
        break;
    case TExportFormat::Text:
        ok = WriteStreamed(fileName, doc, EmitText);
        break;
    case TExportFormat::Csv:
        ok = WriteStreamed(fileName, doc, EmitCsv);
        break;
    case TExportFormat::Html:
        ok = WriteStreamed(fileName, doc, EmitHtml);
        break;
    case TExportFormat::Xlsx:
        ok = ExportXlsx(doc, fileName);
        break;
    case TExportFormat::Rtf:
        ok = WriteStreamed(fileName, doc, EmitRtf);
        break;
    case TExportFormat::Svg:
        return ExportSvg(doc, fileName, written);
    }
    if (ok && written) written->push_back(fileName);
    return ok;
}

} // namespace reports

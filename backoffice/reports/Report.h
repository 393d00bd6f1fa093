// The report engine's page model: a report is a flow of bands on A4
// portrait, measured in millimetres, that the paginator puts on pages
// (a band is never split) and one paint routine draws on any paged device:
// a PDF writer, a printer, the preview's picture of a page, an SVG picture
// of one page.
//
//   title         the report's title lines, once at the top
//   column header headings repeated at the top of every page (PageHeader)
//   detail        one master row (an account, a type, a register)
//   sub-detail    one document of the master row
//   group footer  the master row's totals
//   summary       the report's totals, once at the end
//   page footer   drawn by the engine on every page: the time of printing,
//                 the footer text (a title, the product name) and "стр. N"
//
// Every text sits at a place of its band. A text that prints a figure names
// it (Field), and the band names its row (Key), so that exports and tests
// find "SAccVneseni of account 7" without reading the layout.
#pragma once

#include "platform/DateTime.h"

#include <QString>
#include <Qt>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QIODevice;
class QPageRanges;
class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

namespace reports {

enum class TBandKind : std::uint8_t {
    Title,
    ColumnHeader,
    Detail,
    SubDetail,
    GroupFooter,
    Summary
};
enum class TTextStyle : std::uint8_t { Normal, Bold, Title, Small };

// The page: A4 portrait in millimetres.
inline constexpr double kPageWidthMm = 210, kPageHeightMm = 297;
inline constexpr double kMarginMm = 10;
inline constexpr double kFooterMm = 6;
inline constexpr double kContentWidthMm = kPageWidthMm - 2 * kMarginMm;
inline constexpr double kLineMm = 4; // one line of normal text
inline constexpr double kTitleLineMm = 7;

struct TReportText {
    double X = 0, Y = 0, W = 0; // mm from the band's top left corner
    QString Text;
    int Align = Qt::AlignLeft;
    TTextStyle Style = TTextStyle::Normal;
    std::string Field; // the figure it prints; empty for a label
    int Lines = 1;     // a heading may wrap onto more lines
};

struct TReportBand {
    TBandKind Kind = TBandKind::Detail;
    std::string Key; // the row it prints; empty for the title and the summary
    double Height = kLineMm;
    bool RuleAbove = false, RuleBelow = false;
    std::vector<TReportText> Texts;

    // The text of the figure, nullptr when the band has none.
    const TReportText* FindField(std::string_view field) const;
};

// The bands of a report in the order they print. A year of documents is
// more bands than memory should hold, so they wait in a temporary file and
// memory keeps where each starts, its kind and its height (what the pages
// are laid out by); a band is read back when it is asked for. Copies share
// the file, which only grows, so each copy keeps the bands it was given.
class TBandList {
public:
    class const_iterator {
    public:
        const_iterator(const TBandList* list, std::size_t i) : list_(list), i_(i) {}
        TReportBand operator*() const { return (*list_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const TBandList* list_;
        std::size_t i_;
    };

    // Throws std::runtime_error when the temporary file cannot be written.
    void push_back(const TReportBand& band);
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    TReportBand operator[](std::size_t i) const;
    TReportBand front() const { return (*this)[0]; }
    TBandKind KindOf(std::size_t i) const { return entries_[i].Kind; }
    double HeightOf(std::size_t i) const { return entries_[i].Height; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, entries_.size()}; }

    // Sees the index of every band read back from the file (who reads what
    // of a long report); gets the hook it replaced back.
    using TReadHook = std::function<void(std::size_t index)>;
    static TReadHook SetReadHook(TReadHook hook);

private:
    struct TEntry {
        qint64 Offset;
        double Height;
        TBandKind Kind;
    };
    struct TFile;
    std::shared_ptr<TFile> file_;
    std::vector<TEntry> entries_;
};

struct TReportDoc {
    QString Title;                         // names the document (PDF title, preview caption)
    TBandList Bands;                       // in the order they print
    std::optional<TReportBand> PageHeader; // column headings on every page
    bool PageFooter = true;
    QString FooterText; // beside the time and the page number
    TDateTime Printed;  // the time of printing

    // The printed text of a figure of the first band of that kind and key;
    // nullopt when there is none. Bands of the title and summary have no key.
    std::optional<QString> Value(TBandKind kind, std::string_view key,
                                 std::string_view field) const;
    std::vector<TReportBand> BandsOf(TBandKind kind) const;
};

// Builds one band line by line: texts go on the current line; NewLine moves
// below it. The band's height is what its lines take.
class TBandBuilder {
public:
    TBandBuilder(TBandKind kind, std::string key = {});
    TBandBuilder& Text(double x, double w, const QString& text, int align = Qt::AlignLeft,
                       TTextStyle style = TTextStyle::Normal, std::string field = {});
    // A figure: right-aligned, named.
    TBandBuilder& Figure(double x, double w, const QString& text, std::string field,
                         TTextStyle style = TTextStyle::Normal);
    // A column heading on `lines` lines, or on more when its words need them
    // to fit its width (three at most).
    TBandBuilder& Heading(double x, double w, const QString& text, int align = Qt::AlignLeft,
                          int lines = 1);
    TBandBuilder& NewLine(double heightMm = kLineMm);
    TBandBuilder& RuleAbove();
    TBandBuilder& RuleBelow();
    TReportBand Take();

private:
    TReportBand band_;
    double y_ = 0, lineHeight_ = kLineMm;
    bool lineUsed_ = false;
};

// A band placed on a page: the document's band of that index, or the
// column headings.
struct TPlacedBand {
    static constexpr std::size_t kPageHeader = std::size_t(-1);
    std::size_t Index;
    double Top; // mm from the page's top edge
};
struct TReportPage {
    int Number = 1;
    std::vector<TPlacedBand> Bands;
};

// How far a long report has come, for the owner to see: the builders say it
// per account, the painter per page. Whoever shows it installs the hook
// (an empty one: nobody listens) and gets the hook it replaced back.
using TReportProgressHook = std::function<void(int done, int total)>;
TReportProgressHook SetReportProgressHook(TReportProgressHook hook);
void ReportProgress(int done, int total);

// The pages of the report: bands in order, each whole on one page; the
// column headings at the top of every page (below the title on the first);
// a band taller than a page gets a page of its own. Always one page at least.
std::vector<TReportPage> Paginate(const TReportDoc& doc);

// The band a page places there.
TReportBand BandOf(const TReportDoc& doc, const TPlacedBand& placed);

// The one paint routine: draws the page on the painter's device.
void PaintPage(QPainter& painter, const TReportDoc& doc, const TReportPage& page, int pageCount);
// Every page on a printer or PDF writer (its page size set to A4 first),
// or the pages of `pages` when it names any; false when the device cannot
// be painted on or `pages` names none of the report's.
bool PaintReport(const TReportDoc& doc, QPagedPaintDevice& device);
bool PaintReport(const TReportDoc& doc, QPagedPaintDevice& device, const QPageRanges& pages);
// A4 PDF with the fonts embedded; false when the file cannot be written.
bool SavePdf(const TReportDoc& doc, const QString& fileName);

// The page file: the whole report, which the saved-report viewer opens again.
bool SavePageFile(const TReportDoc& doc, const QString& fileName);
// nullopt when the file cannot be read, is no page file or is broken (a
// count it cannot hold, a position off the page); `error` then says which,
// as a text for the user. Nothing is allocated for a count before the
// bytes it needs are seen to follow.
std::optional<TReportDoc> LoadPageFile(const QString& fileName, QString* error = nullptr);

// The bands' texts as rows of cells, in reading order: each band's texts
// grouped by line, left to right. What the exports write, a row at a time
// as they are handed over.
struct TReportCell {
    QString Text;
    double X, W;
    int Align;
    bool Bold;
};
void ForEachReportRow(const TReportDoc& doc,
                      const std::function<void(const std::vector<TReportCell>& row)>& take);

} // namespace reports

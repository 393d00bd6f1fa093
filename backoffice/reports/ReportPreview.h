// Showing a report: every report goes through the preview sink, which is
// the report's preview window (printing, saving in every export format,
// opening a saved page file) unless a test installed one that records.
#pragma once

#include "backoffice/reports/Report.h"

#include <QAbstractScrollArea>
#include <QDialog>
#include <QElapsedTimer>
#include <QSize>

#include <memory>
#include <vector>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QProgressDialog;

namespace reports {

class TReportPreviewSink {
public:
    virtual ~TReportPreviewSink() = default;
    // The report is the sink's, to keep or let go.
    virtual void Show(TReportDoc doc, QWidget* parent) = 0;
};

// The sink stays owned by the caller; nullptr puts the preview back.
void SetReportPreviewSink(TReportPreviewSink* sink);
// Shows the report modally through the sink.
void ShowReport(TReportDoc doc, QWidget* parent);

// The owner's progress bar while a report is built and painted, shown when
// the work lasts longer than delayMs (busy until a step says how far);
// listens while it exists.
class TReportProgressDialog {
public:
    static constexpr int kDelayMs = 2000;
    explicit TReportProgressDialog(QWidget* parent, int delayMs = kDelayMs);
    ~TReportProgressDialog();
    TReportProgressDialog(const TReportProgressDialog&) = delete;
    TReportProgressDialog& operator=(const TReportProgressDialog&) = delete;

private:
    std::unique_ptr<QProgressDialog> dialog_;
    QElapsedTimer shown_; // since the bar last moved
    TReportProgressHook previous_;
};

// What the preview opens at: a page fits the height of a small screen, and
// the preview zooms it.
inline constexpr QSize kReportPreviewSize{820, 680};

// The pages of a report on the screen. The pages are laid out once (where
// each band goes, a few bytes a band); only the pages in sight are painted,
// each straight from its bands, and nothing of a page is kept once it is on
// the screen, so a report of a year opens as fast as one of a day.
// Pages go one under another, two side by side, or as many across as fit.
class TReportPageView : public QAbstractScrollArea {
    Q_OBJECT
public:
    enum class TFit { None, Width, Page };
    enum class TLayout { Single, Facing, Overview };
    // The zoom's steps; 1 shows a page at its size on the screen.
    static const std::vector<double>& ZoomSteps();

    explicit TReportPageView(QWidget* parent = nullptr);

    // Lays the report's pages out and shows the first; the document stays
    // the caller's and must outlive the view or the next call.
    void SetDoc(const TReportDoc& doc);
    int PageCount() const { return static_cast<int>(pages_.size()); }
    // 1-based; the page most in sight, or the one last gone to.
    int CurrentPage() const { return current_ + 1; }
    // Brings the page (kept within the report) to the top of the view.
    void SetCurrentPage(int page);

    double Zoom() const { return zoom_; }
    // Within the first and last step; fitting ends.
    void SetZoom(double zoom);
    // To the next step up or down.
    void ZoomIn();
    void ZoomOut();
    TFit Fit() const { return fit_; }
    // The zoom follows the view's size: the page's width, or the whole page.
    void SetFit(TFit fit);
    TLayout Layout() const { return layout_; }
    void SetLayout(TLayout layout);

    // The pages in sight (1-based, in order), where a page is painted, in
    // the viewport's coordinates, and at what resolution.
    std::vector<int> PagesInSight() const;
    QRect PageRect(int page) const;
    int Dpi() const;

signals:
    // The current page, the zoom or the pages changed.
    void Changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    QSize PageSize() const;
    int Columns() const;
    QSize ContentSize() const;
    void Relayout(); // the scroll bars after the zoom, the layout or the view's size changed
    void Rezoom(double zoom); // keeps the view where it was on the current page
    void ApplyFit();
    void FollowScroll(); // the current page from what is in sight
    // The pages whose rows meet the viewport's band [top, bottom).
    std::pair<int, int> RowsIn(int top, int bottom) const;

    const TReportDoc* doc_ = nullptr;
    std::vector<TReportPage> pages_;
    int current_ = 0;
    double zoom_ = 1;
    TFit fit_ = TFit::Width;
    TLayout layout_ = TLayout::Single;
    bool scrolling_ = false; // the view scrolls to a page it was sent to
    bool broken_ = false;    // the report's file could not be read
};

// The report's preview: its pages with the page and zoom tools, printing
// (all pages, a range or the page shown), "Запис" (save in a format) and
// "Отваряне" (a saved page file). The save dialog opens in the folder and
// with the kind of the last report saved.
class TReportPreview : public QDialog {
    Q_OBJECT
public:
    TReportPreview(TReportDoc doc, QWidget* parent = nullptr);
    ~TReportPreview() override;

    const TReportDoc& Doc() const { return doc_; }
    TReportPageView& View() { return *view_; }
    // Replaces the report shown (a page file opened).
    void SetDoc(TReportDoc doc);
    // The actions, for the toolbar and for tests. A name that ends in a
    // known extension is saved in that format; a name without one takes the
    // filter's format and extension, or is a page file (".mrp") without a
    // filter. A saved report's folder and format are remembered.
    bool SaveAs(const QString& fileName, const QString& filter = {});
    bool Open(const QString& fileName);
    // Prints what the printer's range says: every page, its page range or
    // the page shown; says so when it cannot.
    bool Print(QPrinter& printer);

private:
    void ShowState(); // the tools after the view changed
    void PrintClicked();
    void SaveClicked();
    void OpenClicked();

    TReportDoc doc_;
    TReportPageView* view_;
    QLineEdit* pageNumber_;
    QLabel* pageCount_;
    QComboBox* zoom_;
    QAction *fitWidth_, *fitPage_, *zoomIn_, *zoomOut_;
    QAction *first_, *previous_, *next_, *last_;
    QAction *single_, *facing_, *overview_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace reports

#include "backoffice/reports/ReportPreview.h"

#include "backoffice/BoMsg.h"
#include "backoffice/reports/ReportExport.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WindowSettings.h"

#include <QActionGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPageLayout>
#include <QPageRanges>
#include <QPageSize>
#include <QPaintEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace reports {

namespace {

TReportPreviewSink* gSink = nullptr;

// Where the last report went, in the program's window settings.
const std::string kLastSaveFolder = "TReportPreview.SaveFolder";
const std::string kLastSaveFilter = "TReportPreview.SaveFilter";

void RememberSave(const QString& fileName, TExportFormat format) {
    TWindowSettings& settings = ProgramWindowSettings();
    settings.Write(kLastSaveFolder, QFileInfo(fileName).absolutePath());
    settings.Write(kLastSaveFilter, FilterOf(format).Filter);
}

// Room around and between the pages on the screen, in pixels.
constexpr int kGap = 10;
// The zoom of the overview of the pages: many across.
constexpr double kOverviewZoom = 0.25;

// A tool's picture from the print support's own set, as the print
// dialogs show them; without the set the tool shows its text.
QIcon ToolIcon(const char* name) {
    QIcon icon;
    for (int size : {24, 32}) {
        const QString file =
            QStringLiteral(":/qt-project.org/dialogs/qprintpreviewdialog/images/%1-%2.png")
                .arg(QLatin1String(name))
                .arg(size);
        if (QFileInfo::exists(file)) icon.addFile(file, QSize(size, size));
    }
    return icon;
}

// A place in pixels as a scroll bar holds it.
int ScrollValue(qint64 pixels) {
    return static_cast<int>(std::clamp<qint64>(pixels, 0, std::numeric_limits<int>::max()));
}

QString PercentText(double zoom) {
    return QString::number(std::round(zoom * 1000) / 10) + '%';
}

class TPreviewDialogSink : public TReportPreviewSink {
public:
    void Show(TReportDoc doc, QWidget* parent) override {
        TReportPreview preview(std::move(doc), parent);
        preview.exec();
    }
};

} // namespace

void SetReportPreviewSink(TReportPreviewSink* sink) {
    gSink = sink;
}

void ShowReport(TReportDoc doc, QWidget* parent) {
    static TPreviewDialogSink dialog;
    (gSink ? *gSink : static_cast<TReportPreviewSink&>(dialog)).Show(std::move(doc), parent);
}

TReportProgressDialog::TReportProgressDialog(QWidget* parent, int delayMs)
    : dialog_(std::make_unique<QProgressDialog>(QString::fromUtf8("Справката се изготвя..."),
                                                QString(), 0, 0, parent)) {
    dialog_->setObjectName("dlgReportProgress");
    dialog_->setWindowTitle(ToQString(ApplicationTitle()));
    // Not modal, so that it takes no clicks meant for the windows behind it
    // while the report is built: only its own painting is let through.
    dialog_->setWindowModality(Qt::NonModal);
    dialog_->setMinimumDuration(delayMs);
    dialog_->setCancelButton(nullptr);
    // Busy until the first step says how many: its timer shows the bar
    // also while one long statement runs, as the database layer serves the
    // program's events while it waits.
    dialog_->setValue(0);
    shown_.start();
    previous_ = SetReportProgressHook([this](int done, int total) {
        // A step at most every 50 ms: a report's steps come by the thousand.
        if (done == 0 || done == total || shown_.elapsed() >= 50) {
            if (dialog_->maximum() != total) dialog_->setMaximum(total);
            dialog_->setValue(done); // shows the bar once the delay has passed
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            shown_.restart();
        }
        if (previous_) previous_(done, total);
    });
}

TReportProgressDialog::~TReportProgressDialog() {
    SetReportProgressHook(std::move(previous_));
}

// --- The pages on the screen -------------------------------------------------

const std::vector<double>& TReportPageView::ZoomSteps() {
    static const std::vector<double> steps = {0.125, 0.25, 0.5, 0.75, 1, 1.25, 1.5, 2, 4, 8};
    return steps;
}

TReportPageView::TReportPageView(QWidget* parent) : QAbstractScrollArea(parent) {
    // Always there, so that fitting the width never makes it come and go.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
}

void TReportPageView::SetDoc(const TReportDoc& doc) {
    doc_ = &doc;
    pages_ = Paginate(doc);
    current_ = 0;
    broken_ = false;
    Relayout();
    SetCurrentPage(1);
}

int TReportPageView::Dpi() const {
    // Down, so that a fitted page fits.
    return std::max(1, static_cast<int>(std::floor(logicalDpiX() * zoom_ + 1e-6)));
}

QSize TReportPageView::PageSize() const {
    const double perMm = Dpi() / 25.4;
    return {static_cast<int>(std::lround(kPageWidthMm * perMm)),
            static_cast<int>(std::lround(kPageHeightMm * perMm))};
}

int TReportPageView::Columns() const {
    switch (layout_) {
    case TLayout::Single:
        return 1;
    case TLayout::Facing:
        return 2;
    case TLayout::Overview:
        break;
    }
    return std::max(1, (viewport()->width() - kGap) / (PageSize().width() + kGap));
}

QSize TReportPageView::ContentSize() const {
    const QSize page = PageSize();
    const qint64 columns = Columns(), rows = (PageCount() + columns - 1) / columns;
    const qint64 width = columns * (page.width() + kGap) + kGap;
    const qint64 height = rows * (page.height() + kGap) + kGap;
    constexpr qint64 kMost = std::numeric_limits<int>::max() / 2;
    return {static_cast<int>(std::min(width, kMost)), static_cast<int>(std::min(height, kMost))};
}

QRect TReportPageView::PageRect(int page) const {
    const int i = std::clamp(page, 1, std::max(PageCount(), 1)) - 1;
    const QSize size = PageSize();
    const int columns = Columns();
    const int left = std::max(0, (viewport()->width() - ContentSize().width()) / 2);
    const qint64 x =
        left + kGap + qint64(i % columns) * (size.width() + kGap) - horizontalScrollBar()->value();
    const qint64 y =
        kGap + qint64(i / columns) * (size.height() + kGap) - verticalScrollBar()->value();
    return {static_cast<int>(x), static_cast<int>(y), size.width(), size.height()};
}

std::vector<int> TReportPageView::PagesInSight() const {
    std::vector<int> out;
    if (pages_.empty()) return out;
    const int columns = Columns();
    const int rowHeight = PageSize().height() + kGap;
    const int top = verticalScrollBar()->value();
    const int firstRow = std::max(0, (top - kGap) / rowHeight);
    const int lastRow = (top + viewport()->height()) / rowHeight;
    const QRect sight = viewport()->rect();
    for (qint64 i = qint64(firstRow) * columns;
         i < std::min<qint64>(PageCount(), (qint64(lastRow) + 1) * columns); ++i)
        if (PageRect(static_cast<int>(i) + 1).intersects(sight))
            out.push_back(static_cast<int>(i) + 1);
    return out;
}

void TReportPageView::SetCurrentPage(int page) {
    current_ = std::clamp(page, 1, std::max(PageCount(), 1)) - 1;
    scrolling_ = true;
    verticalScrollBar()->setValue(
        ScrollValue(qint64(current_ / Columns()) * (PageSize().height() + kGap)));
    scrolling_ = false;
    viewport()->update();
    emit Changed();
}

void TReportPageView::SetZoom(double zoom) {
    fit_ = TFit::None;
    Rezoom(zoom);
}

void TReportPageView::Rezoom(double zoom) {
    const std::vector<double>& steps = ZoomSteps();
    zoom = std::clamp(zoom, steps.front(), steps.back());
    // Where the view stands within the current page stays where it was.
    const int rowHeight = PageSize().height() + kGap;
    const int columns = Columns();
    const double within =
        double(verticalScrollBar()->value() - qint64(current_ / columns) * rowHeight) / rowHeight;
    zoom_ = zoom;
    Relayout();
    const int rowHeightNow = PageSize().height() + kGap;
    scrolling_ = true;
    verticalScrollBar()->setValue(ScrollValue(qint64(current_ / Columns()) * rowHeightNow +
                                              std::llround(within * rowHeightNow)));
    scrolling_ = false;
    viewport()->update();
    emit Changed();
}

void TReportPageView::ZoomIn() {
    const std::vector<double>& steps = ZoomSteps();
    const auto next = std::upper_bound(steps.begin(), steps.end(), zoom_ + 1e-9);
    SetZoom(next == steps.end() ? steps.back() : *next);
}

void TReportPageView::ZoomOut() {
    const std::vector<double>& steps = ZoomSteps();
    const auto below = std::lower_bound(steps.begin(), steps.end(), zoom_ - 1e-9);
    SetZoom(below == steps.begin() ? steps.front() : *std::prev(below));
}

void TReportPageView::SetFit(TFit fit) {
    fit_ = fit;
    if (fit_ != TFit::None && layout_ == TLayout::Overview) layout_ = TLayout::Single;
    ApplyFit();
    emit Changed();
}

void TReportPageView::SetLayout(TLayout layout) {
    layout_ = layout;
    if (layout_ == TLayout::Overview) {
        fit_ = TFit::None;
        Rezoom(std::min(zoom_, kOverviewZoom));
    } else {
        ApplyFit();
    }
    SetCurrentPage(CurrentPage());
}

void TReportPageView::ApplyFit() {
    if (fit_ == TFit::None) return Rezoom(zoom_);
    // The zoom that fits the pages of a row into the view's width, and the
    // whole page also into its height.
    const double perMm = logicalDpiX() / 25.4;
    const int columns = layout_ == TLayout::Facing ? 2 : 1;
    const double width = double(viewport()->width() - (columns + 1) * kGap) / columns;
    double zoom = width / (kPageWidthMm * perMm);
    if (fit_ == TFit::Page)
        zoom = std::min(zoom, double(viewport()->height() - 2 * kGap) / (kPageHeightMm * perMm));
    Rezoom(zoom);
}

void TReportPageView::Relayout() {
    // A range that shrinks moves the scroll bar: the current page stays.
    const bool scrolling = std::exchange(scrolling_, true);
    const QSize content = ContentSize(), sight = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, content.width() - sight.width()));
    horizontalScrollBar()->setPageStep(sight.width());
    horizontalScrollBar()->setSingleStep(20);
    verticalScrollBar()->setRange(0, std::max(0, content.height() - sight.height()));
    verticalScrollBar()->setPageStep(sight.height());
    verticalScrollBar()->setSingleStep(20);
    scrolling_ = scrolling;
}

void TReportPageView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    ApplyFit();
}

void TReportPageView::scrollContentsBy(int dx, int dy) {
    viewport()->scroll(dx, dy);
    if (!scrolling_) FollowScroll();
}

void TReportPageView::FollowScroll() {
    // The page that shows most; the first of those that show whole.
    int best = -1;
    qint64 bestArea = -1;
    const QRect sight = viewport()->rect();
    for (int page : PagesInSight()) {
        const QRect shown = PageRect(page) & sight;
        const qint64 area = qint64(shown.width()) * shown.height();
        if (area > bestArea) best = page, bestArea = area;
    }
    if (best > 0 && best - 1 != current_) {
        current_ = best - 1;
        emit Changed();
    }
}

void TReportPageView::paintEvent(QPaintEvent* event) {
    QPainter p(viewport());
    p.fillRect(event->rect(), palette().color(QPalette::Dark));
    if (!doc_ || broken_) return;
    const int dpi = Dpi();
    const qreal ratio = devicePixelRatioF();
    const int dotsPerMeter = static_cast<int>(std::lround(dpi / 0.0254));
    try {
        for (int page : PagesInSight()) {
            const QRect rect = PageRect(page);
            const QRect part = rect & event->rect();
            if (part.isEmpty()) continue;
            // Only the part asked for, at the page's resolution on the
            // screen: the texts are measured as they are shown.
            QImage image((QSizeF(part.size()) * ratio).toSize(), QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            image.setDotsPerMeterX(dotsPerMeter);
            image.setDotsPerMeterY(dotsPerMeter);
            image.fill(Qt::white);
            {
                QPainter onPage(&image);
                onPage.setRenderHint(QPainter::Antialiasing);
                onPage.translate(rect.topLeft() - part.topLeft());
                PaintPage(onPage, *doc_, pages_[page - 1], PageCount());
            }
            p.drawImage(part.topLeft(), image);
            p.setPen(palette().color(QPalette::Shadow));
            p.drawRect(rect.adjusted(-1, -1, 0, 0));
        }
    } catch (const std::exception& e) {
        // The report's file failed under it: said once, after the painting.
        broken_ = true;
        QTimer::singleShot(0, this, [what = std::string(e.what())] {
            RunGuarded("TReportPageView.paintEvent", [&] { throw std::runtime_error(what); });
        });
    }
}

// --- The preview window -------------------------------------------------------

TReportPreview::TReportPreview(TReportDoc doc, QWidget* parent)
    : QDialog(parent), doc_(std::move(doc)), view_(new TReportPageView(this)),
      printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    printer_->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    printer_->setDocName(doc_.Title);
    setWindowTitle(doc_.Title);
    view_->setObjectName("PageView");

    auto* pages = new QToolBar(this);
    pages->setObjectName("PageBar");
    auto tool = [this](QToolBar* bar, const char* icon, const char* text, auto slot) {
        QAction* a = bar->addAction(ToolIcon(icon), QString::fromUtf8(text));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    fitWidth_ = tool(pages, "zoom-fit-width", "Ширина на страницата",
                     [this] { view_->SetFit(TReportPageView::TFit::Width); });
    fitPage_ = tool(pages, "zoom-fit-page", "Цялата страница",
                    [this] { view_->SetFit(TReportPageView::TFit::Page); });
    fitWidth_->setCheckable(true);
    fitPage_->setCheckable(true);
    zoom_ = new QComboBox(pages);
    zoom_->setObjectName("cbZoom");
    zoom_->setEditable(true);
    zoom_->setInsertPolicy(QComboBox::NoInsert);
    for (double step : TReportPageView::ZoomSteps())
        zoom_->addItem(PercentText(step));
    zoom_->setMinimumContentsLength(6);
    connect(zoom_, &QComboBox::textActivated, this, [this](QString text) {
        bool ok = false;
        const double percent = text.remove('%').trimmed().toDouble(&ok);
        if (ok && percent > 0)
            view_->SetZoom(percent / 100);
        else
            ShowState();
    });
    pages->addWidget(zoom_);
    zoomIn_ = tool(pages, "zoom-in", "Увеличаване", [this] { view_->ZoomIn(); });
    zoomOut_ = tool(pages, "zoom-out", "Намаляване", [this] { view_->ZoomOut(); });
    pages->addSeparator();
    first_ = tool(pages, "go-first", "Първа страница", [this] { view_->SetCurrentPage(1); });
    previous_ = tool(pages, "go-previous", "Предишна страница",
                     [this] { view_->SetCurrentPage(view_->CurrentPage() - 1); });
    pageNumber_ = new QLineEdit(pages);
    pageNumber_->setObjectName("edPage");
    pageNumber_->setAlignment(Qt::AlignRight);
    pageNumber_->setValidator(new QIntValidator(1, std::numeric_limits<int>::max(), pageNumber_));
    pageNumber_->setFixedWidth(
        pageNumber_->fontMetrics().horizontalAdvance(QStringLiteral("0000000")));
    connect(pageNumber_, &QLineEdit::editingFinished, this, [this] {
        if (pageNumber_->text().toInt() != view_->CurrentPage())
            view_->SetCurrentPage(pageNumber_->text().toInt());
        ShowState();
    });
    pages->addWidget(pageNumber_);
    pageCount_ = new QLabel(pages);
    pageCount_->setObjectName("lbPages");
    pages->addWidget(pageCount_);
    next_ = tool(pages, "go-next", "Следваща страница",
                 [this] { view_->SetCurrentPage(view_->CurrentPage() + 1); });
    last_ = tool(pages, "go-last", "Последна страница",
                 [this] { view_->SetCurrentPage(view_->PageCount()); });
    pages->addSeparator();
    using TLayout = TReportPageView::TLayout;
    single_ = tool(pages, "view-pages-single", "Показване на една страница",
                   [this] { view_->SetLayout(TLayout::Single); });
    facing_ = tool(pages, "view-pages-facing", "Показване на лицевите страници",
                   [this] { view_->SetLayout(TLayout::Facing); });
    overview_ = tool(pages, "view-pages-overview", "Показване на преглед на всички страници",
                     [this] { view_->SetLayout(TLayout::Overview); });
    auto* layouts = new QActionGroup(this);
    for (QAction* a : {single_, facing_, overview_}) {
        a->setCheckable(true);
        layouts->addAction(a);
    }

    // Printing and the files get a row of their own under the page tools.
    auto* files = new QToolBar(this);
    files->setObjectName("FileBar");
    files->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    tool(files, "printer", "Печат...",
         Guarded("TReportPreview.PrintClicked", this, &TReportPreview::PrintClicked));
    files->addAction(QString::fromUtf8("Запис..."), this,
                     Guarded("TReportPreview.SaveClicked", this, &TReportPreview::SaveClicked));
    files->addAction(QString::fromUtf8("Отваряне..."), this,
                     Guarded("TReportPreview.OpenClicked", this, &TReportPreview::OpenClicked));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(pages);
    layout->addWidget(files);
    layout->addWidget(view_, 1);
    connect(view_, &TReportPageView::Changed, this, &TReportPreview::ShowState);
    {
        TReportProgressDialog progress(parent); // while the pages are laid out
        view_->SetDoc(doc_);
    }
    KeepWindowSize(this, "TReportPreview", kReportPreviewSize);
    view_->setFocus();
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::ShowState() {
    const int page = view_->CurrentPage(), count = view_->PageCount();
    first_->setEnabled(page > 1);
    previous_->setEnabled(page > 1);
    next_->setEnabled(page < count);
    last_->setEnabled(page < count);
    if (pageNumber_->text() != QString::number(page)) pageNumber_->setText(QString::number(page));
    pageCount_->setText(QStringLiteral(" / %1 ").arg(count));
    const std::vector<double>& steps = TReportPageView::ZoomSteps();
    const double zoom = view_->Zoom();
    zoomIn_->setEnabled(zoom < steps.back() - 1e-9);
    zoomOut_->setEnabled(zoom > steps.front() + 1e-9);
    zoom_->setEditText(PercentText(zoom));
    fitWidth_->setChecked(view_->Fit() == TReportPageView::TFit::Width);
    fitPage_->setChecked(view_->Fit() == TReportPageView::TFit::Page);
    single_->setChecked(view_->Layout() == TReportPageView::TLayout::Single);
    facing_->setChecked(view_->Layout() == TReportPageView::TLayout::Facing);
    overview_->setChecked(view_->Layout() == TReportPageView::TLayout::Overview);
}

void TReportPreview::SetDoc(TReportDoc doc) {
    doc_ = std::move(doc);
    printer_->setDocName(doc_.Title);
    setWindowTitle(doc_.Title);
    TReportProgressDialog progress(this);
    view_->SetDoc(doc_);
}

bool TReportPreview::Print(QPrinter& printer) {
    QPageRanges pages; // none: every page
    if (printer.printRange() == QPrinter::CurrentPage)
        pages.addPage(view_->CurrentPage());
    else if (printer.printRange() == QPrinter::PageRange)
        pages = printer.pageRanges();
    bool printed = false;
    {
        TReportProgressDialog progress(this);
        printed = PaintReport(doc_, printer, pages);
    }
    if (!printed) {
        const QString where =
            printer.outputFileName().isEmpty() ? printer.printerName() : printer.outputFileName();
        ShowMsgDlg(FromQString(
                       QString::fromUtf8("Справката не може да бъде отпечатана:\r\n%1").arg(where)),
                   mtError, MBB_OK);
    }
    return printed;
}

void TReportPreview::PrintClicked() {
    QPrintDialog dialog(printer_.get(), this);
    dialog.setMinMax(1, view_->PageCount());
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage);
    if (dialog.exec() == QDialog::Accepted) Print(*printer_);
}

bool TReportPreview::SaveAs(const QString& fileName, const QString& filter) {
    QString name = fileName;
    std::optional<TExportFormat> format = FormatOfFile(name);
    if (!format) {
        format = FormatOfFilter(filter).value_or(TExportFormat::PageFile);
        name += FilterOf(*format).Extension;
    }
    if (ExportReport(doc_, *format, name)) {
        RememberSave(name, *format);
        return true;
    }
    ShowMsgDlg(
        FromQString(
            QString::fromUtf8("Справката не може да бъде записана във файл:\r\n%1").arg(name)),
        mtError, MBB_OK);
    return false;
}

bool TReportPreview::Open(const QString& fileName) {
    QString why;
    std::optional<TReportDoc> doc = LoadPageFile(fileName, &why);
    if (!doc) {
        ShowMsgDlg(
            FromQString(
                QString::fromUtf8("Файлът не е записана справка:\r\n%1\r\n%2").arg(fileName, why)),
            mtError, MBB_OK);
        return false;
    }
    SetDoc(std::move(*doc));
    return true;
}

void TReportPreview::SaveClicked() {
    QStringList filters;
    for (const TExportFilter& f : ExportFilters())
        filters << f.Filter;
    const TWindowSettings& settings = ProgramWindowSettings();
    QString chosen = settings.Read(kLastSaveFilter, filters.front());
    const QString name = QFileDialog::getSaveFileName(this, QString::fromUtf8("Запис на справка"),
                                                      settings.Read(kLastSaveFolder),
                                                      filters.join(QStringLiteral(";;")), &chosen);
    if (!name.isEmpty()) SaveAs(name, chosen);
}

void TReportPreview::OpenClicked() {
    const QString name = QFileDialog::getOpenFileName(
        this, QString::fromUtf8("Отваряне на справка"), QString(), ExportFilters().front().Filter);
    if (!name.isEmpty()) Open(name);
}

} // namespace reports

#include "backoffice/reports/ReportPreview.h"

#include "backoffice/BoMsg.h"
#include "backoffice/reports/ReportExport.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WindowSettings.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProgressDialog>
#include <QMainWindow>
#include <QToolBar>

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

class TPreviewDialogSink : public TReportPreviewSink {
public:
    void Show(const TReportDoc& doc, QWidget* parent) override {
        TReportPreview preview(doc, parent);
        preview.exec();
    }
};

} // namespace

void SetReportPreviewSink(TReportPreviewSink* sink) {
    gSink = sink;
}

void ShowReport(const TReportDoc& doc, QWidget* parent) {
    static TPreviewDialogSink dialog;
    (gSink ? *gSink : static_cast<TReportPreviewSink&>(dialog)).Show(doc, parent);
}

TReportProgressDialog::TReportProgressDialog(QWidget* parent, int delayMs)
    : dialog_(std::make_unique<QProgressDialog>(QString::fromUtf8("Справката се изготвя..."), QString(), 0, 0,
                                                parent)) {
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

TReportPreview::TReportPreview(TReportDoc doc, QWidget* parent)
    : QPrintPreviewDialog(parent), doc_(std::move(doc)) {
    printer()->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    printer()->setDocName(doc_.Title);
    setWindowTitle(doc_.Title);
    connect(this, &QPrintPreviewDialog::paintRequested, this, &TReportPreview::Paint);
    if (auto* bar = findChild<QToolBar*>()) {
        // Saving and opening get a row of their own under the preview's
        // tools: on the one row they went into its overflow at the
        // window's default width.
        auto* window = qobject_cast<QMainWindow*>(bar->parentWidget());
        QToolBar* files = bar;
        if (window) {
            window->addToolBarBreak();
            files = new QToolBar(window);
            files->setObjectName("FileBar");
            files->setMovable(false);
            window->addToolBar(files);
        } else {
            bar->addSeparator();
        }
        files->addAction(QString::fromUtf8("Запис..."), this,
                         Guarded("TReportPreview.SaveClicked", this, &TReportPreview::SaveClicked));
        files->addAction(QString::fromUtf8("Отваряне..."), this,
                         Guarded("TReportPreview.OpenClicked", this, &TReportPreview::OpenClicked));
    }
    KeepWindowSize(this, "TReportPreview", kReportPreviewSize);
}

TReportPreview::~TReportPreview() = default;

void TReportPreview::SetDoc(TReportDoc doc) {
    doc_ = std::move(doc);
    printer()->setDocName(doc_.Title);
    setWindowTitle(doc_.Title);
    if (auto* view = findChild<QPrintPreviewWidget*>()) view->updatePreview();
}

void TReportPreview::Paint(QPrinter* target) {
    PaintReport(doc_, *target);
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
        ShowMsgDlg(FromQString(QString::fromUtf8("Файлът не е записана справка:\r\n%1\r\n%2")
                                   .arg(fileName, why)),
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

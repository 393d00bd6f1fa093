// Showing a report: every report goes through the preview sink, which is
// the print preview (printing, saving in every export format, opening a
// saved page file) unless a test installed one that records.
#pragma once

#include "backoffice/reports/Report.h"

#include <QElapsedTimer>
#include <QPrintPreviewDialog>
#include <QSize>

#include <memory>

class QPrinter;
class QProgressDialog;

namespace reports {

class TReportPreviewSink {
public:
    virtual ~TReportPreviewSink() = default;
    virtual void Show(const TReportDoc& doc, QWidget* parent) = 0;
};

// The sink stays owned by the caller; nullptr puts the preview back.
void SetReportPreviewSink(TReportPreviewSink* sink);
// Shows the report modally through the sink.
void ShowReport(const TReportDoc& doc, QWidget* parent);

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

// The print preview of a report, with "Запис" (save in a format) and
// "Отваряне" (a saved page file) beside the printing buttons. The save
// dialog opens in the folder and with the kind of the last report saved.
class TReportPreview : public QPrintPreviewDialog {
    Q_OBJECT
public:
    TReportPreview(TReportDoc doc, QWidget* parent = nullptr);
    ~TReportPreview() override;

    const TReportDoc& Doc() const { return doc_; }
    // Replaces the report shown (a page file opened).
    void SetDoc(TReportDoc doc);
    // The actions, for the toolbar and for tests. A name that ends in a
    // known extension is saved in that format; a name without one takes the
    // filter's format and extension, or is a page file (".mrp") without a
    // filter. A saved report's folder and format are remembered.
    bool SaveAs(const QString& fileName, const QString& filter = {});
    bool Open(const QString& fileName);

private:
    void Paint(QPrinter* printer);
    void SaveClicked();
    void OpenClicked();

    TReportDoc doc_;
    std::unique_ptr<QPrinter> printer_;
};

} // namespace reports

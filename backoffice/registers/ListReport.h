// The registers' list prints: a title with the date and time of printing,
// column headers on every page, one line per row of the register's own
// dataset (read in place, so the register's current record stays) and a
// count line at the end; shown in the print preview or written to a PDF
// file. TfmListSmetkiPrint, TfmListAbonPrint and TfmListCardPrint are the
// three lists of the accounts, subscribers and cards registers.
#pragma once

#include "platform/DateTime.h"
#include "platform/IBDataSet.h"

#include <QString>
#include <string>
#include <utility>
#include <vector>

class QPagedPaintDevice;
class QWidget;

struct TListReportColumn {
    std::string FieldName;
    QString Title;
    double WidthMm;
};

// The rows of each page, as [first, last) ranges: the first page holds
// `firstPageRows` rows below the title, the others `pageRows`; the count
// line takes one row's place after the last row, so a full last page puts
// it on a page of its own (an empty range). An empty list is one page.
std::vector<std::pair<int, int>> ListReportPages(int rowCount, int firstPageRows, int pageRows);

class TListReport {
public:
    explicit TListReport(const TDataSet& dataSet);
    virtual ~TListReport() = default;

    QString Title;
    TDateTime Printed; // the time of printing shown under the title: now, at creation
    std::vector<TListReportColumn> Columns;

    // The count line: the summary text, a blank and the number of rows
    // (or the text with "%d" replaced by it).
    QString SummaryText;
    QString Summary() const;

    // Paints every page onto a printer or PDF writer; false when the device
    // cannot be painted on (a file that cannot be written).
    bool Paint(QPagedPaintDevice& device) const;
    // The print preview (modal).
    void Preview(QWidget* parent) const;
    // A4 PDF; false when the file cannot be written.
    bool SavePdf(const QString& fileName) const;

    const TDataSet& DataSet() const { return ds_; }

private:
    const TDataSet& ds_;
};

// The accounts register's list (title by the state filter; "Сметки в системата" for all).
class TfmListSmetkiPrint : public TListReport {
public:
    explicit TfmListSmetkiPrint(const TDataSet& dataSet);
};

// The subscribers register's list.
class TfmListAbonPrint : public TListReport {
public:
    explicit TfmListAbonPrint(const TDataSet& dataSet);
};

// The cards register's list: all cards or the free ones.
class TfmListCardPrint : public TListReport {
public:
    TfmListCardPrint(const TDataSet& dataSet, bool freeCards);
};

// The statistics window of an import: the counters, the times and the
// error list in a read-only memo.
#pragma once

#include "common/ui/Dialog.h"

#include <string>
#include <vector>

class QPlainTextEdit;
class QPushButton;
class TImportExport;

class TfmStats : public TDialog {
    Q_OBJECT
public:
    // lines: program text (Windows-1251).
    explicit TfmStats(const std::vector<std::string>& lines, QWidget* parent = nullptr);

    // Shows the statistics of a run modally.
    static void Execute(const TImportExport& run, QWidget* parent = nullptr);

    QPlainTextEdit* mStats;
    QPushButton* btnOK;
};

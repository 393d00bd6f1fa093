// The export configuration dialog (TfmConfig): the export file, the code
// page, the trigger with its interval and the format. It edits a copy of
// the caller's settings and stores it back on OK.
#pragma once

#include "accountingfeed/FeedSettings.h"
#include "common/ui/Dialog.h"

#include <QStringList>

class QComboBox;
class QFileDialog;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfmConfig : public TDialog {
    Q_OBJECT
public:
    explicit TfmConfig(const TFeedSettings& settings, QWidget* parent = nullptr);

    // Shows the dialog modally; OK changes the settings.
    static bool Execute(TFeedSettings& settings, QWidget* parent = nullptr);

    const TFeedSettings& Settings() const { return settings_; }

    // The file name with the extension of the chosen format (see below).
    static std::string WithExtension(const std::string& fileName, const std::string& ext);

    QLineEdit* eFileName;
    QPushButton* BitBtnBrowse;
    QRadioButton* rbutWindows;
    QRadioButton* rbutDOS;
    QRadioButton* rbutOnNewDocH;
    QRadioButton* rbutOnTime;
    QLineEdit* edtTime;
    QComboBox* cbExpType;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QFileDialog* dlgSave;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void cbExpTypeChange();
    void BitBtnBrowseClick();
    void btnOKClick();

    TFeedSettings settings_;
};

// A filter of the format table ("Text files (*.txt)|*.txt|...") in the
// form of the Qt file dialogs ("Text files (*.txt);;...").
QStringList QtFileFilters(const std::string& filter);

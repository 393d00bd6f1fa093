// The configuration dialog of the import or the export file: the file, its
// encoding and its format. Its rules are importer/ImpConfig.h's.
#pragma once

#include "common/ui/Dialog.h"
#include "importer/ImpConfig.h"

class QComboBox;
class QFileDialog;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TfmConfig : public TDialog {
    Q_OBJECT
public:
    TfmConfig(int mode, const TImporterSettings& settings, QWidget* parent = nullptr);

    // Shows the dialog modally; OK stores into `settings` and gives true.
    static bool Execute(int mode, TImporterSettings& settings, QWidget* parent = nullptr);
    // What OK would store.
    void Accept(TImporterSettings& settings) const;

    QLabel* lblFile;
    QLineEdit* eFileName;
    QPushButton* BitBtnBrowse;
    QGroupBox* gboxEncoding;
    QRadioButton* rbutWindows;
    QRadioButton* rbutDOS;
    QGroupBox* gboxExportType;
    QComboBox* cbImpExpType;
    QPushButton* btnOK;
    QPushButton* btnCancel;
    QFileDialog* dlgOpen;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormatChanged(int index);
    void BrowseClick();
    TConfigModel Model() const;

    TConfigModel model_;
};

// Importer's main window: the import and export buttons, the files, the
// status and the database, the configuration menu and the help. Every rule
// is the core's (importer/Importer.h); the window turns clicks into calls on
// it and shows what it reports.
#pragma once

#include "importer/Importer.h"

#include <QMainWindow>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

class TfmMain : public QMainWindow, public TImporterView {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 13;

    // Runs the core's creation and shows what it read.
    explicit TfmMain(TImporter& importer, QWidget* parent = nullptr);
    ~TfmMain() override;

    void BitBtnImportClick();
    void BitBtnExportClick();
    void ConfigClick(int mode);

    QPushButton* BitBtnImport;
    QPushButton* BitBtnExport;
    QPushButton* BitBtnExit;
    QLineEdit* eImportFile;
    QLineEdit* eExportFile;
    QLineEdit* eStatus;
    QLineEdit* eDatabase;
    QPushButton* btnImportFile;
    QPushButton* btnExportFIle;
    QMenu* mnuConfig;
    QMenu* mnuHelp;
    QAction* miImport;
    QAction* miExport;
    QAction* N4;
    QAction* N1;
    QAction* miAbout;

    // TImporterView
    void StatusChanged() override;
    void RunStateChanged() override;
    void ProcessMessages() override;
    void ShowStatistics(const TImportExport& run) override;
    void ShowFailure(const std::exception& e) override;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void RetranslateUi();
    void ShowFiles();

    TImporter& importer_;
    QLabel* lblImportFile;
    QLabel* lblExportFile;
    QLabel* lblStatus;
    QLabel* lblDatabase;
};

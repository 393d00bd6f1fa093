#include "importer/ui/Main.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/Help.h"
#include "common/ui/LanguageSelection.h"
#include "importer/ui/About.h"
#include "importer/ui/ExConfig.h"
#include "importer/ui/Stats.h"
#include "platform/MessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

const char* const kHelpText = R"(
<h2><a name="ctx13"></a>Importer</h2>
<p>Importer replaces the item list (table Nomen) or the additional barcodes
(table NomenBarCodes) with the content of a file, and writes them to a file
again. An import writes only what differs from the table and is one
transaction: it changes the table completely or not at all. Items that the
file does not list are deleted; barcode number 1 of an item is only
emptied.</p>
<p><b>Import</b> and <b>Export</b> run with the file, format and encoding of
the <b>Configuration</b> menu. After an import the statistics show the rows
inserted, updated and deleted and every problem found in the file; the same
list is written beside the import file with the extension ERR.</p>
<p>Formats: items as text (<tt>;code;barcode;name;price;department;group;VAT;free
price;whole quantity;</tt>), as DBF (two layouts) and, for reading only, the
DBF of another cash-register program; barcodes as text
(<tt>plu;number;barcode;</tt>).</p>
<p>From the command line, without a window: <tt>Importer IMPORT</tt> or
<tt>Importer EXPORT</tt>, with <tt>FORMAT:&lt;id&gt;</tt> and
<tt>FILENAME:&lt;path&gt;</tt> in place of the configured ones. Such a run
never asks anything; it ends with exit code 1 when it failed (see
Importer.log) and 0 otherwise.</p>
)";

void SetColour(QLineEdit* edit, TRgb rgb) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Text, QColor(rgb.Red, rgb.Green, rgb.Blue));
    edit->setPalette(palette);
}

QLineEdit* ReadOnlyEdit(const char* name, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

} // namespace

TfmMain::TfmMain(TImporter& importer, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      importer_(importer) {
    setObjectName("fmMain");
    auto* central = new QWidget(this);
    BitBtnImport = new QPushButton(central);
    BitBtnImport->setObjectName("BitBtnImport");
    BitBtnExport = new QPushButton(central);
    BitBtnExport->setObjectName("BitBtnExport");
    BitBtnExit = new QPushButton(central);
    BitBtnExit->setObjectName("BitBtnExit");
    lblImportFile = new QLabel(central);
    lblExportFile = new QLabel(central);
    lblStatus = new QLabel(central);
    lblDatabase = new QLabel(central);
    eImportFile = ReadOnlyEdit("eImportFile", central);
    eExportFile = ReadOnlyEdit("eExportFile", central);
    eStatus = ReadOnlyEdit("eStatus", central);
    eDatabase = ReadOnlyEdit("eDatabase", central);
    QFont bold = eStatus->font();
    bold.setBold(true);
    eStatus->setFont(bold);
    btnImportFile = new QPushButton("Config", central);
    btnImportFile->setObjectName("btnImportFile");
    btnExportFIle = new QPushButton("Config", central);
    btnExportFIle->setObjectName("btnExportFIle");

    auto* grid = new QGridLayout;
    grid->addWidget(lblImportFile, 0, 0);
    grid->addWidget(eImportFile, 0, 1);
    grid->addWidget(btnImportFile, 0, 2);
    grid->addWidget(lblExportFile, 1, 0);
    grid->addWidget(eExportFile, 1, 1);
    grid->addWidget(btnExportFIle, 1, 2);
    grid->addWidget(lblStatus, 2, 0);
    grid->addWidget(eStatus, 2, 1, 1, 2);
    grid->addWidget(lblDatabase, 3, 0);
    grid->addWidget(eDatabase, 3, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(BitBtnImport);
    buttons->addWidget(BitBtnExport);
    buttons->addStretch();
    buttons->addWidget(BitBtnExit);
    auto* layout = new QVBoxLayout(central);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setCentralWidget(central);

    mnuConfig = menuBar()->addMenu(QString());
    miImport = mnuConfig->addAction(QString());
    miImport->setObjectName("miImport");
    miExport = mnuConfig->addAction(QString());
    miExport->setObjectName("miExport");
    mnuConfig->addSeparator();
    N4 = mnuConfig->addAction(QString());
    N4->setObjectName("N4");
    mnuHelp = menuBar()->addMenu(QString());
    N1 = mnuHelp->addAction(QString());
    N1->setObjectName("N1");
    miAbout = mnuHelp->addAction(QString());
    miAbout->setObjectName("miAbout");

    connect(BitBtnImport, &QPushButton::clicked, this, &TfmMain::BitBtnImportClick);
    connect(BitBtnExport, &QPushButton::clicked, this, &TfmMain::BitBtnExportClick);
    connect(BitBtnExit, &QPushButton::clicked, this, &QWidget::close);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, BitBtnExit, &QPushButton::click);
    connect(btnImportFile, &QPushButton::clicked, this, [this] { ConfigClick(cmImport); });
    connect(miImport, &QAction::triggered, this, [this] { ConfigClick(cmImport); });
    connect(btnExportFIle, &QPushButton::clicked, this, [this] { ConfigClick(cmExport); });
    connect(miExport, &QAction::triggered, this, [this] { ConfigClick(cmExport); });
    connect(N4, &QAction::triggered, this, [this] { SelectLanguage(1, this); });
    connect(N1, &QAction::triggered, this, [this] {
        ShowProgramHelp(windowTitle() + " - Help", QString::fromUtf8(kHelpText), kHelpContext);
    });
    connect(miAbout, &QAction::triggered, this, [this] {
        TAboutBox about(this);
        about.exec();
    });

    importer_.Create();
    importer_.SetView(this);
    setWindowTitle(ToQString(importer_.Title()));
    QApplication::setApplicationDisplayName(ToQString(importer_.Title()));
    eDatabase->setText(ToQString(importer_.ConnectString()));
    ShowFiles();
    StatusChanged();
    RetranslateUi();
    setMinimumWidth(520);
    adjustSize();
    setFixedSize(size());
    if (QScreen* screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfmMain::~TfmMain() {
    importer_.SetView(nullptr);
    FreeProgramHelp();
}

void TfmMain::RetranslateUi() {
    BitBtnImport->setText(tr("Импорт"));
    BitBtnExport->setText(tr("Експорт"));
    BitBtnExit->setText(tr("Изход"));
    lblImportFile->setText(tr("Импортен файл:"));
    lblExportFile->setText(tr("Експортен файл:"));
    lblStatus->setText(tr("Статус:"));
    lblDatabase->setText(tr("База данни:"));
    mnuConfig->setTitle(tr("Конфигуриране"));
    miImport->setText(tr("Импортен файл"));
    miExport->setText(tr("Експортен файл"));
    N4->setText(tr("Език"));
    mnuHelp->setTitle(tr("Помощ"));
    N1->setText(tr("Importer &Help"));
    miAbout->setText(tr("&About"));
}

void TfmMain::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) RetranslateUi();
    QMainWindow::changeEvent(e);
}

void TfmMain::ShowFiles() {
    eImportFile->setText(QString::fromStdString(importer_.Settings.ImportFile));
    eExportFile->setText(QString::fromStdString(importer_.Settings.ExportFile));
}

void TfmMain::BitBtnImportClick() {
    if (!importer_.Busy()) importer_.RunImportCommand();
}

void TfmMain::BitBtnExportClick() {
    if (!importer_.Busy()) importer_.RunExportCommand();
}

void TfmMain::ConfigClick(int mode) {
    TfmConfig::Execute(mode, importer_.Settings, this);
    ShowFiles();
    importer_.SaveSettings();
}

void TfmMain::StatusChanged() {
    eStatus->setText(ToQString(importer_.StatusText()));
    SetColour(eStatus, importer_.StatusColour());
    eStatus->repaint();
}

void TfmMain::RunStateChanged() {
    const bool idle = !importer_.Busy();
    BitBtnImport->setEnabled(idle);
    BitBtnExport->setEnabled(idle);
    BitBtnExit->setEnabled(idle);
}

void TfmMain::ProcessMessages() {
    QCoreApplication::processEvents();
}

void TfmMain::ShowStatistics(const TImportExport& run) {
    TfmStats::Execute(run, this);
}

void TfmMain::ShowFailure(const std::exception& e) {
    ShowMsg(this, e.what(), mkError, MB_OK);
}

void TfmMain::closeEvent(QCloseEvent* e) {
    if (!importer_.CanClose()) {
        e->ignore();
        return;
    }
    importer_.Close();
    e->accept();
}

#include "importer/ui/ExConfig.h"

#include "platform/ModulePath.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// "Text files (*.txt)|*.txt|All files (*.*)|*.*": the descriptions, which
// carry their patterns, as Qt's name filters.
QStringList NameFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList out;
    for (int i = 0; i < parts.size(); i += 2)
        out << parts[i];
    return out;
}

} // namespace

TfmConfig::TfmConfig(int mode, const TImporterSettings& settings, QWidget* parent)
    : TDialog(parent), model_(MakeConfigModel(mode, settings)) {
    setObjectName("fmConfig");
    setWindowTitle(tr(model_.Caption.c_str()));

    lblFile = new QLabel(tr("Файл:"), this);
    eFileName = new QLineEdit(QString::fromStdString(model_.FileName), this);
    eFileName->setObjectName("eFileName");
    BitBtnBrowse = new QPushButton("&Browse", this);
    BitBtnBrowse->setObjectName("BitBtnBrowse");

    gboxEncoding = new QGroupBox(tr(" Кодиране "), this);
    rbutWindows = new QRadioButton("Windows", gboxEncoding);
    rbutWindows->setObjectName("rbutWindows");
    rbutDOS = new QRadioButton("DOS", gboxEncoding);
    rbutDOS->setObjectName("rbutDOS");
    (model_.Encoding == 1 ? rbutDOS : rbutWindows)->setChecked(true);
    auto* encoding = new QHBoxLayout(gboxEncoding);
    encoding->addWidget(rbutWindows);
    encoding->addWidget(rbutDOS);

    gboxExportType = new QGroupBox(tr(model_.GroupCaption.c_str()), this);
    gboxExportType->setObjectName("gboxExportType");
    cbImpExpType = new QComboBox(gboxExportType);
    cbImpExpType->setObjectName("cbImpExpType");
    for (const TImpExpFormat& row : *model_.Formats)
        cbImpExpType->addItem(QCoreApplication::translate("ImpExFormats", row.Name));
    cbImpExpType->setCurrentIndex(model_.Selected);
    auto* type = new QVBoxLayout(gboxExportType);
    type->addWidget(cbImpExpType);

    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    dlgOpen = new QFileDialog(this);
    dlgOpen->setObjectName("dlgOpen");
    dlgOpen->setFileMode(QFileDialog::AnyFile); // an export may name a new file
    dlgOpen->setOption(QFileDialog::DontUseNativeDialog);

    auto* file = new QHBoxLayout;
    file->addWidget(lblFile);
    file->addWidget(eFileName, 1);
    file->addWidget(BitBtnBrowse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file);
    layout->addWidget(gboxEncoding);
    layout->addWidget(gboxExportType);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(cbImpExpType, &QComboBox::currentIndexChanged, this, &TfmConfig::FormatChanged);
    connect(BitBtnBrowse, &QPushButton::clicked, this, &TfmConfig::BrowseClick);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmConfig::showEvent(QShowEvent* e) {
    TDialog::showEvent(e);
    eFileName->setFocus();
}

TConfigModel TfmConfig::Model() const {
    TConfigModel m = model_;
    m.FileName = eFileName->text().toStdString();
    m.Encoding = rbutDOS->isChecked() ? 1 : 0;
    m.Selected = cbImpExpType->currentIndex();
    return m;
}

void TfmConfig::FormatChanged(int index) {
    TConfigModel m = Model();
    m.Selected = index;
    if (const TImpExpFormat* row = m.Row())
        eFileName->setText(QString::fromStdString(FileNameForFormat(m.FileName, *row)));
}

void TfmConfig::BrowseClick() {
    const TConfigModel m = Model();
    const TImpExpFormat* row = m.Row();
    dlgOpen->setNameFilters(NameFilters(BrowseFilter(row)));
    dlgOpen->setDefaultSuffix(row ? QString(row->Extension) : QString());
    dlgOpen->setDirectory(QString::fromStdString(ExtractFileDir(m.FileName)));
    if (dlgOpen->exec() == QDialog::Accepted && !dlgOpen->selectedFiles().isEmpty())
        eFileName->setText(dlgOpen->selectedFiles().front());
}

void TfmConfig::Accept(TImporterSettings& settings) const {
    AcceptConfig(Model(), settings);
}

bool TfmConfig::Execute(int mode, TImporterSettings& settings, QWidget* parent) {
    TfmConfig form(mode, settings, parent);
    if (form.exec() != QDialog::Accepted) return false;
    form.Accept(settings);
    return true;
}

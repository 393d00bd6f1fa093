#include "accountingfeed/ui/ExConfig.h"

#include "accountingfeed/ExFormats.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/ModulePath.h"
#include "platform/NumText.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

QStringList QtFileFilters(const std::string& filter) {
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i];
    return filters;
}

std::string TfmConfig::WithExtension(const std::string& fileName, const std::string& ext) {
    const std::size_t slash = fileName.rfind('/');
    const std::size_t dot = fileName.rfind('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? fileName.substr(0, dot) : fileName) + "." + ext;
}

TfmConfig::TfmConfig(const TFeedSettings& settings, QWidget* parent)
    : TDialog(parent), settings_(settings) {
    setWindowTitle(ToQString(Ansi("Конфигуриране на експорта")));
    eFileName = new QLineEdit(this);
    BitBtnBrowse = new QPushButton("&Browse", this);
    auto* file = new QHBoxLayout;
    file->addWidget(new QLabel(ToQString(Ansi("Файл:")), this));
    file->addWidget(eFileName, 1);
    file->addWidget(BitBtnBrowse);

    auto* encoding = new QGroupBox(ToQString(Ansi("Кодиране на експортния файл:")), this);
    rbutWindows = new QRadioButton("Windows", encoding);
    rbutDOS = new QRadioButton("DOS", encoding);
    auto* encodingRow = new QHBoxLayout(encoding);
    encodingRow->addWidget(rbutWindows);
    encodingRow->addWidget(rbutDOS);

    auto* trigger = new QGroupBox(ToQString(Ansi("Експорт:")), this);
    rbutOnNewDocH = new QRadioButton(ToQString(Ansi("На бележка")), trigger);
    rbutOnTime = new QRadioButton(ToQString(Ansi("На време")), trigger);
    edtTime = new QLineEdit(trigger);
    auto* triggerGrid = new QGridLayout(trigger);
    triggerGrid->addWidget(rbutOnNewDocH, 0, 0);
    triggerGrid->addWidget(rbutOnTime, 1, 0);
    triggerGrid->addWidget(edtTime, 1, 1);
    triggerGrid->addWidget(new QLabel(ToQString(Ansi("сек.")), trigger), 1, 2);

    auto* type = new QGroupBox(ToQString(Ansi("Тип на експорта:")), this);
    cbExpType = new QComboBox(type);
    cbExpType->setEditable(false);
    auto* typeRow = new QHBoxLayout(type);
    typeRow->addWidget(cbExpType);

    btnOK = new QPushButton("&OK", this);
    btnCancel = new QPushButton("&Cancel", this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(file);
    layout->addWidget(encoding);
    layout->addWidget(trigger);
    layout->addWidget(type);
    layout->addLayout(buttons);

    dlgSave = new QFileDialog(this);
    dlgSave->setAcceptMode(QFileDialog::AcceptSave);
    dlgSave->setOption(QFileDialog::DontUseNativeDialog);
    dlgSave->setNameFilters(QtFileFilters("All files (*.*)|*.*"));

    // Execute's filling.
    eFileName->setText(ToQString(settings_.FileName));
    (settings_.Encoding == enDOS ? rbutDOS : rbutWindows)->setChecked(true);
    (settings_.Action == acOnTime ? rbutOnTime : rbutOnNewDocH)->setChecked(true);
    for (const TSalesExportFormat& f : SalesExportFormats())
        cbExpType->addItem(ToQString(f.NameText()));
    cbExpType->setCurrentIndex(IndexOfFormat(settings_.Format));
    edtTime->setText(QString::number(settings_.Time));

    connect(cbExpType, &QComboBox::activated, this, &TfmConfig::cbExpTypeChange);
    connect(BitBtnBrowse, &QPushButton::clicked, this, &TfmConfig::BitBtnBrowseClick);
    connect(btnOK, &QPushButton::clicked, this, &TfmConfig::btnOKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmConfig::showEvent(QShowEvent* e) {
    TDialog::showEvent(e);
    btnCancel->setFocus();
}

void TfmConfig::cbExpTypeChange() {
    const std::string name = FromQString(eFileName->text());
    if (name.empty()) return;
    const TSalesExportFormat& f =
        SalesExportFormats()[static_cast<std::size_t>(cbExpType->currentIndex())];
    eFileName->setText(ToQString(WithExtension(name, f.Ext)));
}

void TfmConfig::BitBtnBrowseClick() {
    const TSalesExportFormat& f =
        SalesExportFormats()[static_cast<std::size_t>(cbExpType->currentIndex())];
    dlgSave->setNameFilters(QtFileFilters(f.Filter() + "|All files (*.*)|*.*"));
    dlgSave->setDefaultSuffix(QString(f.Ext).toLower());
    dlgSave->setDirectory(ToQString(ExtractFileDir(FromQString(eFileName->text()))));
    if (dlgSave->exec() == QDialog::Accepted && !dlgSave->selectedFiles().isEmpty())
        eFileName->setText(dlgSave->selectedFiles().first());
}

void TfmConfig::btnOKClick() {
    int time = 0;
    if (!TryStrToInt(FromQString(edtTime->text()), time)) time = 0;
    if (rbutOnTime->isChecked() && time <= 0) {
        ShowMsg(this,
                Ansi("Грешен интервал от време !\n\r\n\rМоля въведете стойност по голяма от 0 !"),
                mkError, MB_OK);
        return;
    }
    settings_.FileName = FromQString(eFileName->text());
    settings_.Encoding = rbutDOS->isChecked() ? enDOS : enWindows;
    settings_.Action = rbutOnTime->isChecked() ? acOnTime : acOnNewDoc;
    settings_.Format = SalesExportFormats()[static_cast<std::size_t>(cbExpType->currentIndex())].Id;
    settings_.Time = time;
    accept();
}

bool TfmConfig::Execute(TFeedSettings& settings, QWidget* parent) {
    TfmConfig form(settings, parent);
    if (form.exec() != QDialog::Accepted) return false;
    settings = form.Settings();
    return true;
}

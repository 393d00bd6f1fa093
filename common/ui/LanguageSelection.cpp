#include "common/ui/LanguageSelection.h"

#include "common/LanguageModules.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "platform/ModulePath.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Stripes of a flag, drawn from its colours: horizontal unless `vertical`.
QPixmap Striped(std::initializer_list<QColor> colours, bool vertical = false) {
    QPixmap flag(16, 11);
    QPainter p(&flag);
    int n = static_cast<int>(colours.size()), i = 0;
    for (const QColor& c : colours) {
        if (vertical) p.fillRect(QRect(i * 16 / n, 0, (i + 1) * 16 / n - i * 16 / n, 11), c);
        else p.fillRect(QRect(0, i * 11 / n, 16, (i + 1) * 11 / n - i * 11 / n), c);
        ++i;
    }
    return flag;
}

QPixmap UsFlag() {
    QPixmap flag(16, 11);
    QPainter p(&flag);
    for (int row = 0; row < 11; ++row) p.fillRect(QRect(0, row, 16, 1), row % 2 ? Qt::white : QColor(178, 34, 52));
    p.fillRect(QRect(0, 0, 7, 6), QColor(60, 59, 110));
    return flag;
}

} // namespace

QPixmap LanguageFlag(const std::string& ext) {
    switch (LanguageFlagIndex(ext)) {
    case 1: return Striped({Qt::white, QColor(0, 150, 110), QColor(214, 38, 18)});
    case 2: return UsFlag();
    case 3: return Striped({Qt::white, QColor(0, 57, 166), QColor(213, 43, 30)});
    case 4: return Striped({QColor(0, 87, 183), QColor(255, 215, 0)});
    case 5: return Striped({QColor(0, 35, 149), Qt::white, QColor(237, 41, 57)}, true);
    case 6: return Striped({QColor(253, 185, 19), QColor(0, 106, 68), QColor(193, 39, 45)});
    case 7: return Striped({QColor(0, 114, 206), Qt::black, Qt::white});
    default: return QPixmap();
    }
}

QPixmap GetActiveLanguageFlag() { return LanguageFlag(ProgramLanguages().ActiveExt()); }

TfmLanguageSelection::TfmLanguageSelection(TLanguageModules& modules, int mode, QWidget* mainForm,
                                           QWidget* parent)
    : TDialog(parent), modules_(modules), mode_(mode), mainForm_(mainForm) {
    gbActive = new QGroupBox(this);
    lblActiveLng = new QLabel(gbActive);
    imgActiveLng = new QLabel(gbActive);
    auto* activeRow = new QHBoxLayout(gbActive);
    activeRow->addWidget(imgActiveLng);
    activeRow->addWidget(lblActiveLng, 1);

    gbSelected = new QGroupBox(this);
    cbLanguages = new QComboBox(gbSelected);
    imgSelectedLng = new QLabel(gbSelected);
    auto* selectedRow = new QHBoxLayout(gbSelected);
    selectedRow->addWidget(imgSelectedLng);
    selectedRow->addWidget(cbLanguages, 1);

    btnOK = new QPushButton(this);
    btnOK->setDefault(true); // Enter also while the list has the focus
    btnCancel = new QPushButton(this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbActive);
    layout->addWidget(gbSelected);
    layout->addLayout(buttons);

    for (const TLanguageModule& m : modules_.Available())
        cbLanguages->addItem(m.Name, QString::fromStdString(m.Ext));
    SelectExt(modules_.RegisteredExt());
    connect(cbLanguages, &QComboBox::currentIndexChanged, this, [this] { UpdateSelected(); });
    connect(btnOK, &QPushButton::clicked, this, &TfmLanguageSelection::OKClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    RetranslateUi();
    UpdateSelected();
}

void TfmLanguageSelection::RetranslateUi() {
    setWindowTitle(tr("Language"));
    gbActive->setTitle(tr("Active Language"));
    gbSelected->setTitle(tr("Selected Language"));
    btnOK->setText(tr("OK"));
    btnCancel->setText(tr("Cancel"));
    UpdateActive();
}

void TfmLanguageSelection::changeEvent(QEvent* e) {
    if (e->type() == QEvent::LanguageChange) RetranslateUi();
    QDialog::changeEvent(e);
}

void TfmLanguageSelection::UpdateActive() {
    const std::string& active = modules_.ActiveExt();
    lblActiveLng->setText(active.empty() ? tr("No Active Language") : TLanguageModules::LanguageName(active));
    imgActiveLng->setPixmap(LanguageFlag(active));
}

void TfmLanguageSelection::UpdateSelected() { imgSelectedLng->setPixmap(LanguageFlag(SelectedExt())); }

std::string TfmLanguageSelection::SelectedExt() const {
    return cbLanguages->currentData().toString().toStdString();
}

void TfmLanguageSelection::SelectExt(const std::string& ext) {
    int i = cbLanguages->findData(QString::fromStdString(ext));
    if (i >= 0) cbLanguages->setCurrentIndex(i);
}

void TfmLanguageSelection::OKClick() {
    std::string selected = SelectedExt();
    const std::string& current = mode_ == 0 ? modules_.RegisteredExt() : modules_.ActiveExt();
    if (selected.empty() || selected == current) {
        accept();
        return;
    }
    if (ShowMsg(this, "Are sure you want to change language?", mkQuestion, MB_YESNO) != IDYES) return;
    // The module file as the messages name it: its extension in capitals.
    std::string module = Utf8ToWin1251(ChangeFileExt(modules_.ModuleFile(selected), "." + AnsiUpperCase(selected)));
    switch (modules_.Activate(selected, mode_ == 1)) {
    case laDone:
        if (mode_ == 0 &&
            ShowMsg(this, "Language changed.\r\nThe program needs restart for chages to take effect.\r\nClose program now?",
                    mkQuestion, MB_YESNO) == IDYES) {
            if (mainForm_) mainForm_->close();
            else QCoreApplication::quit();
        }
        UpdateActive();
        accept();
        return;
    case laNothingToDo: accept(); return;
    case laModuleMissing: ShowMsg(this, module + "\r\nnot found", mkError, MB_OK); return;
    case laKeyUnavailable: ShowMsg(this, "Unable to open created Reg Key", mkError, MB_OK); return;
    case laNotAModule: ShowMsg(this, module + "\r\nis not a resource file", mkError, MB_OK); return;
    default: ShowMsg(this, "ERROR", mkError, MB_OK); return;
    }
}

int SelectLanguage(TLanguageModules& modules, int mode, QWidget* mainForm) {
    try {
        TfmLanguageSelection form(modules, mode, mainForm);
        form.exec();
        return 0;
    } catch (...) {
        return 4;
    }
}

int SelectLanguage(int mode, QWidget* mainForm) { return SelectLanguage(ProgramLanguages(), mode, mainForm); }

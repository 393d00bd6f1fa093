#include "accountingfeed/ui/EcrsCfg.h"

#include "accountingfeed/EcrMask.h"
#include "common/QtText.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QListWidget* EcrList(QWidget* parent) {
    auto* list = new QListWidget(parent);
    list->setSortingEnabled(true);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    return list;
}

QToolButton* MoveButton(const char* text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(text);
    b->setMinimumWidth(32);
    return b;
}

// After a move: the item at `index` (the last one when the list became
// shorter, the first when nothing was selected) is the one selected.
void SelectAt(QListWidget* list, int index) {
    list->clearSelection();
    if (list->count() == 0) return;
    if (index < 0) index = 0;
    if (index > list->count() - 1) index = list->count() - 1;
    list->setCurrentRow(index);
    list->item(index)->setSelected(true);
}

int FirstSelected(const QListWidget* list) {
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->isSelected()) return i;
    return -1;
}

} // namespace

TfmEcrsCfg::TfmEcrsCfg(const std::string& title, std::uint16_t mask, const std::string& password,
                       bool showPassword, QWidget* parent)
    : TDialog(parent), mask_(mask) {
    setWindowTitle("ECR selection");
    lblTitle = new QLabel(ToQString(title), this);
    SrcList = EcrList(this);
    DstList = EcrList(this);
    IncludeBtn = MoveButton(">", this);
    IncAllBtn = MoveButton(">>", this);
    ExcludeBtn = MoveButton("<", this);
    ExAllBtn = MoveButton("<<", this);
    lblPassword = new QLabel("Password:", this);
    mePW = new QLineEdit(ToQString(password), this);
    mePW->setEchoMode(QLineEdit::Password);
    OKBtn = new QPushButton("OK", this);
    CancelBtn = new QPushButton("Cancel", this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("ECRs:", this), 0, 0);
    grid->addWidget(new QLabel("Selected", this), 0, 2);
    grid->addWidget(SrcList, 1, 0);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QToolButton* b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn})
        buttons->addWidget(b);
    buttons->addStretch();
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(DstList, 1, 2);
    auto* pw = new QHBoxLayout;
    pw->addWidget(lblPassword);
    pw->addWidget(mePW);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(OKBtn);
    row->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle);
    layout->addLayout(grid);
    layout->addLayout(pw);
    layout->addLayout(row);
    lblPassword->setVisible(showPassword);
    mePW->setVisible(showPassword);

    connect(IncludeBtn, &QToolButton::clicked, this, [this] { MoveSelected(SrcList, DstList); });
    connect(ExcludeBtn, &QToolButton::clicked, this, [this] { MoveSelected(DstList, SrcList); });
    connect(IncAllBtn, &QToolButton::clicked, this, [this] { MoveAll(SrcList, DstList); });
    connect(ExAllBtn, &QToolButton::clicked, this, [this] { MoveAll(DstList, SrcList); });
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    Fill();
}

void TfmEcrsCfg::showEvent(QShowEvent* e) {
    Fill();
    TDialog::showEvent(e);
}

void TfmEcrsCfg::Fill() {
    SrcList->clear();
    DstList->clear();
    for (int n = 1; n <= 16; ++n)
        (EcrInMask(mask_, n) ? DstList : SrcList)->addItem(QString::fromStdString(PadNumber(n, 2)));
    SetButtons();
}

void TfmEcrsCfg::MoveSelected(QListWidget* from, QListWidget* to) {
    const int first = FirstSelected(from);
    for (int i = from->count() - 1; i >= 0; --i)
        if (from->item(i)->isSelected()) to->addItem(from->takeItem(i));
    from->setFocus();
    SelectAt(from, first);
    SetButtons();
}

void TfmEcrsCfg::MoveAll(QListWidget* from, QListWidget* to) {
    while (from->count() > 0)
        to->addItem(from->takeItem(from->count() - 1));
    from->setFocus();
    SelectAt(from, 0);
    SetButtons();
}

void TfmEcrsCfg::SetButtons() {
    const bool source = SrcList->count() > 0, selected = DstList->count() > 0;
    IncludeBtn->setEnabled(source);
    IncAllBtn->setEnabled(source);
    ExcludeBtn->setEnabled(selected);
    ExAllBtn->setEnabled(selected);
}

std::uint16_t TfmEcrsCfg::Mask() const {
    std::uint32_t mask = 0;
    for (int i = 0; i < DstList->count(); ++i)
        SetBit(mask, DstList->item(i)->text().trimmed().toInt() - 1);
    return static_cast<std::uint16_t>(mask);
}

std::string TfmEcrsCfg::Password() const {
    return FromQString(mePW->text());
}

bool TfmEcrsCfg::Execute(const std::string& title, std::uint16_t& mask, std::string& password,
                         bool showPassword, QWidget* parent) {
    TfmEcrsCfg form(title, mask, password, showPassword, parent);
    if (form.exec() != QDialog::Accepted) return false;
    mask = form.Mask();
    password = form.Password();
    return true;
}

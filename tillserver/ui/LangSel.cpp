#include "tillserver/ui/LangSel.h"

#include "common/QtText.h"
#include "tillserver/LangTbl.h"
#include "tillserver/ui/Help.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

TfmLangSel::TfmLangSel(int current, QWidget* parent) : TSrvDialog(hcMain, parent), table_(current) {
    lblCurrLng =
        new QLabel(tr("Current code table: %1").arg(ToQString(CodeTableName(current))), this);
    gbAll = new QGroupBox(tr("Available code tables"), this);
    lbAllLangs = new QListWidget(gbAll);
    std::vector<std::string> names;
    ListCodeTables(names);
    for (const std::string& name : names)
        lbAllLangs->addItem(ToQString(name));
    lbAllLangs->setCurrentRow(current - 1);
    BitBtnOK = new QPushButton(tr("OK"), this);
    BitBtnCancel = new QPushButton(tr("Cancel"), this);
    auto* group = new QVBoxLayout(gbAll);
    group->addWidget(lbAllLangs);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblCurrLng);
    layout->addWidget(gbAll);
    layout->addLayout(ButtonRow({BitBtnOK, BitBtnCancel}));
    connect(BitBtnOK, &QPushButton::clicked, this, &TfmLangSel::BitBtnOKClick);
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TfmLangSel::BitBtnOKClick() {
    int chosen = lbAllLangs->currentRow() + 1;
    if (chosen < 1 || chosen == table_) {
        reject();
        return;
    }
    table_ = chosen;
    accept();
}

bool TfmLangSel::Execute(int& table, QWidget* parent) {
    TfmLangSel form(table, parent);
    if (form.exec() != QDialog::Accepted) return false;
    table = form.Table();
    return true;
}

#include "salesposter/ui/SalesposterOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TfmOptions::TfmOptions(const TSalesposterOptions& options, QWidget* parent) : TDialog(parent) {
    setObjectName("fmOptions");
    setWindowTitle(tr("Настройки на програмата salesposter"));
    lblSearch = new QLabel(tr("При запитване по баркод да търси артикула"), this);
    cbSearch_BAR_Q_byPlu = new QComboBox(this);
    cbSearch_BAR_Q_byPlu->addItems({tr("само по баркод"), tr("по баркод и по PLU код")});
    cbSearch_BAR_Q_byPlu->setCurrentIndex(options.Search_BAR_Q_byPlu ? 1 : 0);
    cboxAllowItemRequest = new QCheckBox(tr("Разрешено запитване за продажба на артикул"), this);
    cboxAllowItemRequest->setChecked(options.AllowItemRequest);
    btnOK = new QPushButton(tr("OK"), this);
    btnCancel = new QPushButton(tr("Отказ"), this);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblSearch);
    layout->addWidget(cbSearch_BAR_Q_byPlu);
    layout->addWidget(cboxAllowItemRequest);
    layout->addLayout(buttons);
}

bool TfmOptions::Execute(TSalesposterOptions& options, QWidget* parent) {
    TfmOptions dialog(options, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    options = dialog.Options();
    return true;
}

TSalesposterOptions TfmOptions::Options() const {
    return {cbSearch_BAR_Q_byPlu->currentIndex() == 1, cboxAllowItemRequest->isChecked()};
}

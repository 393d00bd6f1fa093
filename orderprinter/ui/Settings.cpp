#include "orderprinter/ui/Settings.h"

#include "common/QtText.h"
#include "orderprinter/Unprinted.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QVBoxLayout>

TfmSettings::TfmSettings(TIBDatabase& db, TOPrnSettings& record, const std::string& title,
                         QWidget* parent)
    : TDialog(parent), db_(db), record_(record) {
    setWindowTitle(QString::fromUtf8("Настройки") + " - " + ToQString(title));
    gbMode = new QGroupBox(QString::fromUtf8(" Режим на печат "), this);
    cbOrders = new QCheckBox(QString::fromUtf8("Печат на поръчки"), gbMode);
    cbBills = new QCheckBox(QString::fromUtf8("Печат на сметки"), gbMode);
    auto* mode = new QVBoxLayout(gbMode);
    mode->addWidget(cbOrders);
    mode->addWidget(cbBills);
    gbFormat = new QGroupBox(QString::fromUtf8(" Формат на бележката "), this);
    cbCode = new QCheckBox(QString::fromUtf8("Печат на кода на артикула"), gbFormat);
    cbDoubleQty = new QCheckBox(QString::fromUtf8("Удебелен печат на количеството"), gbFormat);
    auto* format = new QVBoxLayout(gbFormat);
    format->addWidget(cbCode);
    format->addWidget(cbDoubleQty);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(gbMode);
    layout->addWidget(gbFormat);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &TfmSettings::OkClick);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    cbOrders->setChecked(record_.PrintOrders != 0);
    cbBills->setChecked(record_.PrintBills != 0);
    cbCode->setChecked(record_.PrintCode != 0);
    cbDoubleQty->setChecked(record_.QtyDoubleWidth != 0);
}

void TfmSettings::OkClick() {
    const bool orders = cbOrders->isChecked();
    const bool bills = cbBills->isChecked();
    if (AskToMarkUnprinted(this, db_, record_.Departments, record_.MonitoredEcrs, orders, bills,
                           true) == TUnprintedChoice::Cancelled)
        return;
    record_.PrintOrders = orders;
    record_.PrintBills = bills;
    record_.PrintCode = cbCode->isChecked();
    record_.QtyDoubleWidth = cbDoubleQty->isChecked();
    accept();
}

void TfmSettings::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        (e->modifiers() & Qt::ControlModifier)) {
        OkClick();
        return;
    }
    TDialog::keyPressEvent(e);
}

bool TfmSettings::Execute(TIBDatabase& db, TOPrnSettings& record, const std::string& title,
                          QWidget* parent) {
    TfmSettings form(db, record, title, parent);
    return form.exec() == QDialog::Accepted;
}

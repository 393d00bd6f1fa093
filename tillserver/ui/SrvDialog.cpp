#include "tillserver/ui/SrvDialog.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "tillserver/ui/Help.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

TSrvDialog::TSrvDialog(int helpContext, QWidget* parent)
    : TDialog(parent), helpContext_(helpContext) {}

void TSrvDialog::showEvent(QShowEvent* e) {
    setWindowTitle(ToQString(ApplicationTitle()));
    TDialog::showEvent(e);
}

void TSrvDialog::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_F1) {
        ShowHelp(helpContext_);
        e->accept();
        return;
    }
    TDialog::keyPressEvent(e);
}

QHBoxLayout* TSrvDialog::ButtonRow(std::initializer_list<QPushButton*> buttons) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QPushButton* b : buttons)
        row->addWidget(b);
    return row;
}

#include "accountingfeed/ui/Status.h"

#include "accountingfeed/AccountingFeed.h"
#include "common/QtText.h"
#include "common/ui/IbDbInfo.h"
#include "platform/CodePage.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

QLineEdit* Row(QGridLayout* grid, int row, const char* caption, QWidget* parent) {
    grid->addWidget(new QLabel(ToQString(Ansi(caption)), parent), row, 0);
    auto* edit = new QLineEdit(parent);
    edit->setReadOnly(true);
    edit->setMinimumWidth(320);
    grid->addWidget(edit, row, 1);
    return edit;
}

void Paint(QLineEdit* edit, const QColor& colour) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, colour);
    edit->setPalette(p);
}

} // namespace

TfmStatus::TfmStatus(TAccountingFeed& feed, QWidget* parent)
    : QWidget(parent, Qt::Dialog), feed_(feed) {
    auto* grid = new QGridLayout(this);
    eState = Row(grid, 0, "Статус: ", this);
    eDB = Row(grid, 1, "База данни: ", this);
    btnDBInfo = new QPushButton("i", this);
    btnDBInfo->setFixedWidth(24);
    grid->addWidget(btnDBInfo, 1, 2);
    eExportFile = Row(grid, 2, "Експортен файл:", this);
    eExportType = Row(grid, 3, "Тип на експорта:", this);
    eECRs = Row(grid, 4, "Касови апарати:", this);
    eState->setText(ToQString(Ansi("СПРЯН")));
    eDB->setText("Not Connected");
    connect(btnDBInfo, &QPushButton::clicked, this, &TfmStatus::btnDBInfoClick);
}

TfmStatus::~TfmStatus() = default;

QColor TfmStatus::TextColour(const QLineEdit* edit) {
    return edit->palette().color(QPalette::Text);
}

void TfmStatus::RefreshStatus() {
    setWindowTitle(ToQString(TAccountingFeed::kTitle));
    const bool running = feed_.Running();
    eState->setText(ToQString(feed_.StateText()));
    Paint(eState, running ? kGreen : kRed);
    Paint(eExportType, running ? kGreen : kRed);
    eDB->setText(ToQString(feed_.DatabaseText()));
    Paint(eDB, feed_.Connected() ? kGreen : kRed);
    btnDBInfo->setEnabled(feed_.Connected());
    eECRs->setText(ToQString(feed_.EcrsText()));
    Paint(eECRs, feed_.EcrsSelected() ? kGreen : kRed);
    eExportType->setText(ToQString(feed_.ExportTypeText()));
    eExportFile->setText(ToQString(feed_.ExportFileText()));
    Paint(eExportFile, feed_.ExportFileText().empty() ? kRed : kGreen);
    setFocus();
}

void TfmStatus::RefreshStatusIfVisible() {
    if (isVisible()) RefreshStatus();
}

void TfmStatus::showEvent(QShowEvent* e) {
    RefreshStatus();
    QWidget::showEvent(e);
}

void TfmStatus::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfmStatus::closeEvent(QCloseEvent* e) {
    dbInfo_.reset();
    QWidget::closeEvent(e);
}

void TfmStatus::btnDBInfoClick() {
    if (!dbInfo_) {
        dbInfo_ = std::make_unique<TfmIBDBInfo>(this);
        dbInfo_->resize(dbInfo_->sizeHint() + QSize(0, 20));
        dbInfo_->SetDatabase(feed_.Database());
    }
    dbInfo_->show();
    dbInfo_->raise();
}

#include "common/ui/ServiceStatus.h"

#include "common/QtText.h"
#include "common/TrayService.h"
#include "common/ui/IbDbInfo.h"

#include <QCloseEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

void Paint(QLineEdit* edit, bool good) {
    QPalette palette = edit->palette();
    palette.setColor(QPalette::Base, good ? QColor(0x00, 0x80, 0x00) : QColor(0xFF, 0x00, 0x00));
    palette.setColor(QPalette::Text, Qt::white);
    edit->setPalette(palette);
}

} // namespace

TfmServiceStatus::TfmServiceStatus(TTrayService& service, QWidget* parent)
    : QWidget(parent, Qt::Window), service_(service) {
    setObjectName("fmStatus");
    setMinimumWidth(380);
    form_ = new QFormLayout(this);
    btnDBInfo = new QPushButton("i", this);
    btnDBInfo->setObjectName("btnDBInfo");
    btnDBInfo->setFixedWidth(24);
    btnDBInfo->setEnabled(false);
    btnDBInfo->hide();
    connect(btnDBInfo, &QPushButton::clicked, this, &TfmServiceStatus::ShowDbInfo);
}

TfmServiceStatus::~TfmServiceStatus() = default;

QLineEdit* TfmServiceStatus::Field(const std::string& name) const {
    auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : it->second.Edit;
}

QLabel* TfmServiceStatus::FieldLabel(const std::string& name) const {
    auto it = rows_.find(name);
    return it == rows_.end() ? nullptr : it->second.Label;
}

void TfmServiceStatus::Refresh() {
    setWindowTitle(ToQString(service_.Title()));
    std::map<std::string, bool> named;
    bool added = false;
    for (const TStatusField& f : service_.StatusFields()) {
        auto it = rows_.find(f.Name);
        if (it == rows_.end()) {
            TRow row{new QLabel(this), new QLineEdit(this), nullptr};
            row.Edit->setObjectName(QString::fromStdString(f.Name));
            row.Edit->setReadOnly(true);
            row.Edit->setFocusPolicy(Qt::NoFocus);
            row.Edit->setAutoFillBackground(true);
            if (f.Name == "eDB") {
                auto* line = new QWidget(this);
                auto* box = new QHBoxLayout(line);
                box->setContentsMargins(0, 0, 0, 0);
                box->addWidget(row.Edit);
                box->addWidget(btnDBInfo);
                btnDBInfo->show();
                row.Line = line;
            } else {
                row.Line = row.Edit;
            }
            form_->addRow(row.Label, row.Line);
            it = rows_.emplace(f.Name, row).first;
            added = true;
        }
        TRow& row = it->second;
        row.Label->setText(ToQString(f.Label));
        row.Edit->setText(ToQString(f.Text));
        Paint(row.Edit, f.Good);
        row.Label->show();
        row.Line->show();
        named[f.Name] = true;
        if (f.Name == "eDB") btnDBInfo->setEnabled(f.Good);
    }
    for (auto& [name, row] : rows_)
        if (!named.count(name)) {
            row.Label->hide();
            row.Line->hide();
        }
    Refreshed();
    if (added) adjustSize();
}

void TfmServiceStatus::showEvent(QShowEvent* e) {
    Refresh();
    QWidget::showEvent(e);
}

void TfmServiceStatus::closeEvent(QCloseEvent* e) {
    if (dbInfo_) dbInfo_->close();
    QWidget::closeEvent(e);
}

void TfmServiceStatus::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TfmServiceStatus::ShowDbInfo() {
    if (!dbInfo_) {
        dbInfo_ = std::make_unique<TfmIBDBInfo>(this);
        dbInfo_->adjustSize();
        dbInfo_->resize(dbInfo_->width(), dbInfo_->height() + 20);
    }
    dbInfo_->SetDatabase(service_.Database());
    dbInfo_->show();
    dbInfo_->raise();
}

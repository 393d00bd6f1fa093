#include "backoffice/admin/IBServiceForm.h"

#include "backoffice/BoMsg.h"
#include "backoffice/ui/BoDBInfo.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WindowSettings.h"
#include "platform/CodePage.h"
#include "platform/IBClient.h"
#include "platform/MessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

TfmIBServiceForm::TfmIBServiceForm(TIBDatabase& db, bool unattended, const char* caption, const char* fileLabel,
                                   const char* actionText, QWidget* parent)
    : TDialog(parent), db_(db), unattended_(unattended) {
    setWindowTitle(QString::fromUtf8(caption));
    Memo = new QPlainTextEdit(this);
    Memo->setObjectName("Memo");
    Memo->setReadOnly(true);
    Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    pnlDBInfo = new QWidget(this);
    pnlDBInfo->setObjectName("pnlDBInfo");
    DBInfo = new TfmBoDBInfo(pnlDBInfo);
    DBInfo->setWindowFlags(Qt::Widget);
    // Given now: the panel fills itself when it shows, which is before the form's own show event.
    DBInfo->SetDatabase(db_);
    auto* infoLayout = new QVBoxLayout(pnlDBInfo);
    infoLayout->setContentsMargins(0, 0, 0, 0);
    infoLayout->addWidget(DBInfo);
    lFile = new QLabel(QString::fromUtf8(fileLabel), this);
    eFile = new QLineEdit(this);
    lFile->setBuddy(eFile);
    btnBrowse = new QToolButton(this);
    btnBrowse->setText("...");
    btnAction = new QPushButton(QString::fromUtf8(actionText), this);
    btnClose = new QPushButton(QString::fromUtf8("&Затвори"), this);

    auto* top = new QHBoxLayout;
    top->addWidget(Memo, 1);
    top->addWidget(pnlDBInfo);
    auto* file = new QHBoxLayout;
    file->addWidget(lFile);
    file->addWidget(eFile, 1);
    file->addWidget(btnBrowse);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnAction);
    buttons->addWidget(btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top, 1);
    layout->addLayout(file);
    layout->addLayout(buttons);
    KeepWindowSize(this, "TfmIBServiceForm", QSize(760, 420));

    connect(btnAction, &QPushButton::clicked, this,
            Guarded("TfmIBServiceForm.RunAction", [this] { RunAction(); }));
    connect(btnClose, &QPushButton::clicked, this, &TfmIBServiceForm::reject);
    connect(btnBrowse, &QToolButton::clicked, this, [this] {
        if (canChangeFile_) Browse();
    });
}

std::string TfmIBServiceForm::BackupFile() const { return FromQString(eFile->text()); }

void TfmIBServiceForm::SetBackupFile(const std::string& file) { eFile->setText(ToQString(file)); }

void TfmIBServiceForm::SetCanChangeFile(bool on) {
    canChangeFile_ = on;
    eFile->setReadOnly(!on);
    btnBrowse->setEnabled(on);
}

QStringList TfmIBServiceForm::MemoLines() const {
    const QString text = Memo->toPlainText();
    return text.isEmpty() ? QStringList() : text.split('\n');
}

void TfmIBServiceForm::reject() {
    if (!running_) done(IDCANCEL);
}

void TfmIBServiceForm::showEvent(QShowEvent* e) {
    setWindowTitle(QString::fromUtf8(ShownCaption()) + " - " + ToQString(ApplicationTitle()));
    ClearMemo();
    btnAction->setEnabled(true);
    btnAction->setFocus();
    TDialog::showEvent(e);
    if (unattended_ && !started_) {
        started_ = true;
        // Once the form is painted: the operator sees it work.
        CallLater(this, Guarded("TfmIBServiceForm.RunAction", [this] {
                      repaint();
                      RunAction();
                  }));
    }
}

void TfmIBServiceForm::AddLine(const std::string& line) {
    if (line == lastLine_) return;
    lastLine_ = line;
    Memo->appendPlainText(ToQString(line));
}

void TfmIBServiceForm::ClearMemo() {
    Memo->clear();
    lastLine_.clear();
}

void TfmIBServiceForm::RunService(TIBService& service) {
    running_ = true;
    btnAction->setEnabled(false);
    try {
        service.Run([this](const std::string& line) { AddLine(line); });
    } catch (...) {
        running_ = false;
        btnAction->setEnabled(true);
        throw;
    }
    running_ = false;
    btnAction->setEnabled(true);
}

bool TfmIBServiceForm::IsBackupFile(const std::string& file) {
    const std::size_t dot = file.find_last_of('.');
    const std::size_t slash = file.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
    return AnsiUpperCase(file.substr(dot)) == ".GBK";
}

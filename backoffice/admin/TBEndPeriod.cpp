#include "backoffice/admin/TBEndPeriod.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/admin/PeriodClosing.h"
#include "backoffice/admin/IBBackUp.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/DateTimeQt.h"
#include "platform/CodePage.h"

#include <QDateEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace bo = backoffice;

TfmTBEndPeriod::TfmTBEndPeriod(TIBDatabase& db, QWidget* parent) : TDialog(parent), db_(db) {
    setObjectName("fmTBEndPeriod");
    setWindowTitle(QString::fromUtf8("Приключване на период"));
    auto dateEdit = [this](const char* name) {
        auto* e = new QDateEdit(this);
        e->setObjectName(name);
        e->setDisplayFormat("dd.MM.yyyy");
        e->setCalendarPopup(true);
        return e;
    };
    auto timeEdit = [this](const char* name) {
        auto* e = new QTimeEdit(this);
        e->setObjectName(name);
        e->setDisplayFormat("HH:mm:ss");
        return e;
    };
    dtpOtDate = dateEdit("dtpOtDate");
    dtpOtTime = timeEdit("dtpOtTime");
    dtpDoDate = dateEdit("dtpDoDate");
    dtpDoTime = timeEdit("dtpDoTime");
    dtpOtDate->setEnabled(false);
    dtpOtTime->setEnabled(false);
    feArhFile = new QLineEdit(this);
    feArhFile->setObjectName("feArhFile");
    feArhFile->setMinimumWidth(360);
    feArhFileButton = new QToolButton(this);
    feArhFileButton->setText("...");
    BitBtnOK = new QPushButton("&OK", this);
    BitBtnOK->setObjectName("BitBtnOK");
    BitBtnOK->setDefault(true); // Enter anywhere in the dialog
    BitBtnCancel = new QPushButton("&Cancel", this);
    BitBtnCancel->setObjectName("BitBtnCancel");

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QString::fromUtf8("От:"), this), 0, 0);
    grid->addWidget(dtpOtDate, 0, 1);
    grid->addWidget(dtpOtTime, 0, 2);
    grid->addWidget(new QLabel(QString::fromUtf8("До:"), this), 1, 0);
    grid->addWidget(dtpDoDate, 1, 1);
    grid->addWidget(dtpDoTime, 1, 2);
    auto* file = new QHBoxLayout;
    file->addWidget(feArhFile, 1);
    file->addWidget(feArhFileButton);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(new QLabel(QString::fromUtf8("Файл за периода"), this));
    layout->addLayout(file);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(BitBtnOK, &QPushButton::clicked, this,
            Guarded("TfmTBEndPeriod.BitBtnOKClick", this, &TfmTBEndPeriod::BitBtnOKClick));
    connect(BitBtnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(feArhFileButton, &QToolButton::clicked, this,
            Guarded("TfmTBEndPeriod.feArhFileButtonClick", this,
                    &TfmTBEndPeriod::feArhFileButtonClick));
}

void TfmTBEndPeriod::Execute(TIBDatabase& db, QWidget* parent) {
    if (!bo::CheckConnected(db)) return;
    if (!bo::IsSysdba(db)) {
        ShowMsgDlg(Ansi("Не сте администратор на системата!"), mtError, MBB_OK);
        return;
    }
    TfmTBEndPeriod form(db, parent);
    try {
        form.Prepare();
    } catch (const std::exception& e) {
        WriteLogException("TfmTBEndPeriod", e);
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
        return;
    }
    if (QScreen* screen = QGuiApplication::primaryScreen())
        form.move(screen->availableGeometry().center() - form.rect().center());
    form.exec();
}

void TfmTBEndPeriod::Prepare() {
    bo::RemoveUnfinishedPeriods(db_);
    const bo::TLastPeriod last = bo::ReadLastPeriod(db_);
    lastPerId_ = last.PerId;
    dtpOtDate->setDate(ToQDate(last.End));
    dtpOtTime->setTime(ToQTime(last.End));
    const TDateTime end = bo::WholeSeconds(bo::GetServerTime(db_));
    SetEndMoment(end);
    std::string server, path;
    bo::TIbProtocol protocol = bo::pkLocal;
    bo::SplitDatabaseName(db_.DatabaseName, server, protocol, path);
    local_ = protocol == bo::pkLocal;
    feArhFile->setText(ToQString(bo::PeriodFileName(db_.DatabaseName, end)));
}

TDateTime TfmTBEndPeriod::StartMoment() const { return FromQDateTime(dtpOtDate->date(), dtpOtTime->time()); }
TDateTime TfmTBEndPeriod::EndMoment() const { return FromQDateTime(dtpDoDate->date(), dtpDoTime->time()); }

void TfmTBEndPeriod::SetEndMoment(TDateTime end) {
    dtpDoDate->setDate(ToQDate(end));
    dtpDoTime->setTime(ToQTime(end));
}

std::string TfmTBEndPeriod::ArhFile() const { return FromQString(feArhFile->text()); }

void TfmTBEndPeriod::feArhFileButtonClick() {
    if (!local_) return; // the file is the server's: nothing here to browse
    const QString name = QFileDialog::getSaveFileName(this, windowTitle(), feArhFile->text(),
                                                      "Database Backups (*.gbk *.GBK)");
    if (!name.isEmpty()) feArhFile->setText(name);
}

void TfmTBEndPeriod::BitBtnOKClick() {
    bo::TPeriodClosing closing(db_);
    closing.Backup = [this](const std::string& file) {
        return TfmIBBackUp::ExecuteUnattended(db_, file, this) == IDOK;
    };
    try {
        if (closing.Close(lastPerId_, StartMoment(), EndMoment(), ArhFile())) accept();
    } catch (const std::exception& e) {
        WriteLogException("TfmTBEndPeriod.BitBtnOKClick", e);
        ShowMsgDlg(ErrorTextForOperator(e), mtError, MBB_OK);
    }
}

#include "common/ui/IbDbInfo.h"

#include "common/IbDbCfg.h"
#include "common/QtText.h"
#include "platform/CodePage.h"
#include "platform/IBClient.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {

QLineEdit* ReadOnlyEdit(QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setReadOnly(true);
    return e;
}

} // namespace

TfmIBDBInfo::TfmIBDBInfo(QWidget* parent)
    : TDialog(parent, Qt::Tool | Qt::FramelessWindowHint), FDB(std::make_unique<TIBDatabase>()) {
    setWindowTitle(tr("Database Info"));
    auto* server = new QGroupBox(this);
    auto* serverForm = new QFormLayout(server);
    serverForm->addRow(tr("Interbase SQL Server:"), eSrv = ReadOnlyEdit(server));
    serverForm->addRow(tr("Protocol:"), eProt = ReadOnlyEdit(server));
    auto* database = new QGroupBox(this);
    auto* dbForm = new QFormLayout(database);
    dbForm->addRow(tr("Database:"), eDB = ReadOnlyEdit(database));
    dbForm->addRow(tr("Username:"), eUser = ReadOnlyEdit(database));
    dbForm->addRow(tr("Password:"), ePW = ReadOnlyEdit(database));
    dbForm->addRow(tr("Role:"), eRole = ReadOnlyEdit(database));
    dbForm->addRow(tr("Forced Writes:"), eFW = ReadOnlyEdit(database));
    dbForm->addRow(tr("SQL Dialect:"), eSQLD = ReadOnlyEdit(database));
    dbForm->addRow(tr("Sweep Interval:"), eSI = ReadOnlyEdit(database));
    ePW->setEchoMode(QLineEdit::Password);
    ePW->setStyleSheet("lineedit-password-character: 42");
    StatusBar = new QStatusBar(this);
    StatusBar->setSizeGripEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(database);
    layout->addWidget(StatusBar);
    setMinimumWidth(360);
    adjustSize();
}

TfmIBDBInfo::~TfmIBDBInfo() = default;

void TfmIBDBInfo::SetDatabase(const TIBDatabase& db) {
    FDB->Close();
    FDB->DatabaseName = db.DatabaseName;
    FDB->Params = db.Params;
    FDB->SQLDialect = db.SQLDialect;
    // Waits for the server as the database it shows does.
    FDB->ConnectTimeout = db.ConnectTimeout;
    FDB->AnswerTimeout = db.AnswerTimeout;
    FDB->ServeEventsWhileWaiting = db.ServeEventsWhileWaiting;
    if (db.Connected()) {
        try {
            FDB->Open();
        } catch (const EIBError&) {
            // ShowInfo tries again and reports the database as unavailable.
        }
    }
}

void TfmIBDBInfo::showEvent(QShowEvent* e) {
    ShowInfo();
    TDialog::showEvent(e);
}

void TfmIBDBInfo::ShowInfo() {
    for (QLineEdit* edit : {eSrv, eProt, eDB, eUser, ePW, eRole, eFW, eSQLD, eSI}) edit->clear();
    if (FDB->Connected()) {
        StatusBar->showMessage(tr("Connected to Database"));
    } else {
        try {
            FDB->Open();
            StatusBar->showMessage(tr("Disconnected from Database"));
        } catch (const EIBError&) {
            StatusBar->showMessage(tr("Unavailable Database"));
        }
    }
    try {
        std::string server, protocol, path;
        DescribeConnection(FDB->DatabaseName, server, protocol, path);
        eSrv->setText(ToQString(server));
        eProt->setText(ToQString(protocol));
        eDB->setText(ToQString(path));
    } catch (const std::exception&) {
        // A connect string of no known form: the fields stay empty.
    }
    eUser->setText(ToQString(FDB->Params.Value("user_name")));
    ePW->setText(ToQString(FDB->Params.Value("password")));
    eRole->setText(ToQString(AnsiUpperCase(FDB->Params.Value("sql_role_name"))));
    if (FDB->Connected()) {
        auto fill = [](QLineEdit* edit, auto read) {
            try {
                edit->setText(read());
            } catch (const EIBError&) {
                // This item stays empty.
            }
        };
        fill(eSQLD, [&] { return QString::number(FDB->DBSQLDialect()); });
        fill(eFW, [&] { return QString(FDB->ForcedWrites() ? "ON" : "OFF"); });
        fill(eSI, [&] { return QString::number(FDB->SweepInterval()); });
    }
    FDB->Close();
}

void TfmIBDBInfo::DescribeConnection(const std::string& connect, std::string& server, std::string& protocol,
                                     std::string& path) const {
    bool remote = false;
    SplitDatabaseName(connect, server, path, remote);
    protocol = remote ? "Network" : "Local";
}

std::string TfmIBDBInfo::Server() const { return FromQString(eSrv->text()); }
std::string TfmIBDBInfo::Protocol() const { return FromQString(eProt->text()); }
std::string TfmIBDBInfo::DataBaseName() const { return FromQString(eDB->text()); }
std::string TfmIBDBInfo::UserName() const { return FDB->Params.Value("user_name"); }
std::string TfmIBDBInfo::Password() const { return FDB->Params.Value("password"); }
std::string TfmIBDBInfo::Role() const { return FDB->Params.Value("sql_role_name"); }
int TfmIBDBInfo::SQLDialect() const { return eSQLD->text().toInt(); }
int TfmIBDBInfo::SweepInterval() const {
    bool ok = false;
    int v = eSI->text().toInt(&ok);
    return ok ? v : -1;
}
bool TfmIBDBInfo::ForcedWrites() const { return eFW->text() == "ON"; }
std::string TfmIBDBInfo::FullDBPath() const { return FDB->DatabaseName; }

#include "backoffice/admin/BoDBCfg.h"

#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/ui/ConnectingNotice.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/WaitCursor.h"
#include "platform/CodePage.h"
#include "platform/IBServices.h"
#include "platform/NumText.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace bo = backoffice;

namespace {

constexpr int kDefaultSweepInterval = 20000;

std::string Trimmed(const QLineEdit* e) { return FromQString(e->text().trimmed()); }

} // namespace

TfmIBDBCfg::TfmIBDBCfg(TIBDatabase& db, TDbConfigEdit& settings, QWidget* parent)
    : TDialog(parent), db_(db), settings_(settings) {
    setObjectName("fmIBDBCfg");
    auto edit = [this](const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        return e;
    };
    cbProt = new QComboBox(this);
    cbProt->setObjectName("cbProt");
    for (int p = bo::pkLocal; p <= bo::pkSPX; ++p) cbProt->addItem(ToQString(bo::ProtocolToStr(p)));
    eSrv = edit("eSrv");
    lSrv = new QLabel("Interbase SQL Server:", this);
    lSrv->setObjectName("lSrv");
    eUsr = edit("eUsr");
    ePW = edit("ePW");
    ePW->setEchoMode(QLineEdit::Password);
    ePW->setStyleSheet("lineedit-password-character: 42");
    feDB = edit("feDB");
    feDBButton = new QToolButton(this);
    feDBButton->setText("...");
    eRole = edit("eRole");
    eSQLD = edit("eSQLD");
    cbFW = new QComboBox(this);
    cbFW->setObjectName("cbFW");
    cbFW->addItems({"OFF", "ON"});
    eSI = edit("eSI");
    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true); // Enter anywhere in the dialog
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnTest = new QPushButton("&Test", this);
    btnTest->setObjectName("btnTest");

    auto* server = new QGroupBox(this);
    auto* serverForm = new QFormLayout(server);
    serverForm->addRow("Protocol:", cbProt);
    serverForm->addRow(lSrv, eSrv);
    auto* database = new QGroupBox(this);
    auto* dbForm = new QFormLayout(database);
    dbForm->addRow("Username:", eUsr);
    dbForm->addRow("Password:", ePW);
    auto* file = new QHBoxLayout;
    file->addWidget(feDB, 1);
    file->addWidget(feDBButton);
    dbForm->addRow("Database:", file);
    dbForm->addRow("Role:", eRole);
    dbForm->addRow("SQL Dialect:", eSQLD);
    dbForm->addRow("Forced Writes:", cbFW);
    dbForm->addRow("Sweep Interval:", eSI);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnTest);
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(server);
    layout->addWidget(database);
    layout->addLayout(buttons);
    setMinimumWidth(460);

    connect(cbProt, &QComboBox::currentIndexChanged, this, &TfmIBDBCfg::ProtocolChanged);
    connect(feDBButton, &QToolButton::clicked, this, [this] {
        if (Protocol() != bo::pkLocal) return;
        const QString name = QFileDialog::getOpenFileName(this, windowTitle(), feDB->text(),
                                                          "Databse files (*.GDB *.FDB *.gdb *.fdb);;All files (*)");
        if (!name.isEmpty()) feDB->setText(name);
    });
    connect(btnTest, &QPushButton::clicked, this,
            Guarded("TfmIBDBCfg.btnTestClick", this, &TfmIBDBCfg::btnTestClick));
    connect(btnOK, &QPushButton::clicked, this,
            Guarded("TfmIBDBCfg.btnOKClick", this, &TfmIBDBCfg::btnOKClick));
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

TfmIBDBCfg::~TfmIBDBCfg() { DBTest.Close(); }

bool TfmIBDBCfg::Execute(TIBDatabase& db, TDbConfigEdit& settings, QWidget* parent) {
    if (AnsiUpperCase(settings.UserName) != "SYSDBA") {
        ShowMsgDlg("Only user SYSDBA can perform this operation!", mtError, MBB_OK);
        return false;
    }
    TfmIBDBCfg form(db, settings, parent);
    return form.exec() == QDialog::Accepted;
}

int TfmIBDBCfg::Protocol() const { return std::max(0, cbProt->currentIndex()); }

int TfmIBDBCfg::Dialect() const {
    std::int64_t d = 0;
    return TryStrToInt64(FromQString(eSQLD->text().trimmed()), d) ? static_cast<int>(d) : db_.SQLDialect;
}

int TfmIBDBCfg::SweepInterval() const {
    std::int64_t v = 0;
    return TryStrToInt64(FromQString(eSI->text().trimmed()), v) && v >= 0 ? static_cast<int>(v)
                                                                          : kDefaultSweepInterval;
}

void TfmIBDBCfg::ProtocolChanged() {
    const bool remote = Protocol() != bo::pkLocal;
    eSrv->setEnabled(remote);
    lSrv->setEnabled(remote);
}

void TfmIBDBCfg::showEvent(QShowEvent* e) {
    setWindowTitle(ToQString(ApplicationTitle()));
    eUsr->setText(ToQString(settings_.UserName));
    ePW->setText(ToQString(settings_.Password));
    feDB->setText(ToQString(settings_.DatabaseName));
    eSrv->setText(ToQString(settings_.ServerName));
    eRole->setText(ToQString(settings_.Role));
    cbProt->setCurrentIndex(std::clamp(settings_.Protocol, 0, static_cast<int>(bo::pkSPX)));
    ProtocolChanged();
    eSQLD->setText(QString::number(db_.SQLDialect));
    std::string error;
    if (ConnectTest(error)) {
        ShowDatabaseSettings();
    } else {
        eSQLD->clear();
        cbFW->setCurrentIndex(1);
        eSI->setText(QString::number(kDefaultSweepInterval));
    }
    TDialog::showEvent(e);
}

bool TfmIBDBCfg::ConnectTest(std::string& error) {
    bo::SetupDatabase(DBTest, Trimmed(eSrv), Trimmed(feDB), Dialect(), false, Protocol(), Trimmed(eRole),
                      FromQString(ePW->text()), Trimmed(eUsr));
    // The main connection's limit, and the windows drawn meanwhile.
    DBTest.ConnectTimeout = db_.ConnectTimeout;
    DBTest.AnswerTimeout = db_.AnswerTimeout;
    DBTest.ServeEventsWhileWaiting = true;
    try {
        TConnectingNotice notice(DBTest.DatabaseName, isVisible() ? this : nullptr);
        bo::OpenDatabase(DBTest);
        return true;
    } catch (const EIBError& e) {
        // A refused login and the like are the server's own words for the
        // administrator; a server that is away or mute is said plainly.
        error = e.HasAnyCode({isc_code_connect_reject, isc_code_network_error}) || IsConnectionLost(e)
                    ? bo::ConnectFailureReason(e, DBTest, "TfmIBDBCfg.ConnectTest")
                    : std::string(e.what());
        return false;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

void TfmIBDBCfg::ShowDatabaseSettings() {
    try {
        eSQLD->setText(QString::number(DBTest.DBSQLDialect()));
        eSI->setText(QString::number(DBTest.SweepInterval()));
        cbFW->setCurrentIndex(DBTest.ForcedWrites() ? 1 : 0);
    } catch (const EIBError&) {
        // What the database did not tell stays as it is.
    }
}

void TfmIBDBCfg::btnTestClick() {
    std::string error;
    if (!ConnectTest(error)) {
        ShowMsgDlg(Ansi("Грешка при отварянето на базата данни:\r") + error, mtError, MBB_OK);
        return;
    }
    ShowMsgDlg(Ansi("Базата данни отворена успешно."), mtInformation, MBB_OK);
    ShowDatabaseSettings();
    DBTest.Close();
}

void TfmIBDBCfg::btnOKClick() {
    TWaitCursor wait;
    std::string error;
    if (!ConnectTest(error)) {
        ShowMsgDlg(Ansi("Грешка при отварянето на базата данни:\r") + error, mtError, MBB_OK);
        return;
    }
    const bool forcedWrites = cbFW->currentIndex() == 1;
    const int sweep = SweepInterval();
    bool fwDiffers = true, siDiffers = true;
    try {
        fwDiffers = DBTest.ForcedWrites() != forcedWrites;
        siDiffers = DBTest.SweepInterval() != sweep;
    } catch (const EIBError&) {
        // Not told: set both.
    }
    if (fwDiffers || siDiffers) {
        TIBConfigService IBCfg;
        IBCfg.ServerName = Trimmed(eSrv);
        IBCfg.DatabaseName = Trimmed(feDB);
        IBCfg.Params.SetValue("user_name", Trimmed(eUsr));
        IBCfg.Params.SetValue("password", FromQString(ePW->text().trimmed()));
        try {
            IBCfg.Protocol = bo::ServiceProtocolOf(Protocol());
        } catch (const std::exception&) {
            IBCfg.Protocol = TServiceProtocol::SPX; // refused with its message below
        }
        if (fwDiffers) {
            try {
                ++ServiceRuns;
                IBCfg.SetForcedWrites(forcedWrites);
            } catch (const std::exception& e) {
                ShowMsgDlg(Ansi("Грешка при установяване на Forced Writes\r") + e.what(), mtError, MBB_OK);
                return;
            }
        }
        if (siDiffers) {
            try {
                ++ServiceRuns;
                IBCfg.SetSweepInterval(sweep);
            } catch (const std::exception& e) {
                ShowMsgDlg(Ansi("Грешка при установяване на Sweep Interval\r") + e.what(), mtError, MBB_OK);
                return;
            }
        }
    }
    settings_.UserName = Trimmed(eUsr);
    settings_.Password = FromQString(ePW->text());
    settings_.DatabaseName = Trimmed(feDB);
    settings_.Role = Trimmed(eRole);
    settings_.ServerName = Trimmed(eSrv);
    settings_.Protocol = Protocol();
    bo::SetupDatabase(db_, settings_.ServerName, settings_.DatabaseName, Dialect(), false, settings_.Protocol,
                      settings_.Role, settings_.Password, settings_.UserName);
    accept();
}

void TfmIBDBCfg::done(int result) {
    DBTest.Close();
    TDialog::done(result);
}

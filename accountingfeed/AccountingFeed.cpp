#include "accountingfeed/AccountingFeed.h"

#include "accountingfeed/EcrMask.h"
#include "accountingfeed/ExFormats.h"
#include "common/IBDBDefs.h"
#include "common/IbDbCfg.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"

#include <algorithm>

const std::vector<TFeedMenuItemInfo>& FeedMenuItems() {
    static const std::vector<TFeedMenuItemInfo> items = {
        {TFeedMenuItem::Password, "miPassword", "Парола", 1, 300, false, true},
        {TFeedMenuItem::ExportFile, "miExportFile", "Експортен файл", 3, 500, false, true},
        {TFeedMenuItem::ExportECRs, "miExportECRs", "Касови апарати", 5, 1100, false, true},
        {TFeedMenuItem::Language, "miLanguage", "Език", 0, 0, true, true},
        {TFeedMenuItem::ExportNow, "miExportNOW", "Експортиране сега", 11, 0, true, true},
        {TFeedMenuItem::Status, "miStatus", "Статус", 10, 0, false, false},
        {TFeedMenuItem::Help, "miExHelp", "Помощ", 6, 100, false, false},
        {TFeedMenuItem::StartStop, "miStartStop", "&Старт", 7, 800, true, false},
        {TFeedMenuItem::Quit, "miQuit", "Изход", 9, 1000, false, false},
    };
    return items;
}

const char* StartStopCaption(bool running) {
    return running ? "&Стоп" : "&Старт";
}
int StartStopTag(bool running) {
    return running ? 8 : 7;
}

TAccountingFeed::TAccountingFeed(TFeedConfig& config, const std::string& modulePath)
    : config_(config), journalFileName_(modulePath + ".JRN"),
      exportedFileName_(modulePath + ".EXP"), events_(db_) {
    TIbProtocol protocol = pkLocal;
    ReadDBSettings(config_.SharedIni(), serverName_, protocol, databasePath_, kDefaultDatabaseName);
    protocol_ = protocol;
    SetupConnection(false);
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, [this] { DoExport(); });
    events_.OnEventAlert = [this](const std::string&, int) { DoExport(); };
    check_.setInterval(kDatabaseCheckMs);
    connect(&check_, &QTimer::timeout, this, &TAccountingFeed::CheckConnection);
    reconnect_.setInterval(kReconnectMs);
    connect(&reconnect_, &QTimer::timeout, this, &TAccountingFeed::Reconnect);
    // Told on the thread that met the error, maybe in the middle of a run:
    // the check comes after the current event.
    AddConnectionLostWatcher(this, [this] {
        QMetaObject::invokeMethod(this, &TAccountingFeed::CheckConnection, Qt::QueuedConnection);
    });
}

TAccountingFeed::~TAccountingFeed() {
    RemoveConnectionLostWatcher(this);
    CloseDatabase();
}

bool TAccountingFeed::SetupConnection(bool askLogin) {
    const TFeedStgRecord& r = config_.Record;
    return SetupDatabase(db_, serverName_, databasePath_, false, kSQLDialect, askLogin,
                         static_cast<TIbProtocol>(protocol_), r.Role.Get(), r.Password.Get(),
                         r.UserName.Get());
}

void TAccountingFeed::Error(const std::string& text) const {
    if (batch_)
        WriteLog(text);
    else
        ShowMsg(nullptr, text, mkError, MB_OK);
}

std::string TAccountingFeed::NoConnectionText() const {
    return Ansi("Няма връзка с база данни:\r\n") + db_.DatabaseName;
}

bool TAccountingFeed::ItemEnabled(TFeedMenuItem item) const {
    for (const TFeedMenuItemInfo& info : FeedMenuItems())
        if (info.Item == item) return !info.ConfigItem || !Connected();
    return true;
}

void TAccountingFeed::Start(bool stopped) {
    if (config_.Settings.FileName.empty()) {
        Error(Ansi("Няма зададен експортен файл !"));
        return;
    }
    if (!stopped) ConnectInteractive(true);
}

namespace {

// Logs a failed connect; true when the database refused the login.
bool LogConnectFailure(const std::exception& e) {
    if (const auto* ib = dynamic_cast<const EIBError*>(&e); ib && ib->IsServerError()) {
        WriteLog("OpenDatabase EXCEPTION:\r\n" + std::string(e.what()) + "\r\n" +
                 std::to_string(ib->IBErrorCode()));
        return ib->HasCode(isc_code_login);
    }
    WriteLog(std::string(e.what()) + " " + ExceptionClassName(e));
    return false;
}

} // namespace

void TAccountingFeed::ConnectInteractive(bool terminateOnCancel) {
    for (;;) {
        try {
            OpenDatabase();
        } catch (const EIBError& e) {
            if (!LogConnectFailure(e)) break;
            if (SetupConnection(true)) continue; // the login typed
            if (terminateOnCancel) emit TerminateRequested();
            break;
        } catch (const std::exception& e) {
            LogConnectFailure(e);
            return;
        }
        // What was typed is the login from now on.
        std::string user, role, password;
        GetDatabaseLogin(db_, user, role, password);
        config_.Record.UserName.Set(user);
        config_.Record.Password.Set(password);
        config_.Record.Role.Set(role);
        config_.SaveRecord();
        break;
    }
    if (!Connected()) Error(NoConnectionText());
}

void TAccountingFeed::OpenDatabase(int tries) {
    versionFailed_ = false;
    ConnectDatabase(db_, tries, kConnectPauseMs);
    AfterConnect();
    if (versionFailed_) CloseDatabase();
}

void TAccountingFeed::CheckConnection() {
    if (!running_ || exportOnceMode_ || db_.Alive()) return;
    WriteLog(std::string(kTitle) + ": database connection lost; the export stops until the database answers");
    CloseDatabase();
    reconnect_.start();
}

void TAccountingFeed::Reconnect() {
    if (Connected()) { // started from the menu meanwhile
        reconnect_.stop();
        return;
    }
    try {
        OpenDatabase(1);
    } catch (const std::exception&) {
        return; // not back yet
    }
    reconnect_.stop();
    if (!Connected()) return; // refused as another version: stays stopped with its box
    WriteLog(std::string(kTitle) + ": database connection back; the export goes on");
    DoExport(); // what was posted meanwhile raised no event here
}

void TAccountingFeed::AfterConnect() {
    const std::int64_t version = GetDBVersion(db_, kProgramKey).value_or(-1);
    int dialect = 0;
    try {
        dialect = db_.DBSQLDialect();
    } catch (const EIBError& e) {
        WriteLogException("IBDBAfterConnect", e);
    }
    if (version != kDBVersion || dialect != kSQLDialect) {
        Error(WrongDbVersionText(db_.DatabaseName, version, dialect, kDBVersion));
        versionFailed_ = true;
        return;
    }
    CreateExportObject();
    running_ = true;
    emit StateChanged();
    if (exportOnceMode_) return;
    check_.start();
    if (config_.Settings.Action == acOnNewDoc) {
        try {
            events_.Events = eventNames_;
            events_.RegisterEvents();
        } catch (const EIBError& e) {
            WriteLogException("IBDBAfterConnect", e);
        }
    } else {
        std::int32_t seconds = config_.Settings.Time;
        if (seconds <= 0) {
            // Only a hand-edited INI file gets here: the dialog refuses it.
            WriteLog("Time=" + std::to_string(seconds) +
                     " is no interval; the timer runs every 300 seconds");
            seconds = 300;
        }
        timer_.setInterval(
            static_cast<int>(std::min<std::int64_t>(std::int64_t{seconds} * 1000, 2147483647)));
        timer_.start();
    }
}

void TAccountingFeed::CreateExportObject() {
    const TSalesExportFormat& format =
        SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(config_.Settings.Format))];
    try {
        export_ = format.Create(db_, config_.Settings.EcrMask);
    } catch (const std::exception& e) {
        WriteLogException("CreateExportObject", e);
        export_.reset();
    }
    if (!export_) {
        WriteLog("ExportObj is NOT created");
        return;
    }
    export_->FileName = config_.Settings.FileName;
    export_->JournalFileName = journalFileName_;
    export_->ExportedFileName = exportedFileName_;
    export_->RegisterEvents(eventNames_);
}

void TAccountingFeed::BeforeDisconnect() {
    events_.UnRegisterEvents();
    timer_.stop();
    check_.stop();
}

void TAccountingFeed::AfterDisconnect() {
    export_.reset();
    const bool was = running_;
    running_ = false;
    if (was) emit StateChanged();
}

void TAccountingFeed::CloseDatabase() {
    reconnect_.stop();
    if (!db_.Connected()) {
        AfterDisconnect();
        return;
    }
    BeforeDisconnect();
    export_.reset(); // its transaction ends before the connection
    db_.Close();
    AfterDisconnect();
}

bool TAccountingFeed::DoExport() {
    if (!export_) return false;
    try {
        export_->Execute();
        return true;
    } catch (const std::exception& e) {
        WriteLog("DoExport EXCEPTION:\r\n" + std::string(e.what()));
        return false;
    }
}

void TAccountingFeed::ExportNow() {
    if (Connected()) return;
    exportOnceMode_ = true;
    ConnectInteractive(false);
    if (Connected()) {
        DoExport();
        CloseDatabase();
    }
    exportOnceMode_ = false;
}

int TAccountingFeed::ExportOnce() {
    exportOnceMode_ = true;
    if (config_.Settings.FileName.empty()) {
        Error(Ansi("Няма зададен експортен файл !"));
        return 1;
    }
    try {
        OpenDatabase();
    } catch (const std::exception& e) {
        LogConnectFailure(e);
    }
    if (!Connected()) {
        Error(NoConnectionText());
        return 1;
    }
    const bool ok = DoExport();
    CloseDatabase();
    exportOnceMode_ = false;
    return ok ? 0 : 1;
}

void TAccountingFeed::StartStop(const std::function<bool()>& passwordGranted) {
    if (config_.Settings.FileName.empty()) {
        Error(Ansi("Няма зададен експортен файл !"));
        return;
    }
    if (Connected()) {
        if (passwordGranted()) CloseDatabase();
    } else {
        ConnectInteractive(false);
    }
}

void TAccountingFeed::Quit() {
    config_.WriteSettings();
    config_.SaveRecord();
    CloseDatabase();
    emit TerminateRequested();
}

void TAccountingFeed::SessionEnding() {
    CloseDatabase();
}

void TAccountingFeed::SettingsChanged() {
    config_.WriteSettings();
    emit StateChanged();
}

std::string TAccountingFeed::StateText() const {
    return Ansi(running_ ? "СТАРТИРАН" : "СПРЯН");
}

std::string TAccountingFeed::DatabaseText() const {
    return db_.DatabaseName;
}

std::string TAccountingFeed::ExportFileText() const {
    return config_.Settings.FileName;
}

std::string TAccountingFeed::ExportTypeText() const {
    return SalesExportFormats()[static_cast<std::size_t>(IndexOfFormat(config_.Settings.Format))]
        .NameText();
}

std::string TAccountingFeed::EcrsText() const {
    return EcrsSelected() ? EcrMaskToText(config_.Settings.EcrMask) : Ansi("НЯМА ИЗБРАНИ!");
}

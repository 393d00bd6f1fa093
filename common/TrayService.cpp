#include "common/TrayService.h"

#include "common/DbGeneration.h"
#include "common/IBDBDefs.h"
#include "common/IbDbCfg.h"
#include "common/LogFile.h"
#include "common/LogInDialog.h"
#include "common/MerovoMsg.h"
#include "common/PrmProc.h"
#include "common/ServerProtocol.h"
#include "common/SockCmps.h"
#include "platform/CodePage.h"
#include "platform/IniFile.h"
#include "platform/KeepAwake.h"
#include "platform/MessageBox.h"
#include "platform/NumText.h"

#include <QThread>

#include <chrono>

namespace {

std::int64_t MonotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// "set 9 of ECR 2": a take in the log.
std::string TakeName(int set, int ecr) {
    return "set " + std::to_string(set) + " of ECR " + std::to_string(ecr);
}

} // namespace

// --- Status fields ------------------------------------------------------------------

TStatusField StateStatusField(bool running) {
    return {"eState", Ansi("Статус:"), Ansi(running ? "СТАРТИРАН" : "СПРЯН"), running};
}

TStatusField EcrsStatusField(const std::string& name, const std::string& label, const TEcrSet& ecrs,
                             const std::string& noneText) {
    std::string list;
    for (int n = NextEcrInSet(ecrs, 0); n != 0; n = NextEcrInSet(ecrs, n))
        list += (list.empty() ? "" : ", ") + std::to_string(n);
    if (list.empty()) return {name, label, noneText, false};
    return {name, label, list, true};
}

TStatusField DatabaseStatusField(const std::string& connectString, bool connected) {
    return {"eDB", Ansi("База данни:"), connectString, connected};
}

TStatusField DbVersionStatusField(std::int64_t found, std::int64_t required) {
    if (found == required) return {"eDBVersion", Ansi("Версия на БД:"), std::to_string(found), true};
    return {"eDBVersion", Ansi("Версия на БД:"),
            std::to_string(found) + Ansi(";    НЕОБХОДИМА: ") + std::to_string(required), false};
}

TStatusField ServerStatusField(const std::string& host, std::uint16_t port, bool connected) {
    return {"eServer", Ansi("Касов сървър:"), "IP: " + host + "  Port: " + std::to_string(port), connected};
}

std::string WrongPasswordText(int set, int ecr) {
    return Ansi("Сет ") + std::to_string(set) + Ansi(" на касов апарат ") + std::to_string(ecr) +
           Ansi(": паролата на сета в настройките на програмата е грешна");
}

std::string HeldByText(int set, int ecr, const std::string& refusal) {
    const std::string held = GetField(refusal, 2), address = GetField(refusal, 3);
    std::string text = Ansi("Сет ") + std::to_string(set) + Ansi(" на касов апарат ") + std::to_string(ecr) +
                       Ansi(" е зает");
    if (held.empty() || address.empty()) return text + Ansi(" от друг клиент");
    return text + Ansi(": сет ") + held + Ansi(" се държи от ") + address;
}

std::string TakeWaitText(int set, int ecr, std::int64_t waitedMs) {
    return Ansi("Сет ") + std::to_string(set) + Ansi(" на касов апарат ") + std::to_string(ecr) +
           Ansi(": заявката чака tillserver от ") + std::to_string(waitedMs / 1000) + Ansi(" с");
}

// --- Stop texts ----------------------------------------------------------------------

std::string NoDatabaseText(const std::string& connectString) {
    return Ansi("Няма връзка с база данни:\r\n") + connectString;
}

std::string NoServerText() {
    return Ansi("Няма връзка с ECR Server!\r\n\r\nУверете се, че ECR Server е стартиран,\r\nTCP/IP "
                "протокола е инсталиран и\r\nадреса и порта на сървъра са правилни!");
}

std::string NotTakenText(const std::vector<std::string>& lines, const std::string& heading) {
    std::string text = (heading.empty() ? Ansi("Незаети касови апарати:") : heading) + "\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}

std::string NoEcrsText() {
    return Ansi("Няма избрани касови апарати!");
}

std::string LoginUndefinedText() {
    return Ansi("Вашето потребителско име и парола не са дефинирани.\r\nСвържете се администратора на "
                "програмата.");
}

std::string OldServerText(const std::string& current, const TFileVersionRec& minimum) {
    return Ansi("Грешка !\r\nСтара версия на tillserver !\r\nТекуща: ") + current + Ansi("\r\nНеобходима: ") +
           VersionToStr(minimum) + Ansi(" или по-нова");
}

std::string UnknownStopText(int reason) {
    return Ansi("Неизвестна причина за спиране: ") + std::to_string(reason);
}

int TryCountSwitch() {
    std::string value;
    if (!GetParam("TRYCOUNT", value)) return 10;
    int n = 0;
    if (!TryStrToInt(value, n) || n < 1) return 10;
    return n;
}

// --- Database start ------------------------------------------------------------------

namespace {

// The server's machine dead or its cable pulled: the connection's calls fail
// as a lost connection within the bound of a dead tillserver, by the same
// kernel probes (common/SockCmps.h), so the run ends and comes back by
// itself. The attach keeps the client's own time-out: with backoffice's
// shorter one, the relay's start after a power cut went wrong now and then
// on a loaded machine.
void BoundTheWaitForADeadServer(TIBDatabase& db) {
    db.DeadServerProbe = {kDeadPeerIdleS, kDeadPeerProbeS, kDeadPeerProbes, kDeadPeerTimeoutMs};
}

} // namespace

TDbOpenResult OpenServiceDatabase(TIBDatabase& db, const std::string& iniFile, TDbLogin& login, int tries,
                                  int pauseMs, const std::function<void(const std::exception&)>& onError,
                                  const std::function<void()>& beforeDialog,
                                  const std::function<bool()>& stillWanted) {
    try {
        std::string server, path;
        TIbProtocol protocol = pkLocal;
        ReadDBSettings(TIniFile(iniFile), server, protocol, path, kDefaultDatabaseName);
        SetupDatabase(db, server, path, false, 3, false, protocol, login.Role, login.Password, login.UserName);
        BoundTheWaitForADeadServer(db);
        for (;;) {
            try {
                ConnectDatabase(db, tries, pauseMs);
                break;
            } catch (const EIBError& e) {
                if (e.IBErrorCode() == isc_code_io_error) break;
                if (e.IBErrorCode() != isc_code_login) {
                    onError(e);
                    break;
                }
                if (beforeDialog) beforeDialog();
                // The dialog works on copies: a start stopped meanwhile (and
                // maybe a newer one that owns the database now) must find
                // the database as it left it.
                std::string user = login.UserName, role = login.Role, password = login.Password;
                const bool ok = LogInDialog(db.DatabaseName, user, role, password);
                if (stillWanted && !stillWanted()) return TDbOpenResult::Abandoned;
                if (!ok) return TDbOpenResult::LoginCancelled;
                SetupDatabase(db, server, path, false, 3, false, protocol, role, password, user);
                tries = 1;
            }
        }
    } catch (const std::exception& e) {
        onError(e);
    }
    GetDatabaseLogin(db, login.UserName, login.Role, login.Password);
    return db.Connected() ? TDbOpenResult::Connected : TDbOpenResult::NotConnected;
}

// --- The service ---------------------------------------------------------------------

TTrayService::TTrayService(TServiceStore& store, TServiceIdentity identity, QObject* parent)
    : QObject(parent), store_(store), identity_(std::move(identity)) {
    timer_.setSingleShot(true);
    restartTimer_.setSingleShot(true);
    connect(&restartTimer_, &QTimer::timeout, this, &TTrayService::Restart);
    connect(&takeTimer_, &QTimer::timeout, this, &TTrayService::TakeWaitTick);
    connect(&checkTimer_, &QTimer::timeout, this, &TTrayService::CheckConnection);
    AddConnectionLostWatcher(this, [this] { CheckConnection(); });
}

TTrayService::~TTrayService() {
    RemoveConnectionLostWatcher(this);
    // What a stop leaves: the open work of the service is ended by its own
    // destructor; the database and the socket close without events.
    timer_.stop();
    checkTimer_.stop();
    restartTimer_.stop();
    takeTimer_.stop();
    socket_.Disconnect();
}

std::string TTrayService::IniFileName() const {
    return store_.FilesDir() + "/MEROVO.INI";
}

void TTrayService::SetDelays(int startMs, int serverMs, int pauseMs) {
    startDelayMs_ = startMs;
    serverDelayMs_ = serverMs;
    pauseMs_ = pauseMs;
}

std::string TTrayService::StartStopCaption(bool active) {
    return Ansi(active ? "&Стоп" : "&Старт");
}

int TTrayService::StartStopTag(bool active) {
    return active ? 8 : 7;
}

void TTrayService::Create(const std::string& versionText) {
    KeepSystemAwake();
    title_ = ProgramTitle(identity_.DisplayName, versionText);
    SetApplicationTitle(title_);
    notTaken_.clear();
    tries_ = TryCountSwitch();
    socket_.OnConnect = [this] { SockConnect(); };
    socket_.OnDataIn = [this](const std::string& data) { SockDataIn(data); };
    socket_.OnDrained = [this] {
        if (db_.Connected()) InputDrained();
    };
    socket_.OnDisconnect = [this] { ServerClosed(); };
    socket_.OnError = [this](int err) {
        LogSocketError(err);
        Stop(identity_.Reasons.SocketError);
    };
    try {
        socket_.SetEnabled(true);
        socket_.RemoteHost = store_.ServerHost();
        socket_.RemotePort = store_.ServerPort();
    } catch (const std::exception&) {
        WriteLog("Error while initializing SockClient", 0);
    }
    timer_.disconnect();
    connect(&timer_, &QTimer::timeout, this, &TTrayService::AutoStart);
    timer_.start(startDelayMs_);
}

void TTrayService::AutoStart() {
    timer_.disconnect();
    try {
        Start(true, true);
    } catch (const std::exception& e) {
        WriteLogException("StartService", e);
        ShowMsg(owner_, e.what(), mkError, MB_OK);
    }
    emit Loaded();
}

void TTrayService::LogDatabaseError(const std::exception& e) {
    WriteLog(e.what(), 0);
}

void TTrayService::LogSocketError(int err) {
    WriteLog("SOCKET CLIENT ERROR: " + std::to_string(err), 0);
}

TDbOpenResult TTrayService::OpenDatabase(bool automatic) {
    TDbLogin login = store_.Login();
    const std::uint64_t run = run_;
    const TDbOpenResult result = OpenServiceDatabase(db_, IniFileName(), login, automatic ? tries_ : 1, pauseMs_,
                                                     [this](const std::exception& e) { LogDatabaseError(e); },
                                                     [this] { BeforeLoginDialog(); },
                                                     [this, run] { return run_ == run; });
    if (result == TDbOpenResult::Connected) AfterConnect();
    return result;
}

// Where the server side of an attachment lost to a silent link stays (the
// server's own probes find it only after hours), it holds its transactions,
// their locks and the database's oldest snapshot: its own user ends it,
// known by number, process and time, so that no other one is ever ended.
void TTrayService::EndLostAttachment() {
    const std::string own = "SELECT MON$ATTACHMENT_ID, MON$REMOTE_PID, CAST(MON$TIMESTAMP AS VARCHAR(30)) "
                            "FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = CURRENT_CONNECTION";
    const std::string end = "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = :Id AND MON$REMOTE_PID = :Pid "
                            "AND CAST(MON$TIMESTAMP AS VARCHAR(30)) = :Since";
    try {
        TIBTransaction t(db_, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        if (lostAttachment_) {
            q.SetSQL(end);
            q.ParamByName("Id").SetInt64(lostAttachment_->Id);
            q.ParamByName("Pid").SetInt64(lostAttachment_->Pid);
            q.ParamByName("Since").SetString(lostAttachment_->Since);
            q.ExecQuery();
            if (q.RowsAffected() > 0)
                WriteLog(title_ + ": the database connection lost before (attachment " +
                             std::to_string(lostAttachment_->Id) + ") ended at the server",
                         0);
            q.Close();
            lostAttachment_.reset();
        }
        q.SetSQL(own);
        q.ExecQuery();
        attachment_.reset();
        if (!q.Eof()) attachment_ = TAttachment{q.Fields(0).AsInt64(), q.Fields(1).AsInt64(), q.Fields(2).AsString()};
        q.Close();
        t.Commit();
    } catch (const std::exception& e) {
        WriteLogException("EndLostAttachment", e);
    }
}

void TTrayService::AfterConnect() {
    EndLostAttachment();
    dbVersion_ = GetDBVersion(db_, identity_.ProgramKey).value_or(0);
    try {
        dbDialect_ = db_.DBSQLDialect();
    } catch (const std::exception& e) {
        WriteLogException("AfterConnect", e);
        dbDialect_ = 0;
    }
    if (dbVersion_ == identity_.RequiredDbVersion && dbDialect_ == 3)
        DatabaseReady();
    else
        pending_ = identity_.Reasons.WrongDbVersion;
    emit StateChanged();
}

void TTrayService::SaveLogin() {
    TDbLogin login;
    GetDatabaseLogin(db_, login.UserName, login.Role, login.Password);
    store_.SetLogin(login);
    store_.Save();
}

void TTrayService::Start(bool automatic, bool endOnCancel) {
    // From here on the configuration stays closed: a dialog must not change
    // what the start reads, nor touch the run's database.
    active_ = true;
    ++run_;
    restartTimer_.stop();
    lastStop_ = 0;
    emit StateChanged();
    const TDbOpenResult result = OpenDatabase(automatic);
    if (result == TDbOpenResult::Abandoned) {
        // "&Стоп" was chosen while the login dialog was open: that stop
        // ended this start, and the menu may have begun another since.
        WriteLog(title_ + ": a start stopped during its login dialog ends", 0);
        return;
    }
    if (result == TDbOpenResult::LoginCancelled) {
        if (endOnCancel) {
            WriteLog("Login cancelled: " + title_ + " ends", 0);
            active_ = false;
            emit EndProgram();
        } else {
            Stop(identity_.Reasons.LoginCancelled);
        }
        return;
    }
    // A login that did not connect is not worth keeping.
    if (db_.Connected()) SaveLogin();
    if (pending_ != 0) {
        Stop(pending_);
        return;
    }
    if (!db_.Connected()) {
        Stop(identity_.Reasons.NoDatabase);
        return;
    }
    if (int reason = CheckStart(); reason != 0) {
        Stop(reason);
        return;
    }
    ConnectServer(automatic);
}

void TTrayService::ConnectServer(bool automatic) {
    holdsDatabase_ = true;
    checkTimer_.start(kDatabaseCheckMs);
    auto connectNow = [this, automatic] {
        try {
            socket_.RemoteHost = store_.ServerHost();
            socket_.RemotePort = store_.ServerPort();
            socket_.Connect();
        } catch (const std::exception& e) {
            WriteLog("Error while initializing SockClient", 0);
            if (automatic) ShowMsg(owner_, e.what(), mkError, MB_OK);
        }
    };
    if (!automatic) {
        connectNow();
        return;
    }
    timer_.disconnect();
    connect(&timer_, &QTimer::timeout, this, [this, connectNow] {
        timer_.disconnect();
        connectNow();
    });
    timer_.start(serverDelayMs_);
}

// Some database reported a lost connection, or the periodic check is due:
// if the run's database is closed or no longer answers, what the handler
// still does must reach no register (a receipt whose marks could not be
// written is not followed by the next), and the run ends.
void TTrayService::CheckConnection() {
    if (lost_ || !holdsDatabase_ || QThread::currentThread() != thread() || db_.Alive()) return;
    std::string why = "database connection lost";
    if (const EIBError* e = db_.LostError()) {
        std::string text = e->what();
        for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "; ");
        why += ": " + text;
    }
    DatabaseFailed(why);
}

void TTrayService::DatabaseFailed(const std::string& why) {
    if (lost_ || !holdsDatabase_) return;
    lost_ = true;
    WriteLog(title_ + ": " + why, 0);
    QTimer::singleShot(0, this, [this] {
        if (lost_) Stop(identity_.Reasons.NoDatabase);
    });
}

bool TTrayService::Send(std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff) {
    if (lost_) return false;
    std::string msg;
    if (!PackMsg(msg, set, cop, static_cast<std::uint8_t>(ecr), 0, {}, buff)) {
        WriteLog("Message " + std::to_string(set) + "/" + std::to_string(cop) + " for ECR " +
                     std::to_string(ecr) + " too long; not sent",
                 0);
        return false;
    }
    try {
        socket_.SendData(msg);
    } catch (const std::exception& e) {
        WriteLogException("SendData", e);
        return false;
    }
    return true;
}

void TTrayService::SockConnect() {
    if (!db_.Connected()) {
        CheckConnection(); // no takes for a run without its database
        return;
    }
    Connected();
    serverVersionText_ = "unknown";
    serverVersion_ = 0;
    identified_ = false;
    if (identity_.AskServerVersion) Send(SET_SERVER, COP_VERSION, 0, {});
    notTaken_.clear();
    wrongPasswords_.clear();
    heldBy_.clear();
    refusedOnlyAsTaken_ = true;
    steps_ = TakeSteps();
    step_ = 0;
    taking_ = true;
    emit StateChanged();
    NextTake();
}

void TTrayService::NextTake() {
    if (step_ < steps_.size()) {
        const TTakeStep& s = steps_[step_];
        takeSentMs_ = MonotonicMs();
        takeLoggedMs_ = 0;
        takeTimer_.start(1000);
        Send(s.Set, COP_REQ, s.Ecr, s.Password);
        return;
    }
    taking_ = false;
    takeTimer_.stop();
    if (!notTaken_.empty()) {
        Stop(identity_.Reasons.NotTaken);
        return;
    }
    running_ = true;
    triesBeforeRun_ = restartTries_;
    runningSinceMs_ = MonotonicMs();
    restartTries_ = 0;
    restartReason_ = 0;
    WriteLog(title_ + " running", 0);
    Started();
    emit StateChanged();
}

void TTrayService::SockDataIn(const std::string& data) {
    TServerMsg m;
    if (!UnpackMsg(data, m)) return;
    if (!db_.Connected()) {
        CheckConnection(); // a record without the database would only fail
        return;
    }
    if (lost_) return; // the run ends: nothing is handled that could not be answered
    try {
        if (identity_.AskServerVersion && m.Set == SET_SERVER && m.Cop == COP_VERSION) {
            VersionAnswer(m);
            return;
        }
        if (taking_ && m.Cop == COP_REQ && step_ < steps_.size() && m.Set == steps_[step_].Set &&
            m.Ecr == steps_[step_].Ecr) {
            TakeAnswer(m);
            return;
        }
        DataIn(m);
    } catch (const std::exception& e) {
        WriteLogException("SockClientDataIn", e);
    }
}

void TTrayService::VersionAnswer(const TServerMsg& m) {
    if (m.Err == ERR_NONE) {
        const bool ident = GetField(m.Buff, 1) == kServerIdent;
        if (ident || !identity_.VersionNeedsIdent) {
            serverVersionText_ = GetField(m.Buff, 2);
            serverVersion_ = VersionStrToInt64(serverVersionText_);
        }
        if (ident) identified_ = true;
    }
    if (VersionToInt64(identity_.MinServerVersion) > serverVersion_) Stop(identity_.Reasons.OldServer);
}

std::string TTrayService::NotTakenLine(const TServerMsg& reply) const {
    return Ansi("Лог. No: ") + std::to_string(reply.Ecr) + " - Set: " + std::to_string(reply.Set) +
           "; Err: " + std::to_string(reply.Err);
}

// The operator has to mend a wrong set password in the settings: the log
// and the stop message say which set of which ECR.
void TTrayService::TakeAnswer(const TServerMsg& m) {
    if (takeLoggedMs_ != 0)
        WriteLog(title_ + ": the take of " + TakeName(m.Set, m.Ecr) + " was answered after " +
                     std::to_string((MonotonicMs() - takeSentMs_) / 1000) + " s",
                 0);
    takeTimer_.stop();
    takeLoggedMs_ = 0;
    if (m.Err != ERR_NONE) notTaken_.push_back(NotTakenLine(m));
    if (m.Err != ERR_NONE && m.Err != ERR_SET_TAKEN) refusedOnlyAsTaken_ = false;
    if (m.Err == ERR_SET_TAKEN) {
        const std::string held = GetField(m.Buff, 2), address = GetField(m.Buff, 3);
        WriteLog(title_ + ": " + TakeName(m.Set, m.Ecr) + " refused: it is taken" +
                     (held.empty() || address.empty() ? std::string(" by another client")
                                                      : ", set " + held + " of it is held by " + address),
                 0);
        heldBy_.push_back(HeldByText(m.Set, m.Ecr, m.Buff));
    }
    if (m.Err == ERR_WRONG_PASSWORD) {
        WriteLog(title_ + ": set " + std::to_string(m.Set) + " of ECR " + std::to_string(m.Ecr) +
                     " refused: the set password in the settings is wrong",
                 0);
        wrongPasswords_.push_back(WrongPasswordText(m.Set, m.Ecr));
    }
    if (GetField(m.Buff + ";", 1) == kServerIdent) identified_ = true;
    TakeAnswered(m);
    if (!taking_) return; // the hook stopped the service
    ++step_;
    NextTake();
}

const TTakeStep* TTrayService::WaitingTake() const {
    if (!taking_ || step_ >= steps_.size() || TakeWaitMs() < kTakeWaitNoticeMs) return nullptr;
    return &steps_[step_];
}

std::int64_t TTrayService::TakeWaitMs() const {
    return taking_ && step_ < steps_.size() ? MonotonicMs() - takeSentMs_ : 0;
}

// The brake on guessed set passwords may hold a take for minutes after the
// password was mended: the operator sees that the service waits, not why it
// is silent.
void TTrayService::TakeWaitTick() {
    const TTakeStep* take = WaitingTake();
    if (!take) {
        if (!taking_) takeTimer_.stop();
        return;
    }
    const std::int64_t waited = TakeWaitMs();
    if (takeLoggedMs_ == 0 || waited - takeLoggedMs_ >= kTakeWaitLogEveryMs) {
        WriteLog(title_ + ": the take of " + TakeName(take->Set, take->Ecr) + " waits on tillserver, " +
                     std::to_string(waited / 1000) + " s so far",
                 0);
        takeLoggedMs_ = waited;
    }
    emit StateChanged();
}

void TTrayService::ServerClosed() {
    if (taking_ && step_ < steps_.size())
        WriteLog(title_ + ": the server closed the connection while the take of set " +
                     std::to_string(steps_[step_].Set) + " of ECR " + std::to_string(steps_[step_].Ecr) +
                     " waited for its answer",
                 0);
    Stop(identity_.Reasons.ServerClosed);
}

bool TTrayService::ConnectOnce(TIBDatabase& db) {
    TDbLogin login = store_.Login();
    try {
        std::string server, path;
        TIbProtocol protocol = pkLocal;
        ReadDBSettings(TIniFile(IniFileName()), server, protocol, path, kDefaultDatabaseName);
        SetupDatabase(db, server, path, false, 3, false, protocol, login.Role, login.Password, login.UserName);
        BoundTheWaitForADeadServer(db);
        ConnectDatabase(db, 1, pauseMs_);
    } catch (const std::exception& e) {
        LogDatabaseError(e);
    }
    return db.Connected();
}

void TTrayService::DisconnectDatabase() {
    if (db_.Connected()) {
        try {
            BeforeDisconnect();
        } catch (const std::exception& e) {
            WriteLogException("BeforeDisconnect", e);
        }
    }
    if (db_.Lost() && attachment_) lostAttachment_ = attachment_;
    attachment_.reset();
    db_.Close();
}

void TTrayService::Stop(int reason) {
    // A further report of the same outage (an error after the close, say)
    // while a start of its own is due changes nothing.
    if (!active_ && RestartPending() && ComesBackByItself(reason)) return;
    if (running_ || db_.Connected() || socket_.Connected())
        WriteLog(title_ + " stopped, reason " + std::to_string(reason), 0);
    const bool shortRun = running_ && MonotonicMs() - runningSinceMs_ < kRunThatCountsMs;
    restartTimer_.stop();
    try {
        Stopping(reason);
    } catch (const std::exception& e) {
        WriteLogException("Stopping", e);
    }
    ++run_;
    timer_.stop();
    timer_.disconnect();
    checkTimer_.stop();
    takeTimer_.stop();
    // The connection goes first, and what it has not sent goes nowhere: the
    // database's close rolls back an open payment, whose answer must then
    // never reach its register.
    socket_.Abort();
    DisconnectDatabase();
    taking_ = false;
    running_ = false;
    active_ = false;
    holdsDatabase_ = false;
    lost_ = false;
    pending_ = 0;
    lastStop_ = reason;
    Stopped(reason);
    if (restartsByItself_ && ComesBackByItself(reason)) {
        if (shortRun) restartTries_ = std::max(restartTries_, triesBeforeRun_);
        ScheduleRestart(reason);
    } else
        restartTries_ = restartReason_ = 0;
    emit StateChanged();
    ShowStopMessage(reason);
}

bool TTrayService::WentAway(int reason) const {
    const TStopReasons& r = identity_.Reasons;
    return reason != 0 && (reason == r.NoDatabase || reason == r.SocketError || reason == r.ServerClosed);
}

// A set held by another client comes free when that client lets it go or
// dies (the server finds a silent peer dead); a wrong password does not
// mend itself.
bool TTrayService::ComesBackByItself(int reason) const {
    return WentAway(reason) ||
           (reason != 0 && reason == identity_.Reasons.NotTaken && !notTaken_.empty() && refusedOnlyAsTaken_);
}

void TTrayService::ScheduleRestart(int reason) {
    const int pause = kRestartPausesMs[std::min<std::size_t>(restartTries_, kRestartPausesMs.size() - 1)];
    ++restartTries_;
    restartReason_ = reason;
    const std::string what = reason == identity_.Reasons.NoDatabase ? "the database went away"
                             : reason == identity_.Reasons.NotTaken ? "a set it needs is held by another client"
                                                                    : "the ECR server went away";
    WriteLog(title_ + ": " + what + " (reason " + std::to_string(reason) + "); start " + std::to_string(restartTries_) +
                 " by itself in " + std::to_string(pause / 1000) + " s",
             0);
    restartTimer_.start(pause);
}

void TTrayService::Restart() {
    WriteLog(title_ + ": start " + std::to_string(restartTries_) + " by itself after reason " +
                 std::to_string(restartReason_),
             0);
    try {
        Start(false, false);
    } catch (const std::exception& e) {
        WriteLogException("StartService", e);
        if (!active_ && !restartTimer_.isActive()) ScheduleRestart(restartReason_);
    }
}

std::vector<TStatusField> TTrayService::StatusFields() const {
    std::vector<TStatusField> fields{StateStatusField(running_), DatabaseStatusField(db_.DatabaseName, db_.Connected()),
                                     DbVersionStatusField(dbVersion_, identity_.RequiredDbVersion),
                                     ServerStatusField(store_.ServerHost(), store_.ServerPort(), socket_.Connected())};
    if (const TTakeStep* take = WaitingTake())
        fields.push_back({"eTakeWait", Ansi("Изчакване:"), TakeWaitText(take->Set, take->Ecr, TakeWaitMs()), false});
    if (active_ || lastStop_ == 0) return fields;
    std::string why = StopReport(lastStop_);
    if (why.empty() && lastStop_ == identity_.Reasons.ServerClosed) why = Ansi("Касовият сървър затвори връзката");
    if (RestartPending())
        why = Ansi("Нов старт (опит ") + std::to_string(restartTries_) + Ansi(") предстои. ") + why;
    if (why.empty()) return fields;
    for (char& c : why)
        if (c == '\r' || c == '\n') c = ' ';
    fields.push_back({"eStopReason", Ansi("Причина:"), why, false});
    return fields;
}

std::string TTrayService::StopMessage(int reason) const {
    const TStopReasons& r = identity_.Reasons;
    if (reason == 0 || reason == r.ByAdministrator || reason == r.ServerClosed) return {};
    if (reason == r.NoDatabase) return NoDatabaseText(db_.DatabaseName);
    if (reason == r.WrongDbVersion)
        return WrongDbVersionText(db_.DatabaseName, dbVersion_, dbDialect_, identity_.RequiredDbVersion);
    if (reason == r.SocketError) return NoServerText();
    if (reason == r.NotTaken) return NotTakenText(notTaken_);
    if (reason == r.LoginCancelled) return LoginUndefinedText();
    if (reason == r.OldServer) return OldServerText(serverVersionText_, identity_.MinServerVersion);
    return UnknownStopText(reason);
}

std::string TTrayService::StopReport(int reason) const {
    std::string text = StopMessage(reason);
    if (reason == identity_.Reasons.NotTaken) {
        for (const std::string& line : wrongPasswords_)
            text += line + "\r\n";
        for (const std::string& line : heldBy_)
            text += line + "\r\n";
    }
    return text;
}

void TTrayService::ShowStopMessage(int reason) {
    const std::string text = StopReport(reason);
    if (text.empty()) return;
    ShowMsg(StopMessageOwned(reason) ? owner_ : nullptr, text, mkError, MB_OK);
}

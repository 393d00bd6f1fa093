// The lifecycle the tray services share, without widgets: the start on a
// timer after the program starts, the database start with its connect tries
// and the login dialog after a refused login, the version check of the
// program's key in Config, the connection to the ECR server with its
// version query and minimum version, the take chain of the service's sets
// ECR by ECR with the list of those not taken, the stop with a numbered
// reason and its message, the tray menu's items and when they are enabled,
// and the fields of the status window. Widgets (tray, splash, dialogs, the
// status window) are in common/ui/ServiceMain.h and show this.
//
// A service derives from TTrayService, names itself in a TServiceIdentity
// (its title, key, versions and the numbers of its stop reasons) and
// overrides what is its own: TakeSteps, MenuItems, the hooks below (checks
// after the connect, messages of its sets, what a stop does to its open
// work) and StopMessage for reasons of its own. Every handler runs on the
// main thread, driven by the Qt event loop: the timer, the socket's events
// and the menu never overlap.
//
// Errors: nothing raises out of an event handler; failures are logged and
// end in Stop with a reason, whose message goes through ShowMsg. A lost
// database connection (IsConnectionLost), raised in any handler of the
// service, ends the run with NoDatabase as soon as that handler returns;
// from the failure on, nothing more is sent to the server. From the server
// connect on, a run also asks its database every kDatabaseCheckMs, and a
// run whose database is not connected ends with NoDatabase as well.
//
// Headless no one can choose Start: there (SetRestartsByItself) a run that
// ended because the database or the server went away, or because a set it
// needs is held by another client (whose address the log and the status
// name), starts again by itself, with a growing pause and a log line per
// try, until one serves; any other stop, the operator's among them, ends
// the tries.
//
// A take the server does not answer within kTakeWaitNoticeMs (its brake on
// guessed passwords holds it) is said in the log, again every
// kTakeWaitLogEveryMs and when its answer comes, and in the status window
// while it waits, with the time it has waited.
#pragma once

#include "common/FileVersion.h"
#include "common/MerovoMsg.h"
#include "common/ServerMsg.h"
#include "common/ServiceStore.h"
#include "common/SockClient.h"
#include "platform/IBClient.h"

#include <QObject>
#include <QTimer>

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The numbers a service gives the stop reasons that the shell raises; 0
// for one the service never raises.
struct TStopReasons {
    int NoDatabase = 1;      // not connected after the login
    int WrongDbVersion = 2;  // Config's version or the dialect is wrong
    int SocketError = 3;     // the server connection failed
    int NotTaken = 5;        // some takes were refused
    int ByAdministrator = 7; // the menu's stop, the exit; silent
    int ServerClosed = 8;    // the server closed the connection; silent
    int LoginCancelled = 13; // the login dialog cancelled at a start from the menu
    int OldServer = 15;      // the server is older than MinServerVersion
};

struct TServiceIdentity {
    std::string DisplayName;         // "Zizediziv": the title's first word
    std::string PlaceName;           // "ZIZEDIZIV": where PlaceWindow puts the splash
    std::string ProgramKey;          // "Zizediziv": the row of Config
    std::int64_t RequiredDbVersion = 0;
    bool AskServerVersion = true;    // send 255/1 on connect and check the version
    bool VersionNeedsIdent = false;  // the version counts only from a server that says "TILLSERVER"
    TFileVersionRec MinServerVersion{1, 0, 8, 1};
    TStopReasons Reasons;
};

// One take of the chain: COP_REQ on the set and ECR with the set password.
struct TTakeStep {
    std::uint8_t Set = 0;
    int Ecr = 0;
    std::string Password;
};

// Tray menu commands the shell's front carries out itself; a service
// numbers its own from scOwn on.
enum TServiceCommand : int {
    scPassword = 1, // the administrator password dialog, then the new-password dialog
    scServer,       // the server address dialog
    scLanguage,     // the language selection
    scStatus,       // the status window
    scHelp,         // the help contents
    scStartStop,    // start, or stop with the password
    scExit,         // close the program with the password
    scOwn = 100,
};

struct TServiceMenuItem {
    int Command = 0;
    std::string Name;    // "miPassword"
    std::string Caption; // program text; StartStop's is StartStopCaption
    int Tag = 0;         // the picture
    int HelpContext = 0;
    bool Password = false;    // asks the administrator password first (StartStop: only to stop)
    bool OnlyStopped = false; // a configuration item: disabled while running
    bool SeparatorBefore = false;
};

// A line of the status window: an edit green when Good, red otherwise.
struct TStatusField {
    std::string Name;  // "eState"
    std::string Label; // "Статус:"
    std::string Text;
    bool Good = false;
};

TStatusField StateStatusField(bool running);
// The ECRs of the set separated by ", ", or noneText in red.
TStatusField EcrsStatusField(const std::string& name, const std::string& label, const TEcrSet& ecrs,
                             const std::string& noneText);
TStatusField DatabaseStatusField(const std::string& connectString, bool connected);
TStatusField DbVersionStatusField(std::int64_t found, std::int64_t required);
TStatusField ServerStatusField(const std::string& host, std::uint16_t port, bool connected);

// The texts of the shared stop reasons (program text).
std::string NoDatabaseText(const std::string& connectString);
std::string NoServerText();
// The heading (empty: "Незаети касови апарати:") and each line, each followed by CR LF.
std::string NotTakenText(const std::vector<std::string>& lines, const std::string& heading = {});
std::string NoEcrsText();
std::string LoginUndefinedText();
std::string OldServerText(const std::string& current, const TFileVersionRec& minimum);
std::string UnknownStopText(int reason);

// The switch TRYCOUNT: missing, not a number or below 1 gives 10.
int TryCountSwitch();

// How a database start ended. Abandoned: the start was stopped while its
// login dialog was open; the database was left as the stop left it.
enum class TDbOpenResult { Connected, LoginCancelled, NotConnected, Abandoned };

// Sets the database up from [Database] of the INI file and the login, then
// connects: `tries` attempts `pauseMs` apart on a local database. A refused
// login (335544472) calls beforeDialog (when given) and opens the login
// dialog, and tries again while the user presses OK; an I/O error
// (335544344) ends the tries quietly; any other failure goes to onError,
// which is called inside the catch block (so it may rethrow). The dialog
// lets the event loop run: when stillWanted (when given) says no after it
// closed, whatever was pressed, the database is not touched again. On
// Connected and NotConnected the login holds what the database was given
// (what was typed in the dialog).
TDbOpenResult OpenServiceDatabase(TIBDatabase& db, const std::string& iniFile, TDbLogin& login, int tries,
                                  int pauseMs, const std::function<void(const std::exception&)>& onError,
                                  const std::function<void()>& beforeDialog = {},
                                  const std::function<bool()>& stillWanted = {});

class TTrayService : public QObject {
    Q_OBJECT
public:
    TTrayService(TServiceStore& store, TServiceIdentity identity, QObject* parent = nullptr);
    ~TTrayService() override;
    TTrayService(const TTrayService&) = delete;
    TTrayService& operator=(const TTrayService&) = delete;

    const TServiceIdentity& Identity() const { return identity_; }
    TServiceStore& Store() { return store_; }
    const TServiceStore& Store() const { return store_; }
    // "<display name> v<major>.<minor>.<release>"; set by Create.
    const std::string& Title() const { return title_; }
    int TryCount() const { return tries_; }

    // The program's start: keeps the machine awake, makes the title from the
    // version text ("v" and four numbers), reads TRYCOUNT, prepares the
    // socket and arms the start timer. Loaded follows the automatic start.
    void Create(const std::string& versionText);

    // Starts the service: the database (TRYCOUNT tries when automatic, else
    // one), the version check, the service's checks, then the server (after
    // the server delay when automatic, else at once). A login cancelled ends
    // the program when endOnCancel (EndProgram), else stops with
    // LoginCancelled. A start stopped while its login dialog was open ends
    // when the dialog closes, whatever was pressed there.
    virtual void Start(bool automatic, bool endOnCancel);
    // Ends a run: the server connection cut (what it has not sent is
    // dropped), the service's BeforeDisconnect, the database closed, the
    // state reset, then the reason's message.
    void Stop(int reason);
    // The program is to end: done runs once the work under way may be cut
    // (at once unless the service has some to finish; it may run later, on
    // the main thread, and then only once).
    virtual void FinishWork(std::function<void()> done) { done(); }
    // The database connection was found lost: the run ends with NoDatabase.
    bool DatabaseLost() const { return lost_; }

    // A stop for NoDatabase, SocketError or ServerClosed (what went away
    // comes back by itself), or for NotTaken when every refused take was
    // refused as held by another client (a holder that dies is let go by
    // the server), is followed by a start of its own after the pauses of
    // kRestartPausesMs, the last repeated, while on; a run that takes all
    // its sets and lasts kRunThatCountsMs begins the pauses again. Off (a display: the operator starts
    // it from the tray) by default.
    void SetRestartsByItself(bool on) { restartsByItself_ = on; }
    bool RestartsByItself() const { return restartsByItself_; }
    static constexpr std::array<int, 5> kRestartPausesMs{2000, 4000, 8000, 15000, 30000};
    // A start of its own is due; the tries since the last run that served,
    // and the reason of the stop that the next one follows.
    bool RestartPending() const { return restartTimer_.isActive(); }
    int RestartTries() const { return restartTries_; }
    int RestartReason() const { return restartReason_; }
    // How often a run asks its database whether it still answers, so that a
    // service that waits for event alerts (which a lost connection never
    // brings) finds out too.
    static constexpr int kDatabaseCheckMs = 5000;
    // A take unanswered this long is said to wait on the server.
    static constexpr int kTakeWaitNoticeMs = 2000;
    static constexpr int kTakeWaitLogEveryMs = 60000;
    // The take that waits on the server longer than kTakeWaitNoticeMs, and
    // for how long (ms); null when none does.
    const TTakeStep* WaitingTake() const;
    std::int64_t TakeWaitMs() const;

    // Every set taken: the service serves.
    bool Running() const { return running_; }
    // A start has begun and no stop has ended it since: the configuration
    // stays closed and the menu offers the stop.
    bool RunActive() const { return active_; }
    bool DatabaseConnected() const { return db_.Connected(); }
    bool ServerConnected() const { return socket_.Connected(); }
    // The version found in Config at the last connect (0 before) and the dialect.
    std::int64_t DbVersion() const { return dbVersion_; }
    int DbDialect() const { return dbDialect_; }
    // "unknown" until the server answered 255/1.
    const std::string& ServerVersionText() const { return serverVersionText_; }
    std::uint64_t ServerVersion() const { return serverVersion_; }
    // The server said "TILLSERVER" in its version answer or a take answer.
    bool ServerIdentified() const { return identified_; }
    // The lines of the takes refused in this start.
    const std::vector<std::string>& NotTaken() const { return notTaken_; }
    const std::string& ConnectString() const { return db_.DatabaseName; }
    TIBDatabase& Database() { return db_; }
    const TIBDatabase& Database() const { return db_; }
    // MEROVO.INI beside the program.
    std::string IniFileName() const;

    // Sends one message to the server: true when the socket took it; false,
    // with a log line, when it did not go out (too long, the socket failed,
    // the database connection was lost), so that no reply will come for it.
    bool Send(std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff);

    // For a configuration dialog while stopped: connects `db`, a connection
    // of the dialog's own (never the run's), once, from MEROVO.INI with the
    // stored login and no dialog; false (with the reason's message shown by
    // the caller) when it did not connect.
    bool ConnectOnce(TIBDatabase& db);

    // The tray menu in its order, and whether an item can be chosen now.
    virtual std::vector<TServiceMenuItem> MenuItems() const = 0;
    bool ItemEnabled(const TServiceMenuItem& item) const { return !(item.OnlyStopped && active_); }
    static std::string StartStopCaption(bool active); // "&Старт" / "&Стоп"
    static int StartStopTag(bool active);              // 7 / 8

    // The status window's lines. The shell's: state, database, database
    // version, server, and after a stop with a message (or before a start of
    // its own) why it stopped; a service inserts its own.
    virtual std::vector<TStatusField> StatusFields() const;

    // The message of a stop reason, empty for a silent one; the shell knows
    // the reasons of TStopReasons and "Неизвестна причина за спиране: %d".
    virtual std::string StopMessage(int reason) const;
    // What the operator sees of a stop: StopMessage, and after the lines of
    // refused takes what each wrong set password was (WrongPasswordText)
    // and who holds each set that was refused as taken (HeldByText).
    std::string StopReport(int reason) const;
    // Whether the message box has the main form as its owner (the old
    // server's has none).
    virtual bool StopMessageOwned(int reason) const { return reason != identity_.Reasons.OldServer; }

    // The owner window of the message boxes (the front's main form).
    void SetMessageOwner(void* owner) { owner_ = owner; }
    // For tests: the start delay, the delay of the server connect after an
    // automatic start and the pause between connect tries (3000, 3000, 1000).
    void SetDelays(int startMs, int serverMs, int pauseMs);

signals:
    // Started, stopped, connected: menu, tray icon and status window follow.
    void StateChanged();
    // The automatic start has run (whatever happened): the splash goes and the tray shows.
    void Loaded();
    // The login dialog was cancelled at the automatic start: the program ends.
    void EndProgram();

protected:
    // Hooks, each called on the main thread.
    // The database is connected and its version is right (e.g. prepare
    // queries); a failure calls SetPendingStop.
    virtual void DatabaseReady() {}
    // Checks after the database start; a stop reason or 0.
    virtual int CheckStart() { return 0; }
    // The server connection is up; the version query and the first take follow.
    virtual void Connected() {}
    // The takes of a start, in order (read at every server connect).
    virtual std::vector<TTakeStep> TakeSteps() const = 0;
    // The not-taken line of a refused take: "Лог. No: %d - Set: %d; Err: %d".
    virtual std::string NotTakenLine(const TServerMsg& reply) const;
    // Every take answer, after the shell noted it.
    virtual void TakeAnswered(const TServerMsg&) {}
    // The last set was taken: the service serves from now on.
    virtual void Started() {}
    // A message that is no version answer and no take answer of the chain.
    virtual void DataIn(const TServerMsg&) {}
    // Every message the server sent so far has been handled.
    virtual void InputDrained() {}
    // A stop begins: nothing is closed yet.
    virtual void Stopping(int /*reason*/) {}
    // The database is about to close at a stop.
    virtual void BeforeDisconnect() {}
    // A stop has reset the state; its message follows.
    virtual void Stopped(int /*reason*/) {}
    // A database start failed otherwise than by a refused login: the message
    // goes to the log file.
    virtual void LogDatabaseError(const std::exception& e);
    // A login was refused: the login dialog follows.
    virtual void BeforeLoginDialog() {}
    // The socket reported an error; the stop with SocketError follows. The
    // shell logs "SOCKET CLIENT ERROR: <code>".
    virtual void LogSocketError(int err);

    // The steps, for a service that composes a start of its own.
    TDbOpenResult OpenDatabase(bool automatic);
    void SaveLogin();
    void ConnectServer(bool automatic);
    void SetPendingStop(int reason) { pending_ = reason; }
    // The run's database cannot take the service's work now, though it may
    // still answer (its disk is full, say): logged with `why`, nothing more
    // is sent or handled, and the run ends with NoDatabase as soon as the
    // handler returns, as after a lost connection.
    void DatabaseFailed(const std::string& why);
    int PendingStop() const { return pending_; }
    void ShowStopMessage(int reason);
    void* MessageOwner() const { return owner_; }

private:
    void AutoStart();
    void AfterConnect();
    void SockConnect();
    void SockDataIn(const std::string& data);
    void VersionAnswer(const TServerMsg& m);
    void TakeAnswer(const TServerMsg& m);
    void NextTake();
    void CheckConnection();
    void DisconnectDatabase();
    bool WentAway(int reason) const;
    void ScheduleRestart(int reason);
    void Restart();
    void ServerClosed();
    bool ComesBackByItself(int reason) const;
    void TakeWaitTick();

    TServiceStore& store_;
    TServiceIdentity identity_;
    std::string title_;
    int tries_ = 10;
    int startDelayMs_ = 3000;
    int serverDelayMs_ = 3000;
    int pauseMs_ = 1000;
    void* owner_ = nullptr;

    TIBDatabase db_;
    TSockClient socket_;
    QTimer timer_;
    QTimer checkTimer_; // kDatabaseCheckMs while running
    bool running_ = false;
    bool active_ = false;       // RunActive
    std::uint64_t run_ = 0;     // counts starts and stops: a start's own number while nothing stopped it
    bool holdsDatabase_ = false; // from the server connect of a start to its stop
    bool lost_ = false;
    int pending_ = 0;
    std::int64_t dbVersion_ = 0;
    int dbDialect_ = 0;
    // The run's attachment as the server knows it, and one lost to a silent
    // link, which the server keeps until its own probes find it gone (the
    // next connect ends it: EndLostAttachment).
    struct TAttachment {
        std::int64_t Id = 0;
        std::int64_t Pid = 0;
        std::string Since;
    };
    std::optional<TAttachment> attachment_, lostAttachment_;
    void EndLostAttachment();
    std::string serverVersionText_ = "unknown";
    std::uint64_t serverVersion_ = 0;
    bool identified_ = false;
    bool taking_ = false;
    std::vector<TTakeStep> steps_;
    std::size_t step_ = 0;
    std::vector<std::string> notTaken_;
    std::vector<std::string> wrongPasswords_; // WrongPasswordText of this start's refusals
    std::vector<std::string> heldBy_;         // HeldByText of this start's refusals as taken
    bool refusedOnlyAsTaken_ = true;          // no take of this start was refused otherwise
    QTimer takeTimer_;                        // each second while a take waits for its answer
    std::int64_t takeSentMs_ = 0;             // when the take under way went out (monotonic)
    std::int64_t takeLoggedMs_ = 0;           // its wait when last logged, 0 before
    bool restartsByItself_ = false;
    QTimer restartTimer_;
    int restartTries_ = 0;
    int restartReason_ = 0;
    // A run that ends soon after it began (a database that takes the sets'
    // run but no record, a disk still full) goes on with the pauses it had:
    // it must not start again every two seconds for as long as the fault lasts.
    static constexpr std::int64_t kRunThatCountsMs = 60000;
    int triesBeforeRun_ = 0;
    std::int64_t runningSinceMs_ = 0; // monotonic
    int lastStop_ = 0; // the reason of the last stop, 0 while a run is active
};

// A take refused for a wrong set password, in words an operator acts on
// (program text): the set, the ECR and that the password in the settings
// is wrong.
std::string WrongPasswordText(int set, int ecr);
// A take refused because another client holds a set that excludes it, as
// the server's refusal names it ("TILLSERVER;<held set>;<address>;"; an
// older server names neither): the set, the ECR and who holds what.
std::string HeldByText(int set, int ecr, const std::string& refusal);
// The status window's line of a take that waits on the server.
std::string TakeWaitText(int set, int ecr, std::int64_t waitedMs);

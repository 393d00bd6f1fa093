// The administration program without its windows: the login settings and
// where the database is, the login loop at start, the version check after
// every connect, and the steps of the main window's database functions
// around their forms. The main window (ui/Main.h) turns clicks into calls
// here; messages go through ShowMsgDlg and the login through the common
// login dialog, so all of it runs headless in tests.
#pragma once

#include "backoffice/BoDBDefs.h"
#include "common/DbGeneration.h"
#include "common/CodeStru.h"
#include "common/LoginSettings.h"
#include "common/ShortString.h"
#include "platform/IBClient.h"
#include "platform/IniFile.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

inline const std::string kBackOfficeTitle = "backoffice 3.0.0.7";
inline constexpr std::int64_t kRequiredDBVersion = kBackOfficeDbVersion;
// The program key of table Config.
inline const std::string kBackOfficeKey = "backoffice";

// The settings record of backoffice.STG is TLoginSettings: the login of the last session.

class TBackOffice {
public:
    // modulePath: what the program's files are named after (ProgramModulePath()):
    // "<modulePath>.STG" is the settings store and the single-instance lock,
    // MEROVO.INI sits in the same folder. The record's defaults are [Database]
    // DefaultUser and DefaultPassword of MEROVO.INI and no role.
    explicit TBackOffice(const std::string& modulePath);
    ~TBackOffice();
    TBackOffice(const TBackOffice&) = delete;
    TBackOffice& operator=(const TBackOffice&) = delete;

    // The store is ours: no other copy runs.
    bool Opened() const { return store_.Opened(); }
    const TCodeStru& Store() const { return store_; }
    TIniFile& Ini() { return ini_; }

    enum class TStart { Run, Quit };
    // Start-up: loads the settings, asks for the login until it succeeds or
    // is cancelled, checks the version, saves the settings (the stored login
    // changes only when the last login dialog ended with OK). Quit: the login
    // was cancelled against a server that refused it, the version was
    // refused, or an unexpected error; the main window is not to be shown.
    // Run also without a connection (its message shown).
    TStart Start();

    // The store's record, then [Database].
    void LoadSettings();
    // The same written back; false when either could not be saved.
    bool SaveSettings();

    // Opens the database (nothing when connected) and checks its version:
    // false when the version was refused and the program must end (the
    // database is closed then). EIBError when the connection fails.
    bool OpenDatabase();
    // Connects anew with the settings held (a changed server, path, protocol
    // or login), without the login dialog; as OpenDatabase otherwise.
    bool Reconnect();
    // The version check after a connect: the version of "BACKOFFICE" in
    // Config and the SQL dialect against kRequiredDBVersion and 3; on a
    // mismatch the error, which says which of the two is older, with Abort
    // alone: the database is closed and false returned.
    bool AfterConnect();

    // A lost connection: the server dropped it or went away. Found when an
    // operation fails so (IsConnectionLost) while IBDB is connected, or
    // when CheckConnection finds IBDB no longer answering; it lasts until
    // RestoreConnection connects again. The program's messages say then
    // that the connection to the database was lost.
    bool ConnectionLost() const { return lost_; }
    // Asks IBDB whether it still answers (unless the connection is known
    // to be lost). NotAnswering: the server did not answer within IBDB's
    // limit; the connection is lost and that is said (the next operation
    // connects again).
    enum class TCheck { Connected, Lost, NotAnswering };
    TCheck CheckConnection();
    // Told on the main thread when the connection is found lost.
    std::function<void()> OnConnectionLost;
    // Told with true before a connection is made (the login at the start,
    // a reconnect) and with false once it is made or has failed: the wait
    // may last up to the connection's time limit.
    std::function<void(bool connecting)> OnConnecting;
    // After a lost connection, before the next operation: connects again
    // with the login held, asking for the login only when the server
    // refuses it (until it is accepted or the dialog is cancelled), and
    // checks the version. A failure to connect is shown and the connection
    // stays lost, so that the operation after tries again. False when the
    // version was refused: the program ends.
    bool RestoreConnection();

    // The status bar's texts.
    std::string UserText() const;     // "User: %s Role: %s"
    std::string DatabaseText() const; // "DataBase: %s", and when lost that the connection is lost

    // The database version in a message (menu "Версия на базата данни").
    void ShowVersion();
    // The backup file for now, "<database folder>/Archives/Arh<ddmmyyhhmmss>.gbk"
    // by the server's clock; for a local database its folder is made. False
    // (its message shown) when the folder could not be made.
    bool PrepareBackup(std::string& fileName);
    // Asks before a restore, which replaces the configured database whether
    // it is connected or not (the question names it); the pattern of the
    // backups to offer, "<database folder>/Archives/*.GBK" (see
    // MatchesFilePattern). False when the operator said no.
    bool PrepareRestore(std::string& pattern);
    // Closing the program: the settings saved and the database closed.
    void Close();

    TIBDatabase IBDB;
    TLoginSettings Login;
    std::string ServerName;
    std::string DatabaseName;
    backoffice::TIbProtocol Protocol = backoffice::pkLocal;
    std::int64_t RequiredDBVersion = kRequiredDBVersion;
    std::int64_t CurrentDBVersion = kRequiredDBVersion;

private:
    // The login loop: with the login held or, when `ask`, the login dialog's
    // (and the dialog after every refusal) until the server accepts it.
    // atStart: the start-up's branches (a cancelled dialog against a refused
    // login and an unexpected error end the program); else a cancelled
    // dialog leaves the database unconnected. Quit also when the version was
    // refused. The login typed last is kept and the settings saved.
    TStart LogIn(bool ask, bool atStart);
    // The connection of a connected IBDB is lost: logged, told.
    void MarkLost();

    TIniFile ini_;
    // [Database] as the program read it or last wrote it: a save writes
    // only what changed since.
    backoffice::TDBPlace savedPlace_;
    TCodeStru store_; // after Login: it keeps a pointer to it
    bool lost_ = false;
    QObject watch_;   // a lost connection found on another thread is checked on this one
};

// backoffice's wording of an error for the operator (SetErrorWording): a
// lost connection, a record another operation holds and a record changed
// by another since the form read it (ERecordChanged, with what changed) in
// its own words; empty for any other error.
std::string BackOfficeErrorWording(const std::exception& e);
// That another operation changes what an operation needs at the moment, and
// nothing was changed: `subject` (UTF-8, with its verb) is what is changed,
// "Сметки от операцията се променят".
std::string BackOfficeBusyText(const char* subject);

namespace backoffice {

// A failure because another transaction holds or changed one of the rows:
// the operation changed nothing and may be tried again.
bool IsLockConflict(const EIBError& e);

} // namespace backoffice
// The words for a lost connection said inside a form, with the time waited
// when the server did not answer, and that the change may have been stored
// when its commit got no answer.
std::string BackOfficeLostConnectionText(int noAnswerSeconds = 0, bool outcomeUnknown = false);

// Whether a file's name matches a pattern's name part ("*" any run, "?" any
// one character), letters compared without regard to case: backups are
// written "Arh...gbk" and offered as "*.GBK".
bool MatchesFilePattern(const std::string& fileName, const std::string& pattern);

#include "backoffice/BackOffice.h"

#include "backoffice/BoMsg.h"
#include "common/IBDBDefs.h"
#include "common/IbDbCfg.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/IBClient.h"
#include "platform/IBDataSet.h"
#include "platform/ModulePath.h"

#include <QThread>


namespace bo = backoffice;

namespace {

std::string NoConnectionText(const TIBDatabase& db) { return Ansi("Няма връзка с база данни:\r\n") + db.DatabaseName; }

} // namespace

namespace {

// The first line of a lost connection, and why when the server stopped
// answering; for a change whose commit got no answer, that it may have been
// stored.
std::string LostConnectionLines(int noAnswerSeconds, bool outcomeUnknown = false) {
    std::string text = Ansi("Връзката с базата данни е прекъсната!\r\n");
    if (outcomeUnknown)
        text += Ansi("Не е известно дали промяната е записана: тя може да е записана. Проверете, "
                     "преди да я направите отново.\r\n");
    if (noAnswerSeconds > 0)
        text += Ansi("Сървърът на базата данни не отговори до ") + std::to_string(noAnswerSeconds) +
                Ansi(" секунди.\r\n");
    return text;
}

} // namespace

std::string BackOfficeLostConnectionText(int noAnswerSeconds, bool outcomeUnknown) {
    // Said inside a form: the forms are modal, and only the main window
    // connects again, at its next menu item or button.
    return LostConnectionLines(noAnswerSeconds, outcomeUnknown) +
           Ansi(
               "Затворете прозореца; следващата операция от главния прозорец ще се свърже отново.");
}

std::string BackOfficeBusyText(const char* subject) {
    return Ansi(subject) + Ansi(" в момента от друга операция.\r\nНищо не е променено.");
}

bool bo::IsLockConflict(const EIBError& e) {
    return e.HasAnyCode({isc_code_lock_conflict, isc_code_update_conflict, isc_code_deadlock});
}

namespace {

// The columns another changed since the form read its record, each with
// what is stored now and, where the operator typed something else, that.
std::string RecordChangedText(const ERecordChanged& e) {
    const auto shown = [](const std::string& value) {
        return value.empty() ? Ansi("(празно)") : value;
    };
    std::string text = Ansi("Записът е променен от друга операция, след като е бил прочетен:");
    for (const ERecordChanged::TChange& c : e.Changes()) {
        text += "\r\n" + c.Label + ": " + shown(c.Stored);
        if (c.Collides) text += Ansi(" (въведено от вас: ") + shown(c.Typed) + ")";
    }
    return text +
           Ansi("\r\nНищо не е записано. Полетата, които не сте променяли, показват записаното; "
                "проверете въведеното и го запишете отново.");
}

} // namespace

std::string BackOfficeErrorWording(const std::exception& e) {
    if (const auto* changed = dynamic_cast<const ERecordChanged*>(&e))
        return RecordChangedText(*changed);
    const auto* error = dynamic_cast<const EIBError*>(&e);
    if (!error) return {};
    if (IsConnectionLost(*error))
        return BackOfficeLostConnectionText(error->NoAnswerSeconds(), error->OutcomeUnknown());
    if (bo::IsLockConflict(*error))
        return BackOfficeBusyText("Записът се променя") + Ansi(" Опитайте отново.");
    return {};
}

TBackOffice::TBackOffice(const std::string& modulePath)
    : ini_(ExtractFileDir(modulePath) + "/MEROVO.INI"), store_(modulePath + ".STG", &Login, sizeof Login) {
    IBDB.SQLDialect = 3;
    // The window is drawn, and its timers run, while the server is slow to
    // answer; one that stops answering is given up at the connect's limit.
    IBDB.ServeEventsWhileWaiting = true;
    // The defaults stand in the record before the store loads it.
    std::string user, password;
    ReadDefaultLogin(ini_, user, password);
    Login.UserName.Set(user);
    Login.Password.Set(password);
    Login.Role.Set("");
    SetErrorWording(BackOfficeErrorWording);
    AddConnectionLostWatcher(
        this,
        [this] {
            // Told inside the failing call, on its thread. IBDB is not asked
            // there: an attachment that the server has just ended may never
            // answer. Only IBDB's own losses count: a test connection or the
            // side database going says nothing about it.
            if (QThread::currentThread() == watch_.thread())
                MarkLost();
            else
                CallLater(&watch_, [this] { MarkLost(); });
        },
        &IBDB);
}

TBackOffice::~TBackOffice() { RemoveConnectionLostWatcher(this); }

void TBackOffice::LoadSettings() {
    store_.Load();
    ini_.Reload();
    bo::ReadDBSettings(ini_, ServerName, kDefaultDatabaseName, Protocol, DatabaseName);
    savedPlace_ = {ServerName, DatabaseName, Protocol};
    IBDB.ConnectTimeout = ReadConnectTimeout(ini_);
    IBDB.AnswerTimeout = IBDB.ConnectTimeout;
}

bool TBackOffice::SaveSettings() {
    bool stored = store_.Save();
    if (!stored) WriteLog("Settings not saved to " + store_.FileName() + ": error " + std::to_string(store_.SaveError()));
    const bo::TDBPlace now{ServerName, DatabaseName, Protocol};
    const bool written = bo::WriteDBSettings(ini_, savedPlace_, now);
    if (written) savedPlace_ = now;
    return stored && written;
}

TBackOffice::TStart TBackOffice::Start() {
    LoadSettings();
    CurrentDBVersion = RequiredDBVersion;
    // A connection that failed was told by the login loop, once.
    return LogIn(true, true);
}

TBackOffice::TStart TBackOffice::LogIn(bool ask, bool atStart) {
    bool typed = false;   // the last login dialog ended with OK
    bool refused = false; // the version check said Abort
    // An error of the program rather than of the server: shown with its
    // class; at the start it ends the program.
    auto unexpected = [atStart](const std::exception& e) {
        WriteLogException("ConnectingToDB", e);
        ShowMsgDlg(std::string(e.what()) + "\r\n" + ExceptionClassName(e), mtError, MBB_OK);
        return atStart;
    };
    for (;;) {
        const bool ok = bo::SetupDatabase(IBDB, ServerName, DatabaseName, 3, ask, Protocol, Login.Role.Get(),
                                          Login.Password.Get(), Login.UserName.Get());
        typed = ask && ok;
        // At the start the empty login is tried all the same.
        if (ask && !ok && !atStart) break;
        try {
            refused = !OpenDatabase();
            break;
        } catch (const EIBError& e) {
            if (e.HasCode(isc_code_login)) {
                if (atStart && !typed) return TStart::Quit;
                ShowMsgDlg(Ansi("Вашето потребителско име и парола не са дефинирани.\r\n"
                                "Свържете се администратора на програмата."),
                           mtError, MBB_OK);
                ask = true;
                continue;
            }
            if (!e.IsServerError()) {
                if (unexpected(e)) return TStart::Quit;
                break;
            }
            // One message that names the database and says why in the
            // operator's words; the server's own text goes to the log.
            const std::string reason = bo::ConnectFailureReason(e, IBDB, "ConnectingToDB");
            ShowMsgDlg(NoConnectionText(IBDB) + (reason.empty() ? std::string() : "\r\n" + reason), mtError,
                       MBB_OK);
            break;
        } catch (const std::exception& e) {
            if (unexpected(e)) return TStart::Quit;
            break;
        }
    }
    // Only a login the operator typed replaces the stored one: a cancelled
    // dialog leaves the connection parameters empty.
    if (typed) {
        std::string user, role, password;
        GetDatabaseLogin(IBDB, user, role, password);
        Login.UserName.Set(user);
        Login.Password.Set(password);
        Login.Role.Set(role);
    }
    SaveSettings();
    return refused ? TStart::Quit : TStart::Run;
}

TBackOffice::TCheck TBackOffice::CheckConnection() {
    if (!lost_ && IBDB.Connected() && !IBDB.Alive()) {
        const int noAnswer = IBDB.LostError() ? IBDB.LostError()->NoAnswerSeconds() : 0;
        MarkLost();
        if (noAnswer > 0) {
            // Connecting again now would wait as long once more.
            ShowMsgDlg(LostConnectionLines(noAnswer) + Ansi("Следващата операция ще се свърже отново."), mtError,
                       MBB_OK);
            return TCheck::NotAnswering;
        }
    }
    return lost_ ? TCheck::Lost : TCheck::Connected;
}

void TBackOffice::MarkLost() {
    if (lost_ || !IBDB.Connected()) return;
    lost_ = true;
    WriteLog("Database connection lost: " + IBDB.DatabaseName);
    if (OnConnectionLost) OnConnectionLost();
}

bool TBackOffice::RestoreConnection() {
    // What is left of the old attachment goes first: its transactions and
    // event registrations end, and the windows that hold them open theirs
    // again after the connect.
    IBDB.Close();
    const bool go = LogIn(false, false) == TStart::Run;
    lost_ = go && !IBDB.Connected();
    if (IBDB.Connected()) WriteLog("Database connected again: " + IBDB.DatabaseName);
    return go;
}

bool TBackOffice::OpenDatabase() {
    if (IBDB.Connected()) return true;
    {
        struct TWait {
            const std::function<void(bool)>& Tell;
            explicit TWait(const std::function<void(bool)>& tell) : Tell(tell) {
                if (Tell) Tell(true);
            }
            ~TWait() {
                if (Tell) Tell(false);
            }
        } wait(OnConnecting);
        bo::OpenDatabase(IBDB);
    }
    return AfterConnect();
}

bool TBackOffice::Reconnect() {
    bo::SetupDatabase(IBDB, ServerName, DatabaseName, 3, false, Protocol, Login.Role.Get(), Login.Password.Get(),
                      Login.UserName.Get());
    return OpenDatabase();
}

bool TBackOffice::AfterConnect() {
    CurrentDBVersion = bo::GetDBVersion(IBDB, kBackOfficeKey);
    int dialect = 0;
    try {
        dialect = IBDB.DBSQLDialect();
    } catch (const EIBError&) {
        dialect = 0;
    }
    if (CurrentDBVersion == RequiredDBVersion && dialect == 3) return true;
    const std::string text = WrongDbVersionText(IBDB.DatabaseName, CurrentDBVersion, dialect, RequiredDBVersion);
    // A database of another generation is not worked on: its closings and
    // operations would miss what the other generation keeps.
    ShowMsgDlg(text, mtError, MBB_ABORT);
    WriteLog("Database version refused: Current - " + std::to_string(CurrentDBVersion) + "; Required - " +
             std::to_string(RequiredDBVersion));
    IBDB.Close();
    return false;
}

std::string TBackOffice::UserText() const { return "User: " + Login.UserName.Get() + " Role: " + Login.Role.Get(); }

std::string TBackOffice::DatabaseText() const {
    return "DataBase: " + IBDB.DatabaseName + (lost_ ? Ansi(" - връзката е прекъсната") : std::string());
}

void TBackOffice::ShowVersion() { bo::ShowDBVersion(IBDB, kBackOfficeKey); }

bool TBackOffice::PrepareBackup(std::string& fileName) {
    const std::string stamp = FormatDateTime("ddmmyyhhmmss", bo::GetServerTime(IBDB));
    bo::TIbProtocol protocol = bo::pkLocal;
    char sep = '/';
    const std::string folder = bo::DatabaseSubfolder(IBDB.DatabaseName, "Archives", protocol, sep);
    fileName = folder + sep + "Arh" + stamp + ".gbk";
    return bo::MakeServerFolder(IBDB.DatabaseName, folder);
}

bool TBackOffice::PrepareRestore(std::string& pattern) {
    // The restore replaces the configured database whether or not it is
    // connected now (one that cannot be opened can be restored too), so the
    // question names it either way.
    const std::string question = (IBDB.Connected() ? Ansi("Има връзка с база данни:\r\n") : Ansi("База данни:\r\n")) +
                                 IBDB.DatabaseName + Ansi("\r\nВсички данни ще бъдат загубени!\r\nПродължение?");
    if (!ConfirmDataLoss(question)) return false;
    bo::TIbProtocol protocol = bo::pkLocal;
    char sep = '/';
    pattern = bo::DatabaseSubfolder(IBDB.DatabaseName, "Archives", protocol, sep) + sep + "*.GBK";
    return true;
}

bool MatchesFilePattern(const std::string& fileName, const std::string& pattern) {
    // "*" any run, "?" one character; letters of any case.
    const std::string name = AnsiUpperCase(ExtractFileName(fileName));
    const std::string pat = AnsiUpperCase(ExtractFileName(pattern));
    std::size_t n = 0, p = 0, star = std::string::npos, resume = 0;
    while (n < name.size()) {
        if (p < pat.size() && pat[p] == '*') {
            star = p++;
            resume = n;
        } else if (p < pat.size() && (pat[p] == '?' || pat[p] == name[n])) {
            ++n;
            ++p;
        } else if (star != std::string::npos) {
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < pat.size() && pat[p] == '*') ++p;
    return p == pat.size();
}

void TBackOffice::Close() {
    SaveSettings();
    IBDB.Close();
}

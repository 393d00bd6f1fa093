// The server's services over isc_service_*; see IBServices.h.
#include "platform/IBServices.h"

#include "platform/CodePage.h"
#include "platform/IBApi.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

std::vector<std::uint8_t> ServiceParameterBlock(const TIBParams& params) {
    std::vector<std::uint8_t> spb{isc_spb_version, isc_spb_current_version};
    for (const auto& [name, value] : params.Items()) {
        std::uint8_t tag = 0;
        if (AnsiSameText(name, "user_name")) tag = isc_spb_user_name;
        else if (AnsiSameText(name, "password")) tag = isc_spb_password;
        else if (AnsiSameText(name, "sql_role_name")) tag = isc_spb_sql_role_name;
        else throw EIBError("unknown service parameter " + name);
        if (value.size() > 255) throw EIBError("service parameter too long");
        spb.push_back(tag);
        spb.push_back(static_cast<std::uint8_t>(value.size()));
        spb.insert(spb.end(), value.begin(), value.end());
    }
    return spb;
}

} // namespace

TIBService::~TIBService() { Detach(); }

std::string TIBService::ServiceManagerName() const {
    switch (Protocol) {
    case TServiceProtocol::Local: return "localhost:service_mgr";
    case TServiceProtocol::TCP: return ServerName + ":service_mgr";
    default: throw EIBError("Unknown protocol");
    }
}

std::string TIBService::DatabaseConnectString(const std::string& path) const {
    switch (Protocol) {
    case TServiceProtocol::Local: return "localhost:" + path;
    case TServiceProtocol::TCP: return ServerName + ":" + path;
    default: throw EIBError("Unknown protocol");
    }
}

void TIBService::Attach() {
    if (Active()) return;
    const std::string name = ServiceManagerName();
    const std::vector<std::uint8_t> spb = ServiceParameterBlock(Params);
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = 0;
    isc_service_attach(status, 0, name.c_str(), &h, static_cast<unsigned short>(spb.size()),
                       reinterpret_cast<const ISC_SCHAR*>(spb.data()));
    CheckStatus(status);
    handle_ = h;
}

void TIBService::Detach() {
    if (!Active()) return;
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = handle_;
    isc_service_detach(status, &h);
    handle_ = 0;
}

void TIBService::Start(const std::vector<std::uint8_t>& request) {
    if (!Active()) throw EIBError("the service is not attached");
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = handle_;
    isc_service_start(status, &h, nullptr, static_cast<unsigned short>(request.size()),
                      reinterpret_cast<const ISC_SCHAR*>(request.data()));
    CheckStatus(status);
}

TIBService::TRead TIBService::ReadLine(std::string& line, int timeoutSeconds) {
    if (!Active()) throw EIBError("the service is not attached");
    line.clear();
    std::vector<std::uint8_t> send{isc_info_svc_timeout};
    AppendVaxInteger(send, 2, 2);
    AppendVaxInteger(send, static_cast<std::uint32_t>(std::max(timeoutSeconds, 1)), 4);
    char items[] = {isc_info_svc_line};
    std::vector<std::uint8_t> answer(16384);
    ISC_STATUS_ARRAY status;
    isc_svc_handle h = handle_;
    // The service's own error (a backup that could not write, a restore that
    // could not read) comes back here, after the lines it wrote.
    isc_service_query(status, &h, nullptr, static_cast<unsigned short>(send.size()),
                      reinterpret_cast<const ISC_SCHAR*>(send.data()), sizeof items, items,
                      static_cast<unsigned short>(answer.size()), reinterpret_cast<ISC_SCHAR*>(answer.data()));
    CheckStatus(status);
    if (answer[0] != isc_info_svc_line) throw EIBError("the service answered an unexpected item");
    const auto length = static_cast<std::size_t>(ReadVaxInteger(&answer[1], 2));
    if (length + 4 > answer.size()) throw EIBError("the service's answer is cut short");
    if (length > 0) {
        line.assign(reinterpret_cast<const char*>(&answer[3]), length);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return TRead::Line;
    }
    return answer[3] == isc_info_svc_timeout ? TRead::Timeout : TRead::End;
}

void TIBService::Execute(const TLineHandler& onLine, int limitSeconds) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(limitSeconds);
    try {
        Attach();
        Start(Request());
        std::string line;
        for (;;) {
            const TRead r = ReadLine(line, 1);
            if (r == TRead::End) break;
            if (r == TRead::Line && onLine) onLine(line);
            if (limitSeconds > 0 && Clock::now() >= deadline)
                throw EIBError("the server did not finish the service within " + std::to_string(limitSeconds) +
                               " seconds");
        }
        Detach();
        CheckResult();
    } catch (...) {
        Detach();
        throw;
    }
}

void TIBService::Run(const TLineHandler& onLine, int limitSeconds) {
    // The server works on a thread of its own; the calling thread waits as
    // for any call of the server, showing each line as it comes, in order.
    std::mutex lock;
    std::condition_variable ended;
    std::deque<std::string> lines;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            Execute(
                [&](const std::string& line) {
                    std::lock_guard guard(lock);
                    lines.push_back(line);
                },
                limitSeconds);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(lock);
        done = true;
        ended.notify_all();
    });
    auto showLines = [&] {
        std::deque<std::string> shown;
        {
            std::lock_guard guard(lock);
            shown.swap(lines);
        }
        if (onLine)
            for (const std::string& line : shown)
                onLine(line);
    };
    auto waitDone = [&](std::chrono::milliseconds time) {
        std::unique_lock guard(lock);
        return ended.wait_for(guard, time, [&] { return done; });
    };
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        ServeWhileWaiting(waitDone, showLines);
    else
        while (!waitDone(std::chrono::milliseconds(100)))
            showLines();
    worker.join();
    showLines();
    if (failure) std::rethrow_exception(failure);
}

void TIBService::AddText(std::vector<std::uint8_t>& request, std::uint8_t tag, const std::string& text) {
    if (text.size() > 0xFFFF) throw EIBError("service parameter too long");
    request.push_back(tag);
    AppendVaxInteger(request, static_cast<std::uint32_t>(text.size()), 2);
    request.insert(request.end(), text.begin(), text.end());
}

void TIBService::AddNumber(std::vector<std::uint8_t>& request, std::uint8_t tag, std::uint32_t value) {
    request.push_back(tag);
    AppendVaxInteger(request, value, 4);
}

// --- Backup and restore -----------------------------------------------------------

std::vector<std::uint8_t> TIBBackupService::Request() const {
    if (DatabaseName.empty() || BackupFile.empty()) throw EIBError("backup: database and backup file are needed");
    std::vector<std::uint8_t> r{isc_action_svc_backup};
    AddText(r, isc_spb_dbname, DatabaseName);
    AddText(r, isc_spb_bkp_file, BackupFile);
    if (Verbose) r.push_back(isc_spb_verbose);
    std::uint32_t options = 0;
    if (Options & boIgnoreLimbo) options |= isc_spb_bkp_ignore_limbo;
    if (Options & boNonTransportable) options |= isc_spb_bkp_non_transportable;
    AddNumber(r, isc_spb_options, options);
    return r;
}

std::vector<std::uint8_t> TIBRestoreService::Request() const {
    if (DatabaseName.empty() || BackupFile.empty()) throw EIBError("restore: backup file and database are needed");
    std::vector<std::uint8_t> r{isc_action_svc_restore};
    AddText(r, isc_spb_bkp_file, BackupFile);
    AddText(r, isc_spb_dbname, DatabaseName);
    if (Verbose) r.push_back(isc_spb_verbose);
    std::uint32_t options = (Options & roReplace) ? isc_spb_res_replace : isc_spb_res_create;
    if (Options & roNoShadow) options |= isc_spb_res_no_shadow;
    AddNumber(r, isc_spb_options, options);
    return r;
}

void TIBRestoreService::CheckResult() {
    TIBDatabase db;
    db.DatabaseName = DatabaseConnectString(DatabaseName);
    for (const auto& [name, value] : Params.Items())
        if (!AnsiSameText(name, "sql_role_name")) db.Params.SetValue(name, value);
    db.Open();
    int mode = 0;
    {
        TIBTransaction tr(db, {"read", "read_committed", "rec_version", "nowait"});
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE");
        q.ExecQuery();
        mode = q.Fields(0).AsInteger();
        q.Close();
        tr.Commit();
    }
    db.Close();
    if (mode != 0)
        throw EIBError("the restore of " + BackupFile + " did not finish: the backup file ends before its end, and " +
                       DatabaseName + " was left in maintenance mode");
}

// --- Properties -------------------------------------------------------------------

void TIBConfigService::SetForcedWrites(bool on, int limitSeconds) {
    request_ = {isc_action_svc_properties};
    AddText(request_, isc_spb_dbname, DatabaseName);
    request_.push_back(isc_spb_prp_write_mode);
    request_.push_back(on ? isc_spb_prp_wm_sync : isc_spb_prp_wm_async);
    Execute(nullptr, limitSeconds);
}

void TIBConfigService::SetSweepInterval(int interval, int limitSeconds) {
    if (interval < 0) throw EIBError("the sweep interval cannot be negative");
    request_ = {isc_action_svc_properties};
    AddText(request_, isc_spb_dbname, DatabaseName);
    AddNumber(request_, isc_spb_prp_sweep_interval, static_cast<std::uint32_t>(interval));
    Execute(nullptr, limitSeconds);
}

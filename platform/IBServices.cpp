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
            if (onAnswer_) onAnswer_();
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

// The request of a service, copied to run on a thread that may outlive the
// service object: a Run given up leaves it to end on its own.
class TDetachedService : public TIBService {
public:
    explicit TDetachedService(const TIBService& of)
        : request_(of.Request()), database_(of.DatabaseFile()) {
        ServerName = of.ServerName;
        Protocol = of.Protocol;
        Params = of.Params;
    }

protected:
    std::vector<std::uint8_t> Request() const override { return request_; }
    std::string DatabaseFile() const override { return database_; }

private:
    std::vector<std::uint8_t> request_;
    std::string database_;
};

void TIBService::Run(const TLineHandler& onLine, int limitSeconds) {
    // What the thread and the caller share; the thread keeps it alive.
    struct TShared {
        std::mutex Lock;
        std::condition_variable Ended;
        std::deque<std::string> Lines;
        bool Done = false;
        std::exception_ptr Failure;
        std::chrono::steady_clock::time_point Answered = std::chrono::steady_clock::now();
    };
    auto shared = std::make_shared<TShared>();
    auto service = std::make_shared<TDetachedService>(*this);
    service->onAnswer_ = [shared] {
        std::lock_guard guard(shared->Lock);
        shared->Answered = std::chrono::steady_clock::now();
    };
    std::thread worker([shared, service, limitSeconds] {
        std::exception_ptr failure;
        try {
            service->Execute(
                [&](const std::string& line) {
                    std::lock_guard guard(shared->Lock);
                    shared->Lines.push_back(line);
                },
                limitSeconds);
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard guard(shared->Lock);
        shared->Failure = failure;
        shared->Done = true;
        shared->Ended.notify_all();
    });
    const auto began = std::chrono::steady_clock::now();
    std::shared_ptr<TAnswerProbe> probe;
    bool silent = false;
    auto watch = [&] {
        std::deque<std::string> shown;
        std::chrono::steady_clock::time_point answered;
        {
            std::lock_guard guard(shared->Lock);
            shown.swap(shared->Lines);
            answered = shared->Answered;
        }
        if (onLine)
            for (const std::string& line : shown)
                onLine(line);
        if (AnswerTimeout <= 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (!probe) {
            if (now - answered >= std::chrono::seconds(AnswerTimeout))
                probe = AskServer(DatabaseConnectString(DatabaseFile()), Params,
                                  ConnectTimeout > 0 ? ConnectTimeout : AnswerTimeout);
            return;
        }
        switch (probe->Result.load()) {
        case TAnswerProbe::Asking:
            return;
        case TAnswerProbe::Answered: {
            std::lock_guard guard(shared->Lock);
            shared->Answered = now;
            probe.reset();
            return;
        }
        case TAnswerProbe::Silent:
            silent = true;
            return;
        }
    };
    auto waitDone = [&](std::chrono::milliseconds time) {
        std::unique_lock guard(shared->Lock);
        return shared->Ended.wait_for(guard, time, [&] { return shared->Done; }) || silent;
    };
    if (QCoreApplication::instance() &&
        QThread::currentThread() == QCoreApplication::instance()->thread())
        ServeWhileWaiting(waitDone, watch);
    else
        while (!waitDone(std::chrono::milliseconds(100)))
            watch();
    bool done = false;
    {
        std::lock_guard guard(shared->Lock);
        done = shared->Done;
    }
    if (!done) {
        // The thread stays blocked on the silent server until its
        // connection ends; what it shares lives as long as it does.
        worker.detach();
        const auto waited = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::steady_clock::now() - began);
        EIBError lost("the database server did not answer within " +
                          std::to_string(waited.count()) + " seconds (service " +
                          ServiceManagerName() + ")",
                      {isc_code_network_error});
        lost.SetNoAnswerSeconds(static_cast<int>(waited.count()));
        throw lost;
    }
    worker.join();
    watch();
    if (shared->Failure) std::rethrow_exception(shared->Failure);
    CheckResult();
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
    db.ConnectTimeout = ConnectTimeout;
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

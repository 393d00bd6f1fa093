// The database server's own services over the isc_service_* API, beside the
// client layer (IBClient.h), in place of the services components the forms
// were written against:
//   TIBBackupService   the server writes a backup of a database into a file
//                      on its own disk
//   TIBRestoreService  the server restores a backup file into a database
//   TIBConfigService   database properties: forced writes, sweep interval
// The server does the work, also for a database on another machine: the
// files named are the server's files, and the login travels inside the
// service request (no command line shows it). A service is attached to the
// server's service manager: Local "localhost:service_mgr", TCP
// "<server>:service_mgr"; named pipes and SPX have no service manager here
// and are refused with "Unknown protocol".
//
// Errors: every failure raises EIBError. A service that ends with an error in
// its status (a backup that cannot write its file, a restore from a file the
// server cannot read) raises it with the server's text, also when the
// failure came long after the start: Execute and Run return normally only
// when the service finished cleanly.
//
// Threads: one service object belongs to one thread at a time. Execute runs
// the whole action on the calling thread; Run runs it on a thread of its own
// and hands each output line to the caller's thread, whose Qt event loop
// keeps running meanwhile (windows repaint, a memo fills as the server
// works).
#pragma once

#include "platform/IBClient.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TServiceProtocol { Local, TCP, NamedPipe, SPX };

// The backup's file could not be opened for writing on the server (its
// folder is missing or the server's user may not write into it).
inline constexpr std::int64_t isc_code_gbak_open_bkup_error = 336330817;

class TIBService {
public:
    using TLineHandler = std::function<void(const std::string& line)>;

    TIBService() = default;
    virtual ~TIBService(); // detaches
    TIBService(const TIBService&) = delete;
    TIBService& operator=(const TIBService&) = delete;

    std::string ServerName; // TCP only
    TServiceProtocol Protocol = TServiceProtocol::Local;
    // user_name, password (and sql_role_name) of the server's login.
    TIBParams Params;
    // Run only, as TIBDatabase's own: seconds the server may give no word
    // (no line, no answer that none came) before it is asked, on a
    // connection of its own limited to ConnectTimeout (or this when that is
    // 0), whether it still answers; one that does not has Run given up, as
    // a lost connection whose EIBError::NoAnswerSeconds says how long it
    // waited. 0: no limit.
    int AnswerTimeout = 0;
    int ConnectTimeout = 0;

    // The service manager's name for the protocol; EIBError "Unknown
    // protocol" for named pipes and SPX.
    std::string ServiceManagerName() const;
    // The database's connection string on the same server and protocol.
    std::string DatabaseConnectString(const std::string& path) const;

    void Attach(); // does nothing when attached
    void Detach(); // never throws
    bool Active() const { return handle_ != 0; }

    // The whole action on the calling thread: attach, start, every output
    // line to onLine (may be empty), wait for the end, check the result,
    // detach. Gives up with EIBError when the server has not finished after
    // limitSeconds (0: no limit).
    void Execute(const TLineHandler& onLine, int limitSeconds = 0);
    // Execute on a thread of its own; onLine runs on the calling thread,
    // which waits as for any call of the server (ServeWhileWaiting on the
    // Qt main thread). Given up at the AnswerTimeout, the server's work
    // goes on without the program, which knows nothing more of it.
    void Run(const TLineHandler& onLine, int limitSeconds = 0);

    // How a read of the output ended.
    enum class TRead { Line, Timeout, End };
    // One line of the running service's output: Line (in `line`), Timeout
    // (none came within timeoutSeconds), End (the service finished; raises
    // EIBError instead when it finished with an error).
    TRead ReadLine(std::string& line, int timeoutSeconds);

protected:
    // The service request (action and its parameters) that Execute starts.
    virtual std::vector<std::uint8_t> Request() const = 0;
    // The database file the action works on, as the server names it.
    virtual std::string DatabaseFile() const = 0;
    // After a clean end: what the action must have left behind.
    virtual void CheckResult() {}
    void Start(const std::vector<std::uint8_t>& request);

    // Request helpers: a tag with a 2-byte-length text, a tag with a 4-byte number.
    static void AddText(std::vector<std::uint8_t>& request, std::uint8_t tag, const std::string& text);
    static void AddNumber(std::vector<std::uint8_t>& request, std::uint8_t tag, std::uint32_t value);

private:
    friend class TDetachedService;
    std::uint32_t handle_ = 0;
    std::function<void()> onAnswer_; // after each word of the server's, on Execute's thread
};

// isc_action_svc_backup.
class TIBBackupService : public TIBService {
public:
    enum : unsigned { boIgnoreLimbo = 1, boNonTransportable = 2 };

    std::string DatabaseName; // the database file as the server names it
    std::string BackupFile;   // the file the server writes
    unsigned Options = 0;
    bool Verbose = true;

protected:
    std::vector<std::uint8_t> Request() const override;
    std::string DatabaseFile() const override { return DatabaseName; }
};

// isc_action_svc_restore.
class TIBRestoreService : public TIBService {
public:
    enum : unsigned { roReplace = 1, roNoShadow = 2 };

    std::string BackupFile;   // the file the server reads
    std::string DatabaseName; // the database file the server writes
    unsigned Options = 0;
    bool Verbose = true;

protected:
    std::vector<std::uint8_t> Request() const override;
    std::string DatabaseFile() const override { return DatabaseName; }
    // The server reports a backup file that ends early as no error at all
    // and leaves the new database in single-user maintenance: a restore
    // counts only when its database is online.
    void CheckResult() override;
};

// isc_action_svc_properties on one database.
class TIBConfigService : public TIBService {
public:
    std::string DatabaseName;

    // Each runs one properties action to its end, within limitSeconds.
    void SetForcedWrites(bool on, int limitSeconds = 30);
    void SetSweepInterval(int interval, int limitSeconds = 30);

protected:
    std::vector<std::uint8_t> Request() const override { return request_; }
    std::string DatabaseFile() const override { return DatabaseName; }

private:
    std::vector<std::uint8_t> request_;
};

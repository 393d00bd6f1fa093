// One running ECR server without any window: the TCP server for the client
// services, the serial line to the registers, the polling thread and the
// dispatcher between them. The tillserver program starts and stops it from
// its tray menu and shows its status; tests and benchmarks run it headless.
//
// Create, start, stop and destroy it on the thread that runs the Qt event
// loop (the TCP server's events arrive there). While it runs, the settings
// record given to Start belongs to the engine: its document counters and ECR
// rows change under the dispatcher lock, the save hook is the way they reach
// the settings file, and the caller reads them only through Status. After
// Stop the record is the caller's again.
//
//     TServerEngine engine;
//     engine.SetVersionText(versionText);       // "v1.0.8.1", for COP_VERSION
//     engine.SetSaveHook([&] { store.Save(); }); // store holds `record`
//     engine.Start(port, speed, tcpPort, codeTable, record); // raises on failure
//     ... engine.Status(true) once a second for the status window ...
//     engine.SaveSettings();                     // a save while running, under the lock
//     engine.Stop();                             // saves; every client must reconnect
#pragma once

#include "tillserver/NewSrvProcs.h"
#include "tillserver/PasswordGuard.h"
#include "tillserver/SockServer.h"
#include "tillserver/SrvSettings.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class QTimer;
class TMonotonicClock;
class TPolThread;
class TSimpleComObject;

class TServerEngine {
public:
    using TSaveHook = TDispatcher::TSaveHook;

    TServerEngine();
    ~TServerEngine(); // Stop
    TServerEngine(const TServerEngine&) = delete;
    TServerEngine& operator=(const TServerEngine&) = delete;

    // Settings taken at the next Start.
    // The "v" and four numbers of COP_VERSION; the running program's own
    // file version by default.
    void SetVersionText(std::string text);
    // Called, under the dispatcher lock, whenever a DocSrvID is drawn or
    // renewed, and at Stop; it must save the record and must not call back
    // into the engine.
    void SetSaveHook(TSaveHook save);
    // How long a register waits for a client's answer and an InLine command
    // for the register's reply, in ms (6000 and 8000); tests shorten them.
    void SetWaitTimes(int answerWaitMs, int replyWaitMs);
    // The clock of the serial line's time-outs, the system clock by default;
    // tests over a pseudo-terminal slow it down. It must outlive the engine.
    void SetLineClock(TMonotonicClock& clock) { lineClock_ = &clock; }
    // The journal of the kept sales records and their bound (TSalesKeep);
    // without a path they are kept in memory only. Start raises when the
    // journal cannot be read or written.
    void SetKeep(std::string journalPath, std::size_t bound = TSalesKeep::kDefaultBound);
    // The sales records kept for the holder of the ECR's set 1 while running.
    std::vector<TSalesKeep::TRecord> Kept(int ecr);
    // The operator lets the ECR's kept records go (TDispatcher::LetGo).
    std::optional<std::size_t> LetGo(int ecr);
    // The address listened on (dotted IPv4, the loopback by default) and the
    // peers that may connect (any when empty), both besides the loopback,
    // which is always listened on and let in; a bad address makes Start
    // raise ESockException.
    void SetListen(std::string address, std::vector<std::string> allowedPeers);
    // A client connection that holds no set and waits for no answer of a
    // set request is closed after this many ms without a message (a minute
    // by default; 0: never).
    void SetIdleTimeoutMs(int ms) { server_.IdleTimeoutMs = ms; }
    // The wait of a first wrong set password, in ms (TPasswordGuard);
    // tests of the password rule itself set 0.
    void SetFirstPasswordDelayMs(std::int64_t ms) { guard_.SetFirstDelayMs(ms); }
    // Raise the polling thread's priority as far as the system allows (the
    // program does; a refusal is logged and changes nothing else).
    void SetRaisePriority(bool on) { raisePriority_ = on; }

    // The dispatcher lock. It outlives every start; whoever reads or writes
    // the settings record while the server may run holds it.
    std::mutex& DispatcherLock() { return lock_; }

    // Listens on tcpPort (0: the system picks one, see TcpPort), opens the
    // serial port (a name "COM1".."COM99" or a device path) at `speed` baud
    // and starts polling with code table 1..11 (another number gives table
    // 1). Every set is free at first; the kept sales records and the
    // document counters are read from the journal. A serial port that does
    // not open is no failure: the line is served as a silent one until the
    // port opens (TSimpleComObject::OpenAndKeep). Raises what failed
    // (ESockException, std::runtime_error for the journal) and then leaves
    // nothing open; nothing when running already.
    void Start(const std::string& portName, std::uint32_t speed, std::uint16_t tcpPort,
               int codeTable, TSrvSettingsRecord& record);
    // Ends polling (a free frame goes out), closes the port and every client
    // connection, frees every set and saves the record. Nothing when stopped.
    void Stop();
    // Before a stop asked for: the printers get no further record, a record
    // a printer already got is waited for (the Qt events run meanwhile)
    // until its result went to its holder, for up to boundMs, and what is
    // still queued for a printer goes back to its holder as result 4.
    // Nothing when stopped.
    void FinishPrinting(int boundMs);
    static constexpr int kFinishPrintingMs = 5000;
    bool Running() const { return running_; }
    // Calls the save hook, under the dispatcher lock while running: the way
    // to save the settings while the server runs (the exit path).
    void SaveSettings();
    // The TCP port listened on while running.
    std::uint16_t TcpPort() const { return server_.BoundPort(); }

    // What the status window shows; ageModes counts the ECRs' mode timers
    // down first, as the window's one-second tick does. Empty when stopped.
    TServerStatus Status(bool ageModes = false);

private:
    // A client message on the main thread: a set request may have to wait
    // for the brake on guessed passwords, the others are handled at once.
    void DataIn(std::uint16_t client, const std::string& msg);
    // The outcome of a set request's password check (TDispatcher's hook): a
    // wrong one is logged and its refusal waits (TPasswordGuard).
    void PasswordChecked(std::uint16_t client, int set, int ecr, std::string refusal);
    // Sends the refusals and handles the requests whose wait is over, then
    // sets the brake's timer for the next.
    void BrakeDue();
    void ScheduleBrake();

    TSockServer server_;
    TPasswordGuard guard_;
    std::unique_ptr<QTimer> brakeTimer_; // the end of the brake's next wait
    std::unique_ptr<TSimpleComObject> com_;
    std::unique_ptr<TPolThread> poll_;
    std::mutex lock_;
    std::unique_ptr<TDispatcher> dispatcher_;
    bool running_ = false;
    bool raisePriority_ = false;
    std::string versionText_;
    TSaveHook save_;
    std::string keepPath_;
    std::size_t keepBound_ = TSalesKeep::kDefaultBound;
    TMonotonicClock* lineClock_;
    int answerWaitMs_;
    int replyWaitMs_;
};

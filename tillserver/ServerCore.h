// What the program's main form needs of the ECR server: start it on the
// given port and speed (the TCP server, the register line and the polling
// thread, with the dispatcher between them), stop it again, and take the
// status of the served ECRs for the status window. The form knows nothing
// else of the server's inside.
#pragma once

#include "tillserver/ServerStatus.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct TServerStartParams {
    std::string PortName; // "COM1".."COM99" or a device path
    std::uint32_t Speed = 4800;
    std::uint16_t TcpPort = 4999;
    int CodeTable = 1; // 1..11
    std::string ListenAddress = "127.0.0.1"; // 127.0.0.1 is listened on besides
    std::vector<std::string> AllowedPeers;   // besides 127.0.0.1; any peer when empty
    int IdleTimeoutMs = 60000;             // a connection without a set; 0: never
    std::string JournalPath;               // the kept sales records; in memory when empty
};

class TServerCore {
public:
    virtual ~TServerCore() = default;

    // Listens on the TCP port, opens the register line and starts polling;
    // a serial port that does not open yet is opened when it appears.
    // Raises what failed (ESockException...) and leaves the server stopped.
    virtual void Start(const TServerStartParams& params) = 0;
    // Ends polling, closes the line and every connection and forgets the
    // clients' sets; nothing when stopped. Never raises.
    virtual void Stop() = 0;
    virtual bool Running() const = 0;

    // One refresh of the status window, under the dispatcher lock: the
    // subscribed ECRs, each row's mode aged by one refresh (AgeEcrMode).
    virtual TServerStatus RefreshStatus() = 0;
    // The operator lets the ECR's kept sales records go: dropped, never
    // posted. How many went; nothing when its set 1 is held or the server
    // does not run.
    virtual std::optional<std::size_t> LetGoKept(int ecr) = 0;

    // The dispatcher lock. The polling thread changes the ECR rows and the
    // document counter of the settings record under it, so the record is
    // saved under it too.
    virtual std::mutex& DispatcherLock() = 0;
};

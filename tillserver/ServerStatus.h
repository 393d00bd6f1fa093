// What the status window shows of a running server: one snapshot, taken
// under the dispatcher lock, of the subscribed ECRs and their set holders.
#pragma once

#include "tillserver/SrvSettings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The register modes of the settings record's ECR rows.
enum : std::uint8_t { kModeOff = 0, kModeInLine = 1, kModeOnLine = 2, kModePrn = 3 };
// Seconds a mode is shown after the ECR's last reply.
inline constexpr std::uint8_t kModeTimerStart = 15;

// One subscribed ECR.
struct TEcrStatus {
    int Ecr = 0;
    int Subscribers = 0; // odd sets held
    std::int32_t SerialNo = 0;
    std::uint8_t Mode = kModeOff;
    std::uint8_t ModeTimer = 0;
    std::int32_t DocSrvID = 0;
    std::uint16_t DocLine = 1;
    std::array<std::uint16_t, 14> Holders{}; // sets 1..14 at [0..13]; 0 = free
};

// An ECR whose sales records wait for the holder of its set 1.
struct TKeptStatus {
    int Ecr = 0;
    std::size_t Count = 0;     // records kept now
    std::int64_t Since = 0;    // when the oldest was kept, seconds since 1970; 0 = unknown
    std::size_t Dropped = 0;   // dropped by the keep's bound since the server started
    bool Held = false;         // its set 1 is held: they are on their way
};

struct TServerStatus {
    bool Running = false;
    bool PollingActive = false; // at least one ECR is subscribed
    // The port gone or no register answering on the line; empty while it is well.
    std::string LineTrouble;
    int PendingEcr = 0;         // the request that waits for an answer; 0 = none
    int PendingSet = 0;
    std::vector<TEcrStatus> Ecrs; // ECRs with an odd set held, in number order
    std::vector<TKeptStatus> Kept; // ECRs with kept (or dropped) records, in number order
    std::string JournalFault;      // why the sales journal cannot be written; empty while it can
};

// One tick of the status window for an ECR row: a running ModeTimer counts
// down; once it has run out the mode falls back to Off.
void AgeEcrMode(TSrvEcrRow& row);

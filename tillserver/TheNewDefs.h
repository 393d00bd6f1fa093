// The dispatcher's state: for every ECR and set who holds it, what is queued
// on it and which printer result waits for the ECR's next request; the
// result context of the next serial outcome; the request that waits for a
// client's answer. All of it is guarded by the dispatcher's one lock
// (tillserver/NewSrvProcs.h).
#pragma once

#include "common/ServerProtocol.h"

#include <array>
#include <cstdint>
#include <string>

// One (ECR, set) slot.
struct TSetDescr {
    std::uint16_t Holder = 0;      // connection id 1..500 of the holder; 0 = free
    std::uint8_t PendingCop = 0;   // the command queued on the set (sets 5 and 13); 0 = none
    std::uint8_t Status = ST_NONE; // ST_NONE, ST_QUEUED or ST_SENT
    std::string PendingData;       // the Buff of the queued command
    bool ResultStored = false;     // a set-13 result waits for the ECR's next request
    std::string ResultBuff;
    std::uint8_t ResultCop = 0; // the queued command's Cop
    std::string ResultName;     // its DocBlock
    std::uint8_t ResultSentErr = ERR_NONE; // how its block went out: 0, 17 or 10 (no ACK)
    // Numbers each granted COP_REQ of the slot (connection ids are reused).
    std::uint32_t Grant = 0;
};

struct TEcr {
    std::array<TSetDescr, kSetCount> Sets; // sets 1..14 at [0..13]
    std::uint8_t LastBlockNo = 0;          // block counter of the ECR's last OnLine request
    std::uint8_t Subscribers = 0;          // odd sets held on the ECR
    std::string LastBlock;                 // the ECR's last OnLine request taken, as it came

    TSetDescr& Set(int set) { return Sets[static_cast<std::size_t>(set - 1)]; }
    const TSetDescr& Set(int set) const { return Sets[static_cast<std::size_t>(set - 1)]; }
};

// ECRs 1..99 at [0..98].
struct TEcrs {
    std::array<TEcr, kMaxEcr> Items;

    TEcr& operator[](int ecr) { return Items[static_cast<std::size_t>(ecr - 1)]; }
    const TEcr& operator[](int ecr) const { return Items[static_cast<std::size_t>(ecr - 1)]; }
};

// The result that the next serial outcome produces, for the holder of
// (Ecr, Set). Set 0: no result is due.
struct TWaitRes {
    std::uint8_t Set = 0;
    std::uint8_t Cop = 0;
    std::uint8_t Ecr = 0;
    std::string Buff;
    bool Store = false; // keep the result on the slot and send NotifyCop now
    std::string Name;
    std::uint8_t NotifyCop = 0;
    // The slot's Grant when the command was handed over: a result never
    // goes to a client that took the set afterwards.
    std::uint32_t Grant = 0;
};

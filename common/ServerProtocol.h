// The contract between the ECR server and its client services: sets (access
// groups a client takes on an ECR), who may hold which set at once, the
// commands of each set, the topics of the requests the ECRs raise, the result
// codes with their texts, slot statuses, the field lists of the forwarded
// requests and the DocBlock of printer results. The server and every service
// include this one header; the message layout itself is common/ServerMsg.h.
#pragma once

#include "common/ServerMsg.h"

#include <cstdint>
#include <optional>
#include <string>

// --- Sets ------------------------------------------------------------------

// Sets 1..14 exist for every ECR 1..99; an even set observes the odd set
// below it. Set 255 is server-wide.
enum : std::uint8_t {
    SET_SALES = 1,           // sale records and item requests
    SET_SALES_MON = 2,       // observer of set 1
    SET_LOCK_INLINE = 3,     // exclusive lock: blocks every odd set but 5
    SET_LOCK_INLINE_MON = 4, // observer of set 3
    SET_INLINE = 5,          // InLine commands queued for the ECR
    SET_INLINE_MON = 6,      // observer of set 5
    SET_LOCK_PRINT = 7,      // exclusive lock: blocks every odd set but 13
    SET_LOCK_PRINT_MON = 8,  // observer of set 7
    SET_AUTH = 9,            // card payment and discount requests
    SET_AUTH_MON = 10,       // observer of set 9
    SET_ORDER = 11,          // requests of commanding ECRs
    SET_ORDER_MON = 12,      // observer of set 11
    SET_PRINT = 13,          // records printed by a printer ECR
    SET_PRINT_MON = 14,      // observer of set 13
    SET_SERVER = 255,        // server identification
};

inline constexpr int kSetCount = 14;
inline constexpr int kMaxEcr = 99;

constexpr bool IsEcrSet(int set) {
    return set >= 1 && set <= kSetCount;
}
constexpr bool IsObserverSet(int set) {
    return IsEcrSet(set) && set % 2 == 0;
}

// True when `taken` is refused while `held` is held on the same ECR by any
// client (every set blocks itself; an observer set blocks nothing else).
constexpr bool SetConflicts(int taken, int held) {
    if (!IsEcrSet(taken) || !IsEcrSet(held)) return false;
    if (taken == held) return true;
    // For each odd set, the other sets whose holder refuses it (bit n = set n).
    constexpr auto bit = [](int s) { return 1u << s; };
    constexpr unsigned blockers[kSetCount + 1] = {
        0,
        bit(3) | bit(7), // 1
        0,
        bit(1) | bit(7) | bit(9) | bit(11) | bit(13), // 3
        0,
        bit(7), // 5
        0,
        bit(1) | bit(3) | bit(5) | bit(9) | bit(11), // 7
        0,
        bit(3) | bit(7), // 9
        0,
        bit(3) | bit(7), // 11
        0,
        bit(3), // 13
        0,
    };
    return (blockers[taken] & bit(held)) != 0;
}

// --- Client commands ---------------------------------------------------------

// Set 255.
enum : std::uint8_t { COP_VERSION = 1 };

// Sets 1..14 (which set takes which command: the server's handler table).
enum : std::uint8_t {
    COP_REQ = 1,      // take the set; Buff field 1 = set password
    COP_DISC = 2,     // release the set
    COP_RESET = 3,    // drop the pending command, its status and a stored result
    COP_ANSWER = 4,   // answer text for the waiting ECR (sets 1, 9, 11)
    COP_NOANSWER = 5, // release the waiting ECR without an answer
    COP_STAGED = 6,   // set 1: the record of Buff "DocSrvID;DocLine;" is staged, the server may forget it
    COP_STATUS = 7,   // Err of the reply = the slot status
    COP_DISCOUNT = 8, // discount answer, sent to the ECR as "C;" + Buff (sets 1, 9)
    COP_REFUSE = 9,   // set 9: as COP_NOANSWER
};

// Set 5: InLine commands, queued until the ECR's next InLine poll.
enum : std::uint8_t {
    COP_INL_R = 4,
    COP_INL_P = 5,
    COP_INL_W = 6,
    COP_INL_T = 8,
    COP_INL_I = 9,
    COP_INL_C = 10,
    COP_INL_Y = 11,
};

// Set 13: printer records, queued until the printer ECR asks for work.
enum : std::uint8_t {
    COP_FP_SALE = 4,
    COP_FP_TEXT = 5,
    COP_FP_TOTAL = 6,
    COP_FP_PERCENT = 8,
    COP_FP_I = 9,
    COP_FP_H = 10,
    COP_FP_FINISH = 11,
    COP_FP_N = 12,
};

// What a printer ECR that asks with AskFPSell gets for a queued COP_FP_TOTAL,
// whatever the record said.
inline constexpr char kFPSellTotalText[] = "0;;;;;;2;0;0;";

// Client commands are 1..12; anything else gets ERR_UNKNOWN_COMMAND.
inline constexpr int kMaxClientCop = 12;

// The letter that heads an InLine command's block to the ECR; 0 for a Cop
// that is no InLine command.
constexpr char InLineLetter(int cop) {
    switch (cop) {
    case COP_INL_R:
        return 'R';
    case COP_INL_P:
        return 'P';
    case COP_INL_W:
        return 'W';
    case COP_INL_T:
        return 'T';
    case COP_INL_I:
        return 'I';
    case COP_INL_C:
        return 'C';
    case COP_INL_Y:
        return 'Y';
    default:
        return 0;
    }
}

// --- Requests the ECRs raise, forwarded to the holder of the set ------------

// Set 1.
enum : std::uint8_t {
    COP_SALE = 128,     // type "0", "10", empty
    COP_PLU_REQ = 129,  // type "1": item request by PLU, waits for an answer
    COP_PLU_SALE = 130, // type "B"
    COP_BAR_REQ = 132,  // type "7": item request by barcode, waits
    COP_BAR_SALE = 133, // type "F"
    COP_NADBOTST = 134, // type "2": surcharge or discount
    COP_PBN = 135,      // type "3": document-close records 135..143
    COP_CLOSE = 136,
    COP_ORDER = 137,
    COP_BILL_PAY = 138,
    COP_BILL_CLOSE = 139,
    COP_PSO = 140,
    COP_CLOSE_PSO = 141,
    COP_142 = 142,
    COP_143 = 143,
    COP_C_NEG = 144, // type "C", negative amount, waits
    COP_C_POS = 145, // type "C", amount >= 0, waits
};

// Set 9; all four wait for an answer.
enum : std::uint8_t {
    COP_PAY_PRE = 128,      // type "8"
    COP_RPQ = 129,          // type "9"
    COP_DISCOUNT_PRE = 130, // type "D"
    COP_RDQ = 131,          // type "E"
};

// Set 11.
enum : std::uint8_t { COP_ORDER_REQ = 128 }; // type "4", waits

// Set 13: the record went out to the printer ECR.
enum : std::uint8_t { COP_NOTIFY = 160 };

// Field numbers (1-based, for GetField) of the forwarded requests' Buff. All
// begin with the ECR serial number and block counter and end with DocLine
// and DocSrvID.
namespace ReqFld {
inline constexpr int Serial = 1;
inline constexpr int Block = 2;
} // namespace ReqFld

// 1/128, 1/129, 1/130, 1/132, 1/133: Plu is a barcode text (up to 14
// characters) in 1/132 and 1/133.
namespace SaleFld {
inline constexpr int Plu = 3;
inline constexpr int Price = 4;
inline constexpr int Quantity = 5;
inline constexpr int DocLine = 6;
inline constexpr int DocSrvID = 7;
} // namespace SaleFld

// 1/134: kind ("0" when the ECR sent none) and two amounts, the second with
// a decimal point.
namespace NadbFld {
inline constexpr int Kind = 3;
inline constexpr int Amount1 = 4;
inline constexpr int Amount2 = 5;
inline constexpr int DocLine = 6;
inline constexpr int DocSrvID = 7;
} // namespace NadbFld

// 1/144, 1/145: two values ("0" when empty) and the amount with a decimal point.
namespace CorrFld {
inline constexpr int Value1 = 3;
inline constexpr int Value2 = 4;
inline constexpr int Amount = 5;
inline constexpr int DocLine = 6;
inline constexpr int DocSrvID = 7;
} // namespace CorrFld

// 9/128..9/131: card number (up to 44 characters), amount ("0" when empty),
// PIN (its first '.' removed).
namespace PayFld {
inline constexpr int Card = 3;
inline constexpr int Amount = 4;
inline constexpr int Pin = 5;
inline constexpr int DocLine = 6;
inline constexpr int DocSrvID = 7;
} // namespace PayFld

// 11/128 and the document-close records 1/135..1/143 have fields of their
// own between the block counter and the closing DocLine and DocSrvID.

// The identification in the Buff of COP_REQ replies and of the COP_VERSION
// reply ("TILLSERVER;v1.0.8.1;").
inline constexpr char kServerIdent[] = "TILLSERVER";
// The Name of a set-1 record that the server hands over again (to a new
// holder, after a stop): its holder may have staged it already. A record
// forwarded as the register sends it has an empty Name.
inline constexpr char kHandedOverAgain[] = "K";

// The server's numbers that close a set-1 record's text, its last two
// fields ("...;DocLine;DocSrvID;"); none for a text with fewer fields.
struct TRecordNumbers {
    std::int32_t DocSrvID = 0;
    std::int32_t DocLine = 0;
};
std::optional<TRecordNumbers> RecordNumbersOf(const std::string& text);

// --- Result codes and slot statuses -----------------------------------------

enum : std::uint8_t {
    ERR_NONE = 0,
    ERR_WRONG_MODE = 1,
    ERR_SET_TAKEN = 2,
    ERR_ECR_BUSY = 3,
    ERR_SET_NOT_YOURS = 4,
    ERR_SYNTAX = 5,
    ERR_ANSWER_LATE = 6,
    ERR_NO_REQUEST = 7,
    ERR_WRONG_PASSWORD = 8,
    ERR_OVERRUN = 9,
    ERR_TIMEOUT = 10,
    ERR_TIMER = 11,
    ERR_ECR_IN_SESSION = 12,
    ERR_ECR_ERROR = 13,
    ERR_UNKNOWN_COMMAND = 14,
    ERR_NO_ACK = 15,
    ERR_NO_BEG = 16,
    ERR_BAD_LINE = 17,
    ERR_BUFFER_OVERFLOW = 18,
    ERR_UNKNOWN_SET = 19,
    ERR_WRONG_ECR = 20,
    ERR_INVALID_BYTE = 21,
    ERR_NOT_EXECUTED = 22,
    ERR_OTHER = 255,
};

// The text of a result code; other values give "Unknown error\r\ncode:" and
// the number.
std::string SrvErrorText(int code);

// The Err byte of a COP_STATUS reply.
enum : std::uint8_t {
    ST_NONE = 0,     // nothing pending
    ST_QUEUED = 101, // queued, not yet handed to the ECR
    ST_SENT = 102,   // handed to the ECR, its result pending
};

// --- DocBlock ----------------------------------------------------------------

// The Name of set-13 results: 13 bytes, little-endian.
inline constexpr std::size_t kDocBlockSize = 13;

struct TDocBlock {
    std::int32_t DocSrvID = 0;
    std::int32_t DocLine = 0;
    std::int32_t EcrSerial = 0; // field 1 of the printer's request
    std::uint8_t BlockNo = 0;   // field 2 of the printer's request
    bool operator==(const TDocBlock&) const = default;
};

std::string PackDocBlock(const TDocBlock& block);
// The DocBlock of a message; none unless its Name is exactly 13 bytes.
std::optional<TDocBlock> DocBlockOf(const TServerMsg& msg);

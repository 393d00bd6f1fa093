// The records of a fiscal receipt, composed from one sales document without
// touching the database: the six header text lines, one sale per item
// (detailed) or one sale of the summary item (summarized), the surcharge or
// discount, and the closing records by mode and path; the request codes of
// the commanding ECRs, the answers they get and the two printed notices.
//
// A record is one text line, a letter, ";" and fields each ended by ";":
//   P text line   S sale           T total (kind 4 before a percentage,
//   C percentage  N receipt numbers      kind 0 ends the sales)
//   F finish      M marks the document printed (never sent to the ECR)
// Texts are Windows-1251. Every text that comes from the database is made
// safe for the ';'-separated records first (SafeRecordText in
// common/MerovoMsg.h), so that no name can shift the fields the fiscal
// register prints.
#pragma once

#include "common/MerovoMsg.h"
#include "platform/Currency.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// The item a summarized receipt sells, as read at the start of a run.
struct TSummaryItem {
    std::int64_t Plu = 999999999999;
    std::string Name; // "КОНСУМАЦИЯ" until it is read
    int Vat = 0;
    int Stn = 0;
    int Grp = 0;
};
// The name a summary item has before it is read from the database.
std::string DefaultSummaryName();

// The identity of the document lines one sale record prints: document,
// item, price and tax group as the database holds them (a NULL item, price
// or tax group stays NULL).
struct TLineKey {
    int DocUniqID = 0;
    std::optional<std::int64_t> Plu;
    std::optional<Currency> Cena;
    std::optional<int> Vat;
    bool operator==(const TLineKey&) const = default;
};

enum class TRecordRole {
    Text,      // header or notice line, total, percentage, N, F
    Sale,      // an item line of the document (detailed) or the summary sale
    Surcharge, // the surcharge or discount sold as an item (keyboard locked)
    Mark,      // the M record
};

struct TRelayRecord {
    std::string Text;
    int DocUniqID = 0; // 0 for a notice
    TRecordRole Role = TRecordRole::Text;
    std::optional<TLineKey> Line; // a detailed sale: the lines it prints
    bool operator==(const TRelayRecord&) const = default;
};

// One group of unprinted lines of the document: an item at one price and
// tax group, its quantity summed.
struct TReceiptLine {
    std::optional<std::int64_t> Plu; // printed as 0 when NULL
    std::string Name; // Nomen.Ime, empty when the item has no row
    std::optional<Currency> Cena;
    Currency Qty;
    int Stn = 0;
    int Grp = 0;
    std::optional<int> Vat; // DocL.DocLVAT
};

// A document as the composition reads it: DocH with Kasi and Opers (a NULL
// number reads as 0, a NULL text as empty) and its unprinted lines.
struct TReceiptDoc {
    int DocUniqID = 0;
    int Bon = 0;
    int Ecr = 0;
    std::string Komentar;
    int OperNo = 0;
    std::string OperName;
    int Masa = 0;
    Currency Total;    // SumTotal
    Currency Nadbavki; // positive surcharge, negative discount
    std::vector<TReceiptLine> Lines;
    // Some of its lines were printed by an earlier receipt, which sold the
    // whole surcharge with them: a locked-keyboard receipt of the rest
    // sells none.
    bool PrintedBefore = false;
};

enum class TReceiptPath { Request, Automatic };

struct TComposeSettings {
    bool KeyboardLocked = false;
    bool Summarized = false;
    int ModelKind = 0; // of the fiscal ECR's model, for the item names
    int DecPoint = 2;  // the fiscal ECR's Kasi.DecPoint: 0 prints whole units
    TSummaryItem Summary;
    int DefTaxGroup = 2;
};

// The records that print the document, in order. A detailed document needs
// at least one line (the caller takes the not-found way without).
std::vector<TRelayRecord> ComposeReceipt(const TReceiptDoc& doc, const TComposeSettings& settings,
                                         TReceiptPath path);

// The six header lines (QueueReceiptHeader), as P records of the document.
std::vector<TRelayRecord> ReceiptHeader(int docUniqID, int bon, int ecr, const std::string& operName,
                                        const std::string& komentar, int masa, int operNo);

// --- Field rules -----------------------------------------------------------

// The name, or "PLU " and the code when it is empty.
std::string ItemNameOrPlu(const std::string& name, std::int64_t plu);
// Two decimals, or whole units when decPoint is 0.
std::string PriceText(Currency price, int decPoint);
// Three decimals with at most 8 significant digits ("1.000").
std::string QuantityText(Currency qty);
// 1..9 as it is, else "1".
std::string DepartmentText(int stn);
// 1..99 as it is, else "2".
std::string GroupText(int grp);
// 1..8 as it is, else the default tax group.
std::string TaxGroupText(std::optional<int> vat, int defTaxGroup);
// The percentage of a surcharge (or discount) n on the amount before it,
// total - n: n / base rounded to four decimals (ties to even), times 100,
// limited to 0..99.99; 99.99 when the base is zero. "12.50".
std::string PercentText(Currency nadbavki, Currency total);

// --- Requests ----------------------------------------------------------------

// A request code of 3 to 6 characters: the last two the ECR, the rest the
// receipt number, each 0 when not a number ("1203": receipt 12 of ECR 3).
struct TRequestCode {
    int Bon = 0;
    int Ecr = 0;
};
std::optional<TRequestCode> ParseRequestCode(const std::string& code);

enum class TRequestAnswer { Invalid, NotFound, Found };
// The 11/4 answer to a requesting ECR.
std::string RequestAnswerText(TRequestAnswer answer, bool keyboardLocked);

// The printed notices of a request that cannot be served (keyboard active).
std::vector<TRelayRecord> InvalidNotice(bool keyboardLocked);
std::vector<TRelayRecord> NotFoundNotice(bool keyboardLocked);

// The receipt lines a granted card payment prints: the templates of table
// Labels (one row per template; the selected one is in use), the cell
// format of each item ("@" for double width, "Y" or "N", the caption), the
// building of the answer text from the selected template and the paying
// holder, the start-up check of the table (an older database gets column
// STicket), and the templates as the editor changes them.
#pragma once

#include "common/ServerMsg.h"
#include "platform/Currency.h"
#include "platform/IBClient.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// The items in the order they are printed; each is a column of Labels.
enum TLabelItem : int {
    liPersonID,
    liName,
    liAvailable,
    liSaldo,
    liCardID,
    liDocSrvID,
    liAccType,
    liSTicket,
    liExpDate,
    kLabelItems
};
const char* LabelColumn(int item);

// The ECR prints at most this many lines after a payment.
inline constexpr int kMaxReceiptLines = 5;
// The longest answer text that goes out in one message (255 bytes less the
// header; the answer has no Name part).
inline constexpr std::size_t kMaxAnswerText = kMaxMsgSize - kMsgHeaderSize;

// An answer text of ';'-ended receipt lines cut to at most maxBytes: the
// lines are shortened from the last one backwards, every field and its ';'
// kept (so the lines the ECR prints first stay whole), and a line cut is
// never left ending in the "@" of a double-width character. A text that
// fits is returned as it is; one of more fields than maxBytes keeps its
// fields all the same, empty.
std::string FitReceiptAnswer(const std::string& answer, std::size_t maxBytes = kMaxAnswerText);

struct TLabelCell {
    bool DoubleWidth = false;
    bool Printed = false;
    std::string Caption;
    bool operator==(const TLabelCell&) const = default;
};
// An optional "@", then "Y" (any case) or any other letter for "not
// printed", then the caption; an empty cell is an item not printed.
TLabelCell ParseLabelCell(const std::string& text);
std::string FormatLabelCell(const TLabelCell& cell);

struct TLabelTemplate {
    int RecNo = 0;
    bool Selected = false;
    std::array<TLabelCell, kLabelItems> Cells;
    int PrintedCount() const;
    // The captions of the printed items, one a line (the editor's preview).
    std::string Preview() const;
};

// The answer side: bound to the service's database, read in a transaction
// of its own (read committed), so that the balances it prints are those
// before the payment's own uncommitted change. Each call ends it before it
// returns: no transaction of it stays open between requests.
class TReceiptLines {
public:
    explicit TReceiptLines(TIBDatabase& db);

    // After every connect: adds column STicket when Labels lacks it,
    // prepares the holder's query. Raises what failed.
    void InitReceipts();
    // The number of the selected template, 0 when none is selected.
    int SelectedTemplate();
    // The answer text: one field per printed item ("caption" + value, ";"
    // made ":", cut to 30 characters), at least five fields, fitted to one
    // message (FitReceiptAnswer); amounts with the request's decimals, the
    // balances less `amount` (the amount as charged). Raises what failed.
    std::string BuildReceiptText(int templateNo, int docSrvID, Currency amount, int decimals,
                                 const std::string& personID);

private:
    TIBTransaction trnAnswerStr_;
    TIBSQL qrySelected_;
    TIBSQL qryLabels_;
    TIBSQL qryMember_;
};

// The templates as the editor works on them, in a transaction of its own
// (read committed, rolled back unless committed).
class TLabelTemplates {
public:
    explicit TLabelTemplates(TIBDatabase& db);

    // Starts the transaction and reads every template, ordered by RecNo.
    void Open();
    const std::vector<TLabelTemplate>& Rows() const { return rows_; }
    // The row of the selected template, else 0 (-1 when there is none at all).
    int SelectedRow() const;
    // A new template: RecNo one above the highest, not selected; not yet stored.
    TLabelTemplate NewTemplate();
    // Stores a template (new or changed). Refused with the message when more
    // than five items are printed. A selected template unselects every other.
    bool Post(const TLabelTemplate& t, bool isNew, std::string& refusal);
    void Delete(int recNo);
    void Commit();
    void Rollback();

private:
    void Reload();

    TIBTransaction trnReceipt_;
    std::vector<TLabelTemplate> rows_;
};

// "Избрали сте повече от пет реда за печат!\rБележката не може да бъде записана!"
std::string TooManyLinesText();

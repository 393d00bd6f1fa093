// Closing an accounting period of the card accounts: the period's row in
// TBPeriods, a backup of the whole database into the period's own file, and
// then the carry-forward: each account's money and bonus documents before
// the end become one document each (43 money, 80 bonus) dated at the end,
// the older documents, refused requests and removed-subscriber marks go,
// the accounts marked for deletion that have no documents left are deleted
// and the zeroed ones without documents are active again. The card
// payments folded from the sixth day before the end's day on are kept in
// FoldedPayments, where the day and week limits go on counting them (the
// older ones there go): a closing gives no account a fresh day or week.
// The period's file
// is then the only record of the documents it replaced, so the documents go
// only after a backup that the server finished without an error, and only
// the documents the carry-forward summed: one snapshot, started before the
// backup, sees the same documents for every step.
//
// The closing is whole or not at all, also when the connection dies at any
// step: the period row is written without its file before the backup (so
// the backup holds the row) and is given the file in the carry-forward's
// own transaction. A row without a file is a closing that did not end: it
// is removed, on a new connection when the closing's own died, or at the
// next opening of the form (RemoveUnfinishedPeriods), and no reader takes
// it for a closed period. Main thread; messages through ShowMsgDlg.
#pragma once

#include "platform/DateTime.h"
#include "platform/IBClient.h"

#include <functional>
#include <string>

namespace backoffice {

inline const std::string kPeriodsTable = "TBPeriods";
// 1 January 2000, 00:00:00: the start of the first period.
TDateTime FirstPeriodStart();

struct TLastPeriod {
    int PerId = 0;    // 0: no period closed yet
    TDateTime End;    // the start of the open period
    std::string File; // its backup file
};
// The newest row of the periods table, read in the given active transaction.
TLastPeriod ReadLastPeriod(TIBTransaction& transaction, const std::string& table = kPeriodsTable);
// The same in a read-committed transaction of its own, committed.
TLastPeriod ReadLastPeriod(TIBDatabase& db, const std::string& table = kPeriodsTable);
// Removes the rows of closings that did not end (no file), committed, and
// logs each; how many.
int RemoveUnfinishedPeriods(TIBDatabase& db, const std::string& table = kPeriodsTable);

// The period's backup file: the database's folder, "Periods", "Per", the end
// as "ddmmyyyyhhmmss", ".gbk", with the server path's delimiter.
std::string PeriodFileName(const std::string& connect, TDateTime end);

// The moment without its fraction of a second.
TDateTime WholeSeconds(TDateTime moment);

class TPeriodClosing {
public:
    explicit TPeriodClosing(TIBDatabase& db, std::string table = kPeriodsTable);

    // Backs the database up into the file; true only when the server
    // finished the backup without an error.
    std::function<bool(const std::string& file)> Backup;

    // The closing as its OK button runs it: the period checked against the
    // server's clock, the operator's confirmation, the backup folder (a
    // local database), the period row, the backup, the carry-forward. True
    // when the period is closed ("Успешно приключен период." shown). A
    // refusal shows its message and changes nothing; a failed backup or
    // carry-forward removes the period row again, and an error of the
    // carry-forward is raised for the caller to show. A lost connection is
    // shown here, with what became of the period (OutcomeText).
    bool Close(int lastPerId, TDateTime start, TDateTime end, const std::string& file);

    // What a closing that went wrong left, found out on the closing's
    // connection or, when that is lost, on a new one of the same operator.
    enum class TOutcome { Closed, NotClosed, Unknown };
    TOutcome Settle(int perId);
    static std::string OutcomeText(TOutcome outcome);

    // The carry-forward alone (the deletions, the two documents per
    // account, the folded card payments kept, the account states), in the
    // given active transaction, which must be a snapshot that began before
    // the backup.
    static void CarryForward(TIBTransaction& transaction, TDateTime end);

private:
    static TOutcome SettleOn(TIBDatabase& db, const std::string& table, int perId);

    TIBDatabase& db_;
    std::string table_;
};

} // namespace backoffice

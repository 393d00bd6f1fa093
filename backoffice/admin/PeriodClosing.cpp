#include "backoffice/admin/PeriodClosing.h"

#include "backoffice/BackOffice.h"
#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"

#include <cmath>

namespace backoffice {

namespace {

// Money documents are the types 1 to 49; 43 and 80 (in the statements
// below) carry a period's money and bonus forward.
constexpr int kMinDocTypeMoney = 1;
constexpr int kMaxDocTypeMoney = 49;
// Account states the closing acts on.
constexpr int kMarkedForDeletion = 4;
constexpr int kZeroed = 3;
// The card payment, the one document the day and week limits count.
constexpr int kCardPayment = 1;
// The week of the limits begins on a Monday: no window from the end on
// begins before the sixth day before the end's day.
constexpr int kLimitDaysBack = 6;

// The carry-forward, in this order. The end is a bound moment throughout;
// "no documents" is NOT EXISTS, which gives what NOT IN gives while every
// document names its account and stays right for one that does not.
const char* const kCarryForward[] = {
    "DELETE FROM DeletedMembers WHERE EraseDate <= :EndPer",
    "DELETE FROM EventCard WHERE Data <= :EndPer",
    "INSERT INTO DocCard (TransID, DocType, AccID, Suma, Data) "
    "SELECT GEN_ID(tb_Doc_Id, 1), 43, D.AccID, SUM(D.Suma), CAST(:EndPer AS TIMESTAMP) "
    "FROM DocCard D "
    "WHERE (D.Data < :EndPer) AND (D.DocType BETWEEN :ParMinDocTypeMoney AND :ParMaxDocTypeMoney) "
    "GROUP BY D.AccID "
    "HAVING ((SUM(D.Suma) < -0.001) OR (SUM(D.Suma) > 0.001))",
    "INSERT INTO DocCard (TransID, DocType, AccID, Suma, Data) "
    "SELECT GEN_ID(tb_Doc_Id, 1), 80, D.AccID, SUM(D.Suma_Bonus), CAST(:EndPer AS TIMESTAMP) "
    "FROM DocCard_Bonus D "
    "WHERE (D.Data < :EndPer) "
    "GROUP BY D.AccID "
    "HAVING ((SUM(D.Suma_Bonus) < -0.001) OR (SUM(D.Suma_Bonus) > 0.001))",
    // The card payments folded here still count in the day and week
    // limits: those that a window from the end on can hold are kept.
    "DELETE FROM FoldedPayments WHERE Data < :KeepFrom",
    "INSERT INTO FoldedPayments (AccID, Data, Suma) "
    "SELECT D.AccID, D.Data, D.Suma FROM DocCard D "
    "WHERE (D.DocType = :ParCardPayment) AND (D.Data >= :KeepFrom) AND (D.Data < :EndPer)",
    "DELETE FROM DocCard WHERE Data < :EndPer",
    "DELETE FROM Accounts A WHERE A.Block = :ForDel "
    "AND NOT EXISTS (SELECT 1 FROM DocCard D WHERE D.AccID = A.AccID)",
    // The kept payments go with their account: a number given again starts
    // with no turnover.
    "DELETE FROM FoldedPayments F WHERE NOT EXISTS (SELECT 1 FROM Accounts A WHERE A.AccID = F.AccID)",
    "UPDATE Accounts A SET Block = 0, Oborot = 0, DiscOborot = 0, DiscGiven = 0, BonusToGive = 0 "
    "WHERE A.Block = :ForDel "
    "AND NOT EXISTS (SELECT 1 FROM DocCard D WHERE D.AccID = A.AccID)",
};

void SetIfPresent(TIBSQL& q, const char* name, auto set) {
    q.Prepare();
    for (std::size_t i = 0; i < q.ParamCount(); ++i)
        if (q.Params(i).Name() == name) set(q.Params(i));
}

} // namespace

TDateTime FirstPeriodStart() { return EncodeDate(2000, 1, 1); }

TDateTime WholeSeconds(TDateTime moment) {
    int h = 0, m = 0, s = 0, ms = 0;
    DecodeTime(moment, h, m, s, ms);
    const double day = std::floor(moment.Value);
    return TDateTime(day + (h * 3600.0 + m * 60.0 + s) / 86400.0);
}

TLastPeriod ReadLastPeriod(TIBTransaction& transaction, const std::string& table) {
    TIBSQL q(transaction);
    q.SetSQL("SELECT PerId, FromDateTime, ToDateTime, PerFile\nFROM " + table + "\nWHERE PerId = (SELECT MAX(PerId) FROM " +
             table + ");");
    q.ExecQuery();
    TLastPeriod last;
    last.End = FirstPeriodStart();
    if (!q.Eof()) {
        last.PerId = q.FieldByName("PerId").AsInteger();
        last.End = q.FieldByName("ToDateTime").AsDateTime();
        last.File = q.FieldByName("PerFile").AsString();
    }
    q.Close();
    return last;
}

TLastPeriod ReadLastPeriod(TIBDatabase& db, const std::string& table) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TLastPeriod last = ReadLastPeriod(tr, table);
    tr.Commit();
    return last;
}

std::string PeriodFileName(const std::string& connect, TDateTime end) {
    TIbProtocol protocol = pkLocal;
    char delimiter = '/';
    const std::string folder = DatabaseSubfolder(connect, "Periods", protocol, delimiter);
    return folder + delimiter + "Per" + FormatDateTime("ddmmyyyyhhnnss", end) + ".gbk";
}

TPeriodClosing::TPeriodClosing(TIBDatabase& db, std::string table) : db_(db), table_(std::move(table)) {}

void TPeriodClosing::CarryForward(TIBTransaction& transaction, TDateTime end) {
    const int states[] = {0, 0, 0, 0, 0, 0, 0, kMarkedForDeletion, 0, kZeroed};
    static_assert(std::size(states) == std::size(kCarryForward));
    const TDateTime keepFrom(std::floor(end.Value) - kLimitDaysBack);
    for (std::size_t step = 0; step < std::size(kCarryForward); ++step) {
        TIBSQL q(transaction);
        q.SetSQL(kCarryForward[step]);
        SetIfPresent(q, "ENDPER", [&](TIBValue& p) { p.SetDateTime(end); });
        SetIfPresent(q, "KEEPFROM", [&](TIBValue& p) { p.SetDateTime(keepFrom); });
        SetIfPresent(q, "PARCARDPAYMENT", [](TIBValue& p) { p.SetInteger(kCardPayment); });
        SetIfPresent(q, "PARMINDOCTYPEMONEY", [](TIBValue& p) { p.SetInteger(kMinDocTypeMoney); });
        SetIfPresent(q, "PARMAXDOCTYPEMONEY", [](TIBValue& p) { p.SetInteger(kMaxDocTypeMoney); });
        SetIfPresent(q, "FORDEL", [&](TIBValue& p) { p.SetInteger(states[step]); });
        q.ExecQuery();
    }
}

int RemoveUnfinishedPeriods(TIBDatabase& db, const std::string& table) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("SELECT PerId, ToDateTime FROM " + table + " WHERE PerFile IS NULL");
    q.ExecQuery();
    int removed = 0;
    for (; !q.Eof(); q.Next(), ++removed)
        WriteLog("Removed the row of a period closing that did not end: period " +
                 q.FieldByName("PerId").AsString() + " to " + DateTimeToStr(q.FieldByName("ToDateTime").AsDateTime()));
    q.Close();
    if (removed > 0) {
        q.SetSQL("DELETE FROM " + table + " WHERE PerFile IS NULL");
        q.ExecQuery();
    }
    tr.Commit();
    return removed;
}

TPeriodClosing::TOutcome TPeriodClosing::SettleOn(TIBDatabase& db, const std::string& table, int perId) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    // A row that has its file was committed with the carry-forward.
    q.SetSQL("SELECT PerFile FROM " + table + " WHERE PerID = :PerID");
    q.ParamByName("PerID").SetInteger(perId);
    q.ExecQuery();
    const bool closed = !q.Eof() && !q.FieldByName("PerFile").IsNull();
    q.Close();
    if (!closed) {
        q.SetSQL("DELETE\nFROM " + table + "\nWHERE PerID = :PerID AND PerFile IS NULL");
        q.ParamByName("PerID").SetInteger(perId);
        q.ExecQuery();
    }
    tr.Commit();
    return closed ? TOutcome::Closed : TOutcome::NotClosed;
}

TPeriodClosing::TOutcome TPeriodClosing::Settle(int perId) {
    try {
        if (!db_.Lost()) {
            try {
                return SettleOn(db_, table_, perId);
            } catch (const EIBError&) {
                if (!db_.Lost()) throw;
            }
        }
        // The closing's connection died with it: the undo needs a new one.
        TIBDatabase again;
        TakeConnectionSettings(again, db_, db_.DatabaseName);
        again.Open();
        const TOutcome outcome = SettleOn(again, table_, perId);
        again.Close();
        return outcome;
    } catch (const std::exception& e) {
        WriteLogException("RemovePeriodRow", e);
        WriteLog("Ne mozhah da si mahna neverniia red ot TBPeriods");
        return TOutcome::Unknown;
    }
}

std::string TPeriodClosing::OutcomeText(TOutcome outcome) {
    switch (outcome) {
    case TOutcome::Closed:
        return Ansi("Успешно приключен период.");
    case TOutcome::NotClosed:
        return Ansi("Периодът не е приключен; базата данни е без промяна.");
    case TOutcome::Unknown:
        break;
    }
    return Ansi("Не е известно дали периодът е приключен: вижте приключените периоди, преди да опитате отново. "
                "Незавършено приключване се премахва при следващото отваряне на формата.");
}

bool TPeriodClosing::Close(int lastPerId, TDateTime start, TDateTime end, const std::string& file) {
    const TDateTime now = GetServerTime(db_);
    // The server's clock is the first thing asked: a connection found lost
    // there is said before the operator is asked to confirm anything.
    if (db_.Lost()) {
        ShowMsgDlg(BackOfficeLostConnectionText(), mtError, MBB_OK);
        return false;
    }
    if (now < end || !(start < end)) {
        ShowMsgDlg(Ansi("Невалиден период!"), mtError, MBB_OK);
        return false;
    }
    if (!ConfirmDataLoss(Ansi("Потвърдете приключването на периода!"), mtWarning)) return false;
    const std::size_t slash = file.find_last_of("/\\");
    if (slash != std::string::npos && !MakeServerFolder(db_.DatabaseName, file.substr(0, slash))) return false;

    // The period row, committed without its file: the backup holds it.
    const int perId = lastPerId + 1;
    {
        TIBTransaction trEndPeriod(db_, kTpbReadCommitted);
        trEndPeriod.StartTransaction();
        TIBSQL q(trEndPeriod);
        q.SetSQL("INSERT INTO " + table_ +
                 " (PerID, FromDateTime, ToDateTime) VALUES (:PerID, :FromDateTime, :ToDateTime)");
        q.ParamByName("PerID").SetInteger(perId);
        q.ParamByName("FromDateTime").SetDateTime(start);
        q.ParamByName("ToDateTime").SetDateTime(end);
        q.ExecQuery();
        trEndPeriod.Commit();
    }

    // One snapshot from before the backup for the whole carry-forward: a
    // document committed while the backup runs is neither summed nor
    // deleted, it stays for the next period.
    TIBTransaction snapshot(db_, kTpbConcurrency);
    const auto rollBack = [&] {
        if (!snapshot.InTransaction() || db_.Lost()) return;
        try {
            snapshot.Rollback();
        } catch (const EIBError&) {
            // The connection is gone: the server undoes it.
        }
    };
    try {
        snapshot.StartTransaction();
        bool backedUp = false;
        try {
            backedUp = Backup && Backup(file);
        } catch (const std::exception& e) {
            WriteLogException("PeriodBackup", e);
        }
        if (!backedUp) {
            rollBack();
            ShowMsgDlg(Ansi("Грешка при архивиране!"), mtError, MBB_OK);
            Settle(perId);
            return false;
        }
        CarryForward(snapshot, end);
        // The row gets its file with the carry-forward, or not at all. A
        // closing that found its row gone (removed as unfinished by another
        // program's opening of the form) is undone whole.
        TIBSQL finish(snapshot);
        finish.SetSQL("UPDATE " + table_ + " SET PerFile = :PerFile WHERE PerID = :PerID AND PerFile IS NULL");
        finish.ParamByName("PerFile").SetString(file);
        finish.ParamByName("PerID").SetInteger(perId);
        finish.ExecQuery();
        if (finish.RowsAffected() != 1) throw std::runtime_error("the period's row is gone: the closing is undone");
        snapshot.Commit();
    } catch (const std::exception& e) {
        rollBack();
        const TOutcome outcome = Settle(perId);
        if (outcome == TOutcome::Closed) {
            // Only the commit's answer was lost.
            WriteLogException("TPeriodClosing.Close", e);
            ShowMsgDlg(OutcomeText(outcome), mtInformation, MBB_OK);
            return true;
        }
        if (!db_.Lost()) throw;
        WriteLogException("TPeriodClosing.Close", e);
        ShowMsgDlg(ErrorTextForOperator(e) + "\r\n" + OutcomeText(outcome), mtError, MBB_OK);
        return false;
    }
    ShowMsgDlg(OutcomeText(TOutcome::Closed), mtInformation, MBB_OK);
    return true;
}

} // namespace backoffice

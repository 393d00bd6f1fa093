// The period closing against the real server, on a database and a backup
// folder of the test's own.
#include "backoffice/admin/PeriodClosing.h"

#include "backoffice/BoDBDefs.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "platform/IBServices.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace bo = backoffice;

namespace {

// A moment as the statements below write it.
std::string Sql(TDateTime t) { return "'" + FormatDateTime("yyyy-mm-dd hh:nn:ss", t) + "'"; }
TDateTime Minutes(TDateTime t, int minutes) { return TDateTime(t.Value + minutes / 1440.0); }

// Per account: the money documents' sum, the bonus view's sum, and the
// closing balance (the reports' rule) at three moments after the end.
struct TTotals {
    std::string Money, Bonus, AtEnd, At1, At20;
    bool operator==(const TTotals&) const = default;
    friend void PrintTo(const TTotals& t, std::ostream* os) {
        *os << t.Money << " / " << t.Bonus << " / " << t.AtEnd << " " << t.At1 << " " << t.At20;
    }
};

class PeriodClosing : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle("backoffice 3.0.0.7");
        ProgramLog().SetModulePath(dir.File("backoffice"));
        OpenLog();
        // The scripts make the folder for the server; here the test does.
        std::filesystem::create_directory(dir.File("Periods"));
        chmod(dir.File("Periods").c_str(), 0777);
        database.Connect(db);
        end = bo::WholeSeconds(Minutes(Now(), -60));
    }
    void TearDown() override { CloseLog(); }

    void Exec(const std::string& sql) { ExecuteCommitted(db, sql); }
    void Doc(std::int64_t acc, int type, const std::string& suma, TDateTime at, const std::string& extra = "",
             const std::string& extraValues = "") {
        Exec("INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, CardID, EcrID, Suma, Data" + extra +
             ") VALUES (GEN_ID(tb_Doc_Id, 1), " + std::to_string(type) + ", " + std::to_string(acc) + ", 0, 7, 3, " +
             suma + ", " + Sql(at) + extraValues + ")");
    }
    void Account(std::int64_t acc, int block) {
        Exec("INSERT INTO Accounts (AccID, AccType, Saldo, Block, Oborot, DiscOborot, DiscGiven, BonusToGive) VALUES (" +
             std::to_string(acc) + ", 1, 500, " + std::to_string(block) + ", 11, 12, 13, 14)");
        Exec("INSERT INTO Members (AccID, AccMemID, Name) VALUES (" + std::to_string(acc) + ", 0, 'Holder')");
    }

    // The telling set: each account one case of the closing.
    void Fill() {
        Exec("INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
        const TDateTime before = Minutes(end, -600), after = Minutes(end, 10);
        Account(1, 0); // active: money and bonus before, at and after the end
        Doc(1, 35, "-100", before);
        Doc(1, 1, "30.25", Minutes(before, 5));
        Doc(1, 70, "5", Minutes(before, 6));
        Doc(1, 1, "10", end);
        Doc(1, 1, "5", after);
        Account(2, 4); // marked for deletion, nothing left: deleted
        Doc(2, 35, "-20", before);
        Doc(2, 1, "20", Minutes(before, 1));
        Account(3, 4); // marked for deletion with money left: kept
        Doc(3, 35, "-50", before);
        Doc(3, 1, "10", Minutes(before, 1));
        Account(4, 3); // zeroed, no documents after: active again, counters cleared
        Doc(4, 35, "-30", before);
        Doc(4, 41, "30", Minutes(before, 1));
        Account(5, 3); // zeroed with a document after the end: stays as it is
        Doc(5, 35, "-30", before);
        Doc(5, 41, "30", Minutes(before, 1));
        Doc(5, 70, "2", after);
        Account(6, 0); // bonus only, bonus spent as discount included
        Doc(6, 70, "8", before);
        Doc(6, 71, "-3", Minutes(before, 1));
        Doc(6, 52, "40", Minutes(before, 2), ", Discount", ", 5"); // 2.00 of bonus spent
        for (TDateTime at : {before, end, after}) {
            Exec("INSERT INTO EventCard (TransID, AccID, Suma, DocType, ErrCode, Data) VALUES (GEN_ID(tb_Doc_Id, 1), 1, "
                 "1, 1, 12, " + Sql(at) + ")");
            Exec("INSERT INTO DeletedMembers (PersonID, AccID, AccMemID, Name, EraseDate) VALUES (9900, 99, 0, 'x', " +
                 Sql(at) + ")");
        }
    }

    std::string Scalar(const std::string& sql) {
        TIBTransaction t(db, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        q.SetSQL(sql);
        q.ExecQuery();
        std::string v = q.Eof() || q.Fields(0).IsNull() ? "-" : q.Fields(0).AsString();
        t.Commit();
        return v;
    }

    std::map<std::int64_t, TTotals> Totals() {
        std::map<std::int64_t, TTotals> out;
        for (std::int64_t acc = 1; acc <= 6; ++acc) {
            const std::string a = std::to_string(acc);
            auto balanceAt = [&](TDateTime m) {
                return Scalar("SELECT A.Saldo + COALESCE((SELECT SUM(D.Suma) FROM DocCard D WHERE D.AccID = A.AccID "
                              "AND D.DocType < 50 AND D.Data > " + Sql(m) + "), 0) FROM Accounts A WHERE A.AccID = " + a);
            };
            out[acc] = {Scalar("SELECT COALESCE(SUM(Suma), 0) FROM DocCard WHERE DocType BETWEEN 1 AND 49 AND AccID = " + a),
                        Scalar("SELECT COALESCE(SUM(Suma_Bonus), 0) FROM DocCard_Bonus WHERE AccID = " + a),
                        balanceAt(end),
                        balanceAt(Minutes(end, 1)), balanceAt(Minutes(end, 20))};
        }
        return out;
    }

    // The real backup into the file, as the server writes it.
    bool ServerBackup(const std::string& file, const std::function<void()>& onFirstLine = nullptr) {
        TIBBackupService svc;
        svc.DatabaseName = bo::SetupService(svc, db);
        svc.BackupFile = file;
        svc.Options = TIBBackupService::boIgnoreLimbo | TIBBackupService::boNonTransportable;
        bool first = true;
        try {
            svc.Execute([&](const std::string&) {
                if (first && onFirstLine) onFirstLine();
                first = false;
            });
            return true;
        } catch (const EIBError&) {
            return false;
        }
    }

    bool Close(bo::TPeriodClosing& closing, TDateTime start, TDateTime to, const std::string& file) {
        boxes.QueueAnswer(IDYES);
        return closing.Close(bo::ReadLastPeriod(db).PerId, start, to, file);
    }

    std::string Texts() {
        std::string out;
        for (const auto& b : boxes.Boxes) out += b.Text + "|";
        return out;
    }

    TServerTempDir dir;
    TTestDatabase database{dir.File("MEROVO.FDB")};
    TIBDatabase db;
    TRecordingMessageBoxSink boxes;
    TDateTime end;
};

TEST_F(PeriodClosing, EveryAccountKeepsItsSumsAndTheBalanceRuleAcrossTheClosing) {
    Fill();
    const auto before = Totals();
    const std::string file = bo::PeriodFileName(db.DatabaseName, end);
    EXPECT_EQ(file, dir.File("Periods/Per" + FormatDateTime("ddmmyyyyhhnnss", end) + ".gbk"));

    bo::TPeriodClosing closing(db);
    closing.Backup = [&](const std::string& f) { return ServerBackup(f); };
    ASSERT_TRUE(Close(closing, bo::FirstPeriodStart(), end, file)) << Texts();
    EXPECT_EQ(Texts(), "Потвърдете приключването на периода!|Успешно приключен период.|");
    EXPECT_TRUE(std::filesystem::file_size(file) > 0);

    const auto after = Totals();
    for (std::int64_t acc : {1, 3, 4, 5, 6}) EXPECT_EQ(after.at(acc), before.at(acc)) << acc;

    // The carried documents: at the end, of no subscriber, card or ECR.
    EXPECT_EQ(Scalar("SELECT LIST(AccID || ':' || DocType || ':' || Suma, ' ') FROM (SELECT AccID, DocType, Suma "
                     "FROM DocCard WHERE DocType IN (43, 80) AND Data = " + Sql(end) +
                     " AND AccMemID IS NULL AND CardID IS NULL AND EcrID IS NULL ORDER BY AccID, DocType)"),
              "1:43:-69.75 1:80:5.00 3:43:-40.00 6:80:3.00");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DocCard WHERE Data < " + Sql(end)), "0");
    // The document at the end stays and is not carried; the one after stays.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DocCard WHERE AccID = 1 AND DocType = 1 AND Data >= " + Sql(end)), "2");
    // Refusals and removal marks up to the end go, later ones stay.
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM EventCard"), "1");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DeletedMembers WHERE EraseDate <= " + Sql(end)), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DeletedMembers WHERE AccID = 99"), "1");
    // Account states.
    EXPECT_EQ(Scalar("SELECT LIST(AccID || ':' || Block || ':' || Oborot || ':' || BonusToGive, ' ') FROM "
                     "(SELECT * FROM Accounts ORDER BY AccID)"),
              "1:0:11.00:14.00 3:4:11.00:14.00 4:0:0.00:0.00 5:3:11.00:14.00 6:0:11.00:14.00");
    // The deleted account's holder is gone with it (and marked as removed, after the end).
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Members WHERE AccID = 2"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DeletedMembers WHERE AccID = 2 AND EraseDate > " + Sql(end)), "1");
    EXPECT_EQ(Scalar("SELECT PerId || ' ' || PerFile FROM TBPeriods"), "1 " + file);
}

TEST_F(PeriodClosing, PeriodsFollowEachOtherAndAnEndThatIsNoLaterOrInTheFutureIsRefused) {
    Exec("INSERT INTO AccTypes (TypeID, AccName) VALUES (1, 'T')");
    bo::TPeriodClosing closing(db);
    int backups = 0;
    closing.Backup = [&](const std::string& f) { return ++backups, ServerBackup(f); };
    bo::TLastPeriod last = bo::ReadLastPeriod(db);
    EXPECT_EQ(last.PerId, 0);
    EXPECT_EQ(last.End, EncodeDate(2000, 1, 1));

    const TDateTime first = bo::WholeSeconds(Minutes(end, -30));
    ASSERT_TRUE(Close(closing, last.End, first, bo::PeriodFileName(db.DatabaseName, first))) << Texts();
    last = bo::ReadLastPeriod(db);
    EXPECT_EQ(last.PerId, 1);
    EXPECT_EQ(last.End, first);

    struct TCase {
        const char* Name;
        TDateTime Start, End;
    } refused[] = {
        {"end equal to the start", first, first},
        {"end before the start", first, Minutes(first, -1)},
        {"end after the server's time", first, Minutes(Now(), 60)},
    };
    for (const TCase& c : refused) {
        boxes.Boxes.clear();
        EXPECT_FALSE(closing.Close(1, c.Start, c.End, dir.File("Periods/x.gbk"))) << c.Name;
        EXPECT_EQ(Texts(), "Невалиден период!|") << c.Name;
    }
    boxes.Boxes.clear();
    boxes.QueueAnswer(IDNO);
    EXPECT_FALSE(closing.Close(1, first, end, dir.File("Periods/x.gbk")));
    EXPECT_EQ(backups, 1);

    ASSERT_TRUE(Close(closing, first, end, bo::PeriodFileName(db.DatabaseName, end)));
    EXPECT_EQ(Scalar("SELECT LIST(PerId || '@' || FromDateTime, ' ') FROM (SELECT * FROM TBPeriods ORDER BY PerId)"),
              "1@" + FormatDateTime("yyyy-mm-dd hh:nn:ss", EncodeDate(2000, 1, 1)) + ".0000 2@" +
                  FormatDateTime("yyyy-mm-dd hh:nn:ss", first) + ".0000");
}

TEST_F(PeriodClosing, ABackupThatFailsAfterItsStartChangesNothingAndTheRowGoes) {
    Fill();
    const auto before = Totals();
    const std::string documents = Scalar("SELECT COUNT(*) FROM DocCard");
    bo::TPeriodClosing closing(db);
    closing.Backup = [&](const std::string& f) { return ServerBackup(f); };
    EXPECT_FALSE(Close(closing, bo::FirstPeriodStart(), end, "/dev/full"));
    EXPECT_EQ(Texts(), "Потвърдете приключването на периода!|Грешка при архивиране!|");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBPeriods"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DocCard"), documents);
    EXPECT_EQ(Totals(), before);

    // The folder of a local file that cannot be made: nothing written.
    WriteFileBytes(dir.File("blocked"), "a file where the folder should be");
    boxes.Boxes.clear();
    EXPECT_FALSE(Close(closing, bo::FirstPeriodStart(), end, dir.File("blocked/Periods/Per.gbk")));
    EXPECT_EQ(Texts(), "Потвърдете приключването на периода!|Неуспешно създаване на архивна директория!\r\n" +
                           dir.File("blocked/Periods") + "|");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBPeriods"), "0");
}

TEST_F(PeriodClosing, ALockedAccountUndoesTheWholeCarryForward) {
    Fill();
    const std::string documents = Scalar("SELECT COUNT(*) FROM DocCard");
    const std::string events = Scalar("SELECT COUNT(*) FROM EventCard");
    // Another program holds the zeroed account 4, which the closing resets.
    TIBDatabase other;
    database.Connect(other);
    TIBTransaction lock(other, kTpbReadCommitted);
    lock.StartTransaction();
    other.ExecuteImmediate(lock, "UPDATE Accounts SET Holds = 1 WHERE AccID = 4");

    bo::TPeriodClosing closing(db);
    closing.Backup = [&](const std::string& f) { return ServerBackup(f); };
    try {
        Close(closing, bo::FirstPeriodStart(), end, bo::PeriodFileName(db.DatabaseName, end));
        ADD_FAILURE() << "the closing went through a locked account";
    } catch (const EIBError& e) {
        EXPECT_TRUE(e.HasAnyCode({isc_code_lock_conflict, isc_code_update_conflict, isc_code_deadlock})) << e.what();
    }
    lock.Rollback();
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBPeriods"), "0");
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DocCard"), documents);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM EventCard"), events);
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM Accounts"), "6");
}

// A card payment of the card service: inserted before the end in a
// transaction that stays open until the register confirms, committed while
// the closing works (before its backup or while the server writes it).
TEST_F(PeriodClosing, APaymentCommittedDuringTheClosingIsNeitherLostNorCountedTwice) {
    for (bool whileBackingUp : {false, true}) {
        SCOPED_TRACE(whileBackingUp ? "committed while the server writes the backup" : "committed before the backup");
        TTestDatabase fresh(dir.File(whileBackingUp ? "B.FDB" : "A.FDB"));
        db.Close();
        fresh.Connect(db);
        Fill();
        const auto before = Totals();

        TIBDatabase card;
        fresh.Connect(card);
        TIBTransaction payment(card, kTpbReadCommittedNoRecVersion);
        payment.StartTransaction();
        card.ExecuteImmediate(payment, "UPDATE Accounts SET Saldo = Saldo - 7 WHERE AccID = 1");
        card.ExecuteImmediate(payment, "INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, Suma, Data) VALUES "
                                       "(GEN_ID(tb_Doc_Id, 1), 1, 1, 0, 7, " + Sql(Minutes(end, -1)) + ")");

        const std::string file = dir.File(whileBackingUp ? "B.gbk" : "A.gbk");
        bo::TPeriodClosing closing(db);
        closing.Backup = [&](const std::string& f) {
            if (!whileBackingUp) payment.Commit();
            return ServerBackup(f, [&] {
                if (whileBackingUp) payment.Commit();
            });
        };
        boxes.Boxes.clear();
        ASSERT_TRUE(Close(closing, bo::FirstPeriodStart(), end, file)) << Texts();
        const auto after = Totals();
        EXPECT_EQ(before.at(1).Money, "-54.75");
        EXPECT_EQ(after.at(1).Money, "-47.75"); // the payment's 7 counted once
        for (std::int64_t acc : {3, 4, 5, 6}) EXPECT_EQ(after.at(acc), before.at(acc)) << acc;
        // Not carried, so not deleted: it is still here, and counts once.
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DocCard WHERE AccID = 1 AND Suma = 7"), "1");
        EXPECT_EQ(Scalar("SELECT Suma FROM DocCard WHERE AccID = 1 AND DocType = 43"), "-69.75");
        db.Close();
        card.Close();
    }
}

// The closing's connection dies at a step: what it did is undone on a new
// connection, whole, and the owner is told that the period is not closed.
TEST_F(PeriodClosing, AClosingWhoseConnectionDiesIsUndoneWholeAndSaysSo) {
    struct TCase {
        const char* Name;
        bool BackupGoesThrough;
        const char* Said;
    } cases[] = {
        {"while the server writes the backup, which fails", false, "Грешка при архивиране!"},
        {"after the backup, before the carry-forward", true, "Периодът не е приключен; базата данни е без промяна."},
    };
    int n = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestDatabase fresh(dir.File("D" + std::to_string(++n) + ".FDB"));
        db.Close();
        fresh.Connect(db);
        Fill();
        const auto before = Totals();
        const std::string documents = Scalar("SELECT COUNT(*) FROM DocCard");

        bo::TPeriodClosing closing(db);
        closing.Backup = [&](const std::string& f) {
            const bool done = c.BackupGoesThrough && ServerBackup(f);
            CutAttachment(db);
            return done;
        };
        boxes.Boxes.clear();
        EXPECT_FALSE(Close(closing, bo::FirstPeriodStart(), end, dir.File("D" + std::to_string(n) + ".gbk")));
        ASSERT_EQ(boxes.Boxes.size(), 2u) << Texts();
        EXPECT_NE(boxes.Boxes[1].Text.find(c.Said), std::string::npos) << Texts();

        db.Close();
        fresh.Connect(db);
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM TBPeriods"), "0");
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM DocCard"), documents);
        EXPECT_EQ(Totals(), before);
        // The next closing starts where this one would have.
        EXPECT_EQ(bo::ReadLastPeriod(db).PerId, 0);
        db.Close();
    }
}

} // namespace

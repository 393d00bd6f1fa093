// What the money operations' tests share: the test program's database with
// one small set of accounts (see Fill), a second connection that plays the
// card service and other operators, balances and new documents read back on
// a connection of their own, every message box recorded and every receipt
// caught on its way to the preview.
//
// The database drops the accounts' foreign key to their type once, as a
// database made outside the programs may lack it, so that an account can
// name a type that is gone. A payment "during" a run comes from a trigger
// that pays once, in an autonomous transaction, when the run writes the
// document of the account named in PayDuringRun.
#pragma once

#include "backoffice/reports/ReportPreview.h"
#include "platform/CodePage.h"
#include "tests/support/RecordingMessageBoxSink.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/WhenModal.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TReceiptSink : public reports::TReportPreviewSink {
public:
    TReceiptSink() { reports::SetReportPreviewSink(this); }
    ~TReceiptSink() override { reports::SetReportPreviewSink(nullptr); }
    void Show(reports::TReportDoc doc, QWidget*) override {
        if (FailWith) throw EIBError(FailWith);
        Titles.push_back(doc.Title.toStdString());
        Last = std::move(doc);
    }
    std::vector<std::string> Titles;
    reports::TReportDoc Last;
    const char* FailWith = nullptr; // the preview fails with this message
};

// The recording sink that also lets the test act while a box is shown (as
// another operator does while the question waits for an answer).
class TActingBoxSink : public TRecordingMessageBoxSink {
public:
    int Show(const TMessageBoxRequest& request) override {
        if (WhileShown) WhileShown(request);
        return TRecordingMessageBoxSink::Show(request);
    }
    std::function<void(const TMessageBoxRequest&)> WhileShown;
};

class OperationsTest : public ::testing::Test {
public:
    struct TAccount {
        std::int64_t AccID;
        int Type, Block;
        const char* Saldo;
        const char* Bonus;
        const char* AccSTicket; // nullptr: NULL
        const char* AddSTicket; // nullptr: NULL
        bool Holder;            // with its holder (AccMemID 0) and a second subscriber
    };

    // Types 1 (coupon 50.00), 2 (coupon 0) and 3 (no coupon); type 9 is gone.
    static constexpr TAccount kAccounts[] = {
        {101, 1, 0, "12.00", "3.50", "20.00", "Y", true},
        {102, 1, 3, "7.00", "1.00", "20.00", "N", true}, // zeroed
        {103, 1, 4, "5.00", "0", "15.00", "N", true},    // marked for deletion
        {201, 2, 0, "10.00", "0", "20.00", "N", true},
        {301, 3, 0, "8.00", "2.00", nullptr, "Y", true}, // a kind without a coupon
        {901, 9, 0, "4.00", "1.00", "5.00", "Y", true},  // its type is gone
        {401, 1, 0, "0", "0", nullptr, nullptr, false},  // no subscribers
    };

    static void SetUpTestSuite() {
        static bool ready = false;
        if (ready) return;
        ready = true;
        TIBDatabase db;
        SharedTestDatabase().Connect(db);
        ExecuteCommitted(db, "ALTER TABLE Accounts DROP CONSTRAINT Accounts_Type");
        ExecuteCommitted(
            db, "CREATE TABLE PayDuringRun (AccID BIGINT, Amount NUMERIC(15,2), DocType INTEGER)");
        ExecuteCommitted(
            db,
            "CREATE TRIGGER PayDuringRun FOR DocCard ACTIVE AFTER INSERT POSITION 20 AS "
            "DECLARE A NUMERIC(15,2); BEGIN "
            "IF (NEW.Suma >= 0 AND EXISTS (SELECT 1 FROM PayDuringRun P WHERE P.AccID = NEW.AccID "
            "AND P.DocType = NEW.DocType)) THEN "
            "IN AUTONOMOUS TRANSACTION DO BEGIN "
            "SELECT Amount FROM PayDuringRun WHERE AccID = NEW.AccID INTO :A; "
            "DELETE FROM PayDuringRun WHERE AccID = NEW.AccID; "
            "IF (ROW_COUNT > 0) THEN BEGIN "
            "UPDATE Accounts SET Saldo = Saldo - :A WHERE AccID = NEW.AccID; "
            "INSERT INTO DocCard (TransID, DocType, AccID, Suma) "
            "VALUES (Gen_ID(tb_Doc_Id, 1), 1, NEW.AccID, :A); END END END");
    }

    void SetUp() override {
        SharedTestDatabase().Connect(db);
        SharedTestDatabase().Connect(reader_);
        SharedTestDatabase().Connect(other);
        Refill();
    }

    // The fixture's rows afresh, and the start of what the test looks at.
    void Refill() {
        for (const char* table : {"PayDuringRun", "Cards", "DocCard", "Members", "DeletedMembers",
                                  "Accounts", "AccTypes"})
            Exec(std::string("DELETE FROM ") + table);
        Fill();
        firstDoc_ = std::stoll(Value("SELECT COALESCE(MAX(TransID), 0) FROM DocCard")) + 1;
        before_ = Balances();
        boxes.Boxes.clear();
        receipts.Titles.clear();
    }

    // The accounts whose balance, bonus or state differ from the start ("" for one that is gone).
    std::map<std::int64_t, std::string> Changed() {
        std::map<std::int64_t, std::string> now = Balances(), changed;
        for (const auto& [accId, was] : before_) {
            auto it = now.find(accId);
            if (it == now.end())
                changed[accId] = "";
            else if (it->second != was)
                changed[accId] = it->second;
        }
        return changed;
    }

    void Fill() {
        Exec("INSERT INTO AccTypes (TypeID, AccName, STicket) VALUES (1, 'Служители', 50)");
        Exec("INSERT INTO AccTypes (TypeID, AccName, STicket) VALUES (2, 'Гости', 0)");
        Exec("INSERT INTO AccTypes (TypeID, AccName, STicket) VALUES (3, 'Без купон', NULL)");
        for (const TAccount& a : kAccounts) {
            auto text = [](const char* v) {
                return v ? std::string("'") + v + "'" : std::string("NULL");
            };
            Exec("INSERT INTO Accounts (AccID, AccType, Block, Saldo, BonusToGive, AccSTicket, "
                 "AddSTicket) "
                 "VALUES (" +
                 std::to_string(a.AccID) + ", " + std::to_string(a.Type) + ", " +
                 std::to_string(a.Block) + ", " + a.Saldo + ", " + a.Bonus + ", " +
                 (a.AccSTicket ? a.AccSTicket : "NULL") + ", " + text(a.AddSTicket) + ")");
            if (!a.Holder) continue;
            Exec("INSERT INTO Members (AccID, AccMemID, Name) VALUES (" + std::to_string(a.AccID) +
                 ", 0, 'Титуляр " + std::to_string(a.AccID) + "')");
            Exec("INSERT INTO Members (AccID, AccMemID, Name) VALUES (" + std::to_string(a.AccID) +
                 ", 5, 'Абонат " + std::to_string(a.AccID) + "')");
        }
    }

    // Runs one statement (UTF-8 text) and commits it.
    void Exec(const std::string& utf8Sql) { ExecuteCommitted(db, Ansi(utf8Sql)); }

    // The first column of every row as committed (UTF-8); "<null>" for NULL.
    std::vector<std::string> Column(const std::string& utf8Sql) {
        return CommittedColumn(reader_, Ansi(utf8Sql));
    }
    std::string Value(const std::string& utf8Sql) {
        std::vector<std::string> all = Column(utf8Sql);
        return all.empty() ? "<none>" : all.front();
    }

    // Every account's balance, bonus and state as committed: AccID → "Saldo/Bonus/Block".
    std::map<std::int64_t, std::string> Balances() {
        std::map<std::int64_t, std::string> all;
        for (const std::string& row :
             Column("SELECT AccID || ' ' || Saldo || '/' || BonusToGive || '/' || Block "
                    "FROM Accounts ORDER BY AccID")) {
            const std::size_t blank = row.find(' ');
            all[std::stoll(row.substr(0, blank))] = row.substr(blank + 1);
        }
        return all;
    }

    // The documents written since the test began: "DocType:AccID:AccMemID:Suma", in order.
    std::vector<std::string> NewDocs() {
        return Column(
            "SELECT DocType || ':' || AccID || ':' || COALESCE(AccMemID, '-') || ':' || Suma "
            "FROM DocCard WHERE TransID >= " +
            std::to_string(firstDoc_) + " ORDER BY TransID");
    }
    // The sum of the new documents' Suma of one account and one range of types.
    long long NewSumCents(std::int64_t accId, int fromType, int toType) {
        return std::stoll(Value(
            "SELECT CAST(COALESCE(SUM(Suma), 0) * 100 AS BIGINT) FROM DocCard WHERE TransID >= " +
            std::to_string(firstDoc_) + " AND AccID = " + std::to_string(accId) +
            " AND DocType BETWEEN " + std::to_string(fromType) + " AND " + std::to_string(toType)));
    }
    long long SaldoCents(std::int64_t accId) {
        return std::stoll(Value("SELECT CAST(Saldo * 100 AS BIGINT) FROM Accounts WHERE AccID = " +
                                std::to_string(accId)));
    }
    long long BonusCents(std::int64_t accId) {
        return std::stoll(
            Value("SELECT CAST(BonusToGive * 100 AS BIGINT) FROM Accounts WHERE AccID = " +
                  std::to_string(accId)));
    }
    static long long Cents(const char* amount) { return std::llround(std::stod(amount) * 100); }
    static const TAccount& Fixture(std::int64_t accId) {
        for (const TAccount& a : kAccounts)
            if (a.AccID == accId) return a;
        throw std::out_of_range("no such account in the fixture");
    }

    // Every account: the change of its balance is minus the sum of its new
    // money documents, the change of its bonus the sum of its new bonus documents.
    void ExpectDocumentsMatchBalances() {
        for (const TAccount& a : kAccounts) {
            EXPECT_EQ(SaldoCents(a.AccID) - Cents(a.Saldo), -NewSumCents(a.AccID, 1, 49))
                << "account " << a.AccID;
            EXPECT_EQ(BonusCents(a.AccID) - Cents(a.Bonus), NewSumCents(a.AccID, 70, 89))
                << "account " << a.AccID;
        }
    }

    // The texts of the boxes shown so far (UTF-8).
    std::vector<std::string> Texts() const { return boxes.Texts(); }
    int TimesShown(const std::string& text) const {
        int n = 0;
        for (const TMessageBoxRequest& r : boxes.Boxes)
            n += r.Text == text ? 1 : 0;
        return n;
    }

    // Another operation holds the account's row until the transaction ends.
    void LockElsewhere(TIBTransaction& trn, std::int64_t accId) {
        trn.StartTransaction();
        TIBSQL q(trn);
        q.SetSQL("UPDATE Accounts SET LastAcs = CURRENT_TIMESTAMP WHERE AccID = " +
                 std::to_string(accId));
        q.ExecQuery();
    }

    // The card service's payment: a nowait update of the balance and its
    // document, committed; false (with the reason) when the row is held.
    ::testing::AssertionResult PayNowait(std::int64_t accId, const char* amount) {
        TIBTransaction trn(other, kTpbReadCommittedNoRecVersion);
        trn.StartTransaction();
        try {
            ExecuteIn(trn, std::string("UPDATE Accounts SET Saldo = Saldo - ") + amount +
                               " WHERE AccID = " + std::to_string(accId));
            ExecuteIn(trn, std::string("INSERT INTO DocCard (TransID, DocType, AccID, Suma) VALUES "
                                       "(Gen_ID(tb_Doc_Id, 1), 1, ") +
                               std::to_string(accId) + ", " + amount + ")");
            trn.Commit();
            return ::testing::AssertionSuccess();
        } catch (const EIBError& e) {
            trn.Rollback();
            return ::testing::AssertionFailure() << e.what();
        }
    }
    static void ExecuteIn(TIBTransaction& trn, const std::string& sql) {
        TIBSQL q(trn);
        q.SetSQL(sql);
        q.ExecQuery();
    }

    TActingBoxSink boxes;
    TReceiptSink receipts;
    TIBDatabase db;
    TIBDatabase other; // the card service, another operator

private:
    TIBDatabase reader_;
    std::int64_t firstDoc_ = 0;
    std::map<std::int64_t, std::string> before_;
};

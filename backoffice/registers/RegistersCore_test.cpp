// The registers' work without their windows, on the real server: the
// accounts list's filters, sorts and returns, the new account's validation
// and save, and the card ties with their savepoints.
#include "backoffice/registers/AccountsList.h"
#include "backoffice/registers/CardTie.h"
#include "backoffice/registers/NewAccount.h"

#include "backoffice/JpegPhoto.h"
#include "backoffice/registers/RegistersFixture.h"

#include <QImage>

namespace {

using namespace backoffice;

// --- The accounts list ---------------------------------------------------------------

class AccountsListTest : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(1, "Служители");
        Type(2, "Гости");
        Account(10, 1, 0);
        Member(10, 0, "Петров");
        Account(20, 2, 3);
        Member(20, 0, "Атанасов");
        Account(30, 1, 4);
        Member(30, 0, "Петров");
        Account(40, 2, 999);
        Account(50, 1, 0); // no holder
        trn.StartTransaction();
    }

    std::vector<std::int64_t> Ids() {
        std::vector<std::int64_t> ids;
        for (int r = 0; r < list.DataSet.RecordCount(); ++r)
            ids.push_back(list.DataSet.FieldByName("AccID").ValueAt(r).AsInt64());
        return ids;
    }

    TIBTransaction trn{db, kTpbReadCommitted};
    TAccountsList list{trn};
};

TEST_F(AccountsListTest, EachFilterShowsItsStatesAndAllShowsEveryAccount) {
    struct Case {
        int filter;
        std::vector<std::int64_t> ids;
    } cases[] = {{kBlockActive, {10, 50}},
                 {kBlockZeroed, {20}},
                 {kBlockDeleted, {30}},
                 {kBlockAll, {10, 20, 30, 40, 50}}};
    for (const Case& c : cases) {
        list.Filter = c.filter;
        list.Reload();
        EXPECT_EQ(Ids(), c.ids) << c.filter;
    }
    EXPECT_EQ(list.DataSet.FieldByName("Saldo").DisplayText(), "0.00");
}

TEST_F(AccountsListTest, EveryTitleSortsAndTheHolderSortsByNameThenNumber) {
    list.Reload();
    ASSERT_TRUE(list.GoTo(30));
    struct Case {
        const char* field;
        std::vector<std::int64_t> ids;
    } cases[] = {
        {"AccID", {10, 20, 30, 40, 50}},
        {"AccName", {20, 40, 10, 30, 50}},
        {"Block", {10, 50, 20, 30, 40}},
        {"Name", {40, 50, 20, 10, 30}}, // no holder first, as the server orders NULL
        {"Komentar", {10, 20, 30, 40, 50}},
    };
    for (const Case& c : cases) {
        list.SortField = c.field;
        EXPECT_NO_THROW(list.Reload()) << c.field;
        EXPECT_EQ(Ids(), c.ids) << c.field;
        EXPECT_EQ(list.CurrentAccID(), 30) << c.field; // back on the same account
    }
}

TEST_F(AccountsListTest, AReloadGoesToTheGivenAccountOrStaysOnTheCurrentOne) {
    list.Reload();
    EXPECT_EQ(list.CurrentAccID(), 10);
    list.GoTo(40);
    Exec("INSERT INTO Accounts (AccID, AccType) VALUES (5, 1)");
    list.Reload();
    EXPECT_EQ(list.CurrentAccID(), 40);
    list.Reload(5);
    EXPECT_EQ(list.CurrentAccID(), 5);
    EXPECT_EQ(Ids().front(), 5);
    list.Filter = kBlockZeroed;
    list.Reload(10); // not in the list: the first row
    EXPECT_EQ(list.CurrentAccID(), 20);
}

// --- A new account -------------------------------------------------------------------

class NewAccountTest : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(3, "Служители", "Saldo=25.50, Overdraft=10, Holds=2, LimTr=5, LA=1");
        trn.StartTransaction();
    }

    TNewAccount Valid() {
        TNewAccount a;
        a.AccID = "57";
        a.AccType = 3;
        a.ExpDate = "31.12.30";
        a.LA = "1";
        a.Overdraft = "10.00";
        a.Holds = "2.00";
        a.Saldo = "25.50";
        a.LimTr = "5.00";
        a.Name = Ansi("Иван Петров");
        a.PassNo = "123";
        a.NaData = "01.02.25";
        return a;
    }

    // Accounts, documents 35 and holders of the number, as committed.
    std::string Counts(const char* accId) {
        const std::string id(accId);
        return Value("SELECT COUNT(*) FROM Accounts WHERE AccID = " + id) + "/" +
               Value("SELECT COUNT(*) FROM DocCard WHERE DocType = 35 AND AccID = " + id) + "/" +
               Value("SELECT COUNT(*) FROM Members WHERE AccID = " + id);
    }

    TIBTransaction trn{db, kTpbReadCommitted};
};

TEST_F(NewAccountTest, FieldsAreCheckedInTheOrderTheOperatorMeetsThem) {
    struct Case {
        std::function<void(TNewAccount&)> change;
        TNewAccountField failed;
    } cases[] = {
        {[](TNewAccount&) {}, TNewAccountField::None},
        {[](TNewAccount& a) { a.AccID = "0"; }, TNewAccountField::AccID},
        {[](TNewAccount& a) {
             a.AccID = "x";
             a.Holds = "y";
         },
         TNewAccountField::AccID},
        {[](TNewAccount& a) {
             a.NaData = "31.02.25";
             a.Overdraft = "";
         },
         TNewAccountField::NaData},
        {[](TNewAccount& a) {
             a.NaData = "";
             a.Overdraft = "";
         },
         TNewAccountField::Overdraft},
        {[](TNewAccount& a) { a.Holds = "1,5"; }, TNewAccountField::Holds},
        {[](TNewAccount& a) {
             a.LimTr = "many";
             a.ExpDate = "never";
         },
         TNewAccountField::LimTr},
        {[](TNewAccount& a) {
             a.LimTr = "";
             a.ExpDate = "never";
         },
         TNewAccountField::ExpDate},
        {[](TNewAccount& a) {
             a.ExpDate = "";
             a.LA = "1.5";
         },
         TNewAccountField::LA},
        {[](TNewAccount& a) {
             a.LimDay = "bad";
             a.LimWeek = "bad";
         },
         TNewAccountField::None}, // the save refuses those
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        TNewAccount a = Valid();
        cases[i].change(a);
        EXPECT_EQ(ValidateNewAccount(a), cases[i].failed) << "case " << i;
    }
}

TEST_F(NewAccountTest, AValidSaveWritesAccountDocumentHolderAndCard) {
    Card(4, "P-4");
    TNewAccount a = Valid();
    a.CardID = "4";
    QImage image(150, 200, QImage::Format_RGB32);
    image.fill(Qt::blue);
    a.Photo = EncodeJpeg(image, kPhotoQuality);
    SaveNewAccount(trn, a);
    EXPECT_EQ(Counts("57"), "1/1/1");
    EXPECT_EQ(Value("SELECT Saldo || ' ' || Overdraft || ' ' || Holds || ' ' || LA || ' ' || LimTr "
                    "|| ' ' || "
                    "COALESCE(LimDay, 'null') || ' ' || ExpDate || ' ' || Block FROM Accounts "
                    "WHERE AccID = 57"),
              "25.50 10.00 2.00 1 5.00 null 2030-12-31 0");
    EXPECT_EQ(Value("SELECT Suma || '' FROM DocCard WHERE AccID = 57"), "-25.50");
    EXPECT_EQ(Value("SELECT PersonID || ' ' || Name || ' ' || NaData || ' ' || COALESCE(Tel, "
                    "'null') FROM Members "
                    "WHERE AccID = 57"),
              "5700 Иван Петров 2025-02-01 null");
    EXPECT_EQ(Value("SELECT OCTET_LENGTH(AbonImage) FROM Members WHERE AccID = 57"),
              std::to_string(a.Photo.size()));
    EXPECT_EQ(Value("SELECT PersonID FROM Cards WHERE CardID = 4"), "5700");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM Accounts WHERE LastAcs IS NOT NULL"), "1");
}

TEST_F(NewAccountTest, EmptyLimitsAreNullAndAGivenOneStandsAlone) {
    TNewAccount a = Valid();
    a.LimTr = "";
    SaveNewAccount(trn, a);
    a.AccID = "58";
    a.LimTr = "7";
    SaveNewAccount(trn, a);
    EXPECT_EQ(Column("SELECT COALESCE(LimTr, 'null') || '/' || COALESCE(LimDay, 'null') || '/' || "
                     "COALESCE(LimWeek, 'null') FROM Accounts ORDER BY AccID"),
              (std::vector<std::string>{"null/null/null", "7.00/null/null"}));
}

TEST_F(NewAccountTest, ARefusedSaveLeavesNothingAndSaysWhy) {
    Account(60, 3);
    Member(60, 0, "other");
    Card(4, "P-4", 60, 0);
    struct Case {
        std::function<void(TNewAccount&)> change;
        std::string message;
        const char* accId;
    } cases[] = {
        {[](TNewAccount& a) { a.AccID = "60"; }, "Неуспещно създаване на сметка!",
         "60"}, // number taken
        {[](TNewAccount& a) { a.AccType = 99; }, "Неуспещно създаване на сметка!",
         "57"}, // no such type
        {[](TNewAccount& a) { a.LimDay = "a lot"; }, "Неуспещно създаване на сметка!",
         "57"},                                                            // a bad day limit
        {[](TNewAccount& a) { a.CardID = "4"; }, "Картата е заета", "57"}, // held by 60
        {[](TNewAccount& a) { a.CardID = "8"; }, "Картата е заета", "57"}, // no such card
    };
    for (const Case& c : cases) {
        TNewAccount a = Valid();
        c.change(a);
        try {
            SaveNewAccount(trn, a);
            ADD_FAILURE() << c.message << ": saved";
        } catch (const ERegisterRefusal& e) {
            EXPECT_EQ(Win1251ToUtf8(e.what()), c.message);
        }
        EXPECT_TRUE(trn.InTransaction());
        EXPECT_EQ(Counts(c.accId), std::string(c.accId) == std::string("60") ? "1/0/1" : "0/0/0")
            << c.message;
    }
    // Corrected in the same transaction: exactly one of each.
    SaveNewAccount(trn, Valid());
    EXPECT_EQ(Counts("57"), "1/1/1");
    EXPECT_EQ(Value("SELECT COUNT(*) FROM DocCard"), "1");
}

// --- Card ties -----------------------------------------------------------------------

class CardTieTest : public RegistersTest {
protected:
    void SetUp() override {
        RegistersTest::SetUp();
        Type(1, "T");
        Account(12, 1);
        Member(12, 0, "Holder");
        Member(12, 1, "Child");
        Card(1, "P-1", 12, 1);
        Card(2, "P-2");
        Card(3, "P-3");
        trn.StartTransaction();
    }
    std::string Holders() {
        return Value("SELECT LIST(CardID || ':' || COALESCE(PersonID, 0)) FROM (SELECT * FROM "
                     "Cards ORDER BY CardID)");
    }

    TIBTransaction trn{db, kTpbReadCommitted};
};

TEST_F(CardTieTest, AChangeReleasesTheOldCardAndTiesTheNewOneInTheSameTransaction) {
    EXPECT_EQ(CardOf(trn, 12, 1), 1);
    ChangeCard(trn, 12, 1, 2);
    EXPECT_EQ(CardOf(trn, 12, 1), 2);
    EXPECT_EQ(Holders(), "1:1201,2:0,3:0"); // nothing committed yet
    trn.Commit();
    EXPECT_EQ(Holders(), "1:0,2:1201,3:0");
}

TEST_F(CardTieTest, AFailedChangeUndoesItselfAndKeepsTheTransactionsOtherWork) {
    // The form's own work before the change.
    TIBSQL q(trn);
    q.SetSQL("UPDATE Members SET Name = 'Renamed' WHERE AccID = 12 AND AccMemID = 1");
    q.ExecQuery();

    // Another operator took card 3 and committed; card 2 is locked by one who has not.
    TIBDatabase other;
    SharedTestDatabase().Connect(other);
    ExecuteCommitted(other, "UPDATE Cards SET AccID = 12, AccMemID = 0 WHERE CardID = 3");
    TIBTransaction lock(other, kTpbReadCommitted);
    lock.StartTransaction();
    other.ExecuteImmediate(lock, "UPDATE Cards SET CardNum = 'P-2b' WHERE CardID = 2");

    try {
        ChangeCard(trn, 12, 1, 3);
        ADD_FAILURE() << "a taken card was given";
    } catch (const ERegisterRefusal& e) {
        EXPECT_EQ(Win1251ToUtf8(e.what()), "Картата е заета");
    }
    EXPECT_EQ(CardOf(trn, 12, 1), 1);                  // its own card back
    EXPECT_THROW(ChangeCard(trn, 12, 1, 2), EIBError); // the lock
    EXPECT_EQ(CardOf(trn, 12, 1), 1);
    lock.Rollback();
    trn.Commit();
    EXPECT_EQ(Value("SELECT Name FROM Members WHERE AccID = 12 AND AccMemID = 1"), "Renamed");
    EXPECT_EQ(Holders(), "1:1201,2:0,3:1200");
}

} // namespace

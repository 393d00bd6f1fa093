#include "backoffice/reports/ReportsFixture.h"

namespace reports_test {

reports::TSpan Span() {
    return {EncodeDate(2024, 3, 1) + EncodeTime(0, 0, 1, 0).Value,
            EncodeDate(2024, 3, 31) + EncodeTime(23, 59, 59, 0).Value};
}

const std::vector<TDoc>& FixtureDocs() {
    static const std::vector<TDoc> docs = {
        // 101: money before, at the start, inside, at the end and after the span.
        {1, 10, 101, 0, 0, "-100.00", nullptr, "2024-02-10 10:00:00"},
        {2, 1, 101, 1, 11, "12.30", nullptr, "2024-03-01 00:00:01"},
        {3, 1, 101, 1, 12, "7.70", nullptr, "2024-03-10 12:00:00"},
        {4, 50, 101, 1, 11, "40.00", "10", "2024-03-10 12:00:00"},
        {5, 52, 101, 1, 11, "20.00", "5", "2024-03-12 09:00:00"},
        {6, 70, 101, 1, 11, "3.00", nullptr, "2024-03-12 09:00:00"},
        {7, 71, 101, 0, 0, "-1.50", nullptr, "2024-03-15 10:00:00"},
        {8, 11, 101, 0, 0, "5.00", nullptr, "2024-03-31 23:59:59"},
        {9, 10, 101, 0, 0, "-50.00", nullptr, "2024-04-02 08:00:00"},
        {10, 10, 101, 0, 0, "-20.00", nullptr, "2024-03-01 00:00:00"},
        {11, 51, 101, 1, 12, "0.00", "10", "2024-03-11 11:00:00"},
        {12, 12, 101, 0, 0, "0.00", nullptr, "2024-03-20 06:00:00"},
        {13, 72, 101, 0, 0, "2.00", nullptr, "2024-04-03 08:00:00"},
        // 102: one type with both signs, a type without a name.
        {20, 10, 102, 0, 0, "-30.00", nullptr, "2024-03-05 10:00:00"},
        {21, 16, 102, 0, 0, "2.00", nullptr, "2024-03-06 10:00:00"},
        {22, 16, 102, 0, 0, "-1.00", nullptr, "2024-03-06 10:00:01"},
        {23, 44, 102, 0, 0, "1.00", nullptr, "2024-03-08 10:00:00"},
        {24, 51, 102, 0, 11, "10.00", "20", "2024-03-08 10:00:00"},
        // 102: a refund at the register that put 4.00 back onto the bonus
        // and took a step's 5.00 of accrual back.
        {25, 52, 102, 0, 11, "-4.00", "99.99", "2024-03-09 10:00:00"},
        {26, 70, 102, 0, 11, "-5.00", nullptr, "2024-03-09 10:00:00"},
        // 103: no subscribers; a carried-forward balance and a payment.
        {30, 43, 103, 0, 0, "-10.00", nullptr, "2024-02-29 23:59:59"},
        {31, 1, 103, 0, 11, "4.00", nullptr, "2024-03-15 10:00:00"},
        // 104: a deposit with milliseconds, a bonus.
        {40, 10, 104, 0, 0, "-25.00", nullptr, "2024-03-20 12:34:56.789"},
        {41, 70, 104, 0, 12, "12.00", nullptr, "2024-03-21 12:00:00"},
    };
    return docs;
}

void ReportsTest::SetUp() {
    SharedTestDatabase().Connect(db);
    for (const char* table :
         {"Cards", "DocCard", "Members", "DeletedMembers", "Accounts", "AccTypes", "Kasi"})
        Exec(std::string("DELETE FROM ") + table);
    Exec("INSERT INTO AccTypes (TypeID, AccName, STicket) VALUES (1, 'Служители', 2.50)");
    Exec("INSERT INTO AccTypes (TypeID, AccName, STicket) VALUES (2, 'Гости', NULL)");
    Exec("INSERT INTO AccTypes (TypeID, AccName, STicket) VALUES (3, 'Празен тип', 1.00)");
    Exec("INSERT INTO Accounts (AccID, AccType, Block, ExpDate) VALUES (101, 1, 0, '2030-06-30')");
    Exec("INSERT INTO Accounts (AccID, AccType, Block) VALUES (102, 1, 3)");
    Exec("INSERT INTO Accounts (AccID, AccType, Block) VALUES (103, 2, 4)");
    Exec("INSERT INTO Accounts (AccID, AccType, Block, BonusToGive) VALUES (104, 2, 0, 12)");
    Exec("INSERT INTO Members (AccID, AccMemID, Name) VALUES (101, 0, 'Иван Петров')");
    Exec("INSERT INTO Members (AccID, AccMemID, Name) VALUES (101, 1, 'Мария Петрова')");
    Exec("INSERT INTO Members (AccID, AccMemID, Name) VALUES (102, 0, 'Георги Иванов')");
    Exec("INSERT INTO Members (AccID, AccMemID, Name) VALUES (104, 0, 'Елена Димова')");
    Exec("INSERT INTO Cards (CardID, CardNum, AccID, AccMemID) VALUES (501, '0501', 101, 1)");
    Exec("INSERT INTO Kasi (LogNo, ID, Komentar) VALUES (1, 11, 'Каса бар')");
    for (const TDoc& d : FixtureDocs()) {
        auto orNull = [](long long v, bool null) {
            return null ? std::string("NULL") : std::to_string(v);
        };
        Exec("INSERT INTO DocCard (TransID, DocType, AccID, AccMemID, EcrID, CardID, Suma, "
             "Discount, Data) VALUES (" +
             std::to_string(d.TransID) + ", " + std::to_string(d.DocType) + ", " +
             std::to_string(d.AccID) + ", " + orNull(d.AccMemID, d.AccMemID < 0) + ", " +
             orNull(d.EcrID, d.EcrID == 0) + ", " + orNull(501, d.AccMemID != 1) + ", " + d.Suma +
             ", " + (d.Discount ? d.Discount : "NULL") + ", '" + d.Data + "')");
    }
    // The balances hold every money document.
    Exec("UPDATE Accounts A SET Saldo = -(SELECT COALESCE(SUM(D.Suma), 0) FROM DocCard D "
         "WHERE D.AccID = A.AccID AND D.DocType < 50)");
}

Currency ReportsTest::Money(const std::string& utf8Sql) {
    TIBTransaction t(db, kTpbReadCommitted);
    t.StartTransaction();
    TIBSQL q(t);
    q.SetSQL(Ansi(utf8Sql));
    q.ExecQuery();
    return q.Eof() ? Currency() : reports::SumOf(q.Fields(0));
}

std::vector<std::string> ReportsTest::Column(const std::string& utf8Sql) {
    TIBTransaction t(db, kTpbReadCommitted);
    t.StartTransaction();
    TIBSQL q(t);
    q.SetSQL(Ansi(utf8Sql));
    std::vector<std::string> rows;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        rows.push_back(q.Fields(0).IsNull() ? "" : Win1251ToUtf8(q.Fields(0).AsString()));
    return rows;
}

Currency ReportsTest::RunningBalance(long long accId, const std::string& moment,
                                     bool inclusive) const {
    Currency balance;
    for (const TDoc& d : FixtureDocs()) {
        const std::string data = d.Data;
        if (d.AccID != accId || d.DocType >= 50) continue;
        if (inclusive ? data <= moment : data < moment) balance -= *Currency::Parse(d.Suma);
    }
    return balance;
}

} // namespace reports_test

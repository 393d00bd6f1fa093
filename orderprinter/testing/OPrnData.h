// Documents for orderprinter's tests, written straight into a test
// database: departments 1..9 (each with items 100 n + 1 .. 100 n + 9 named
// "ITEM n.k", of department n), ECRs 1..12 described in Kasi ("BAR n"),
// operators 1..3, and orders and bills with their lines. Reset empties the
// document tables and puts every department's marks back to 0.
#pragma once

#include "platform/DateTime.h"
#include "platform/IBClient.h"
#include "tests/support/TestDatabase.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct TTestLine {
    std::int64_t Plu = 0;
    double Qty = 1;
};

class TOPrnData {
public:
    explicit TOPrnData(const TTestDatabase& database) { database.Connect(db); }

    // Fixed data once, the documents emptied and the marks at 0.
    void Reset() {
        Run("DELETE FROM OrderL");
        Run("DELETE FROM OrderH");
        Run("DELETE FROM DocL");
        Run("DELETE FROM DocH");
        for (int n = 1; n <= 9; ++n) {
            Run("UPDATE OR INSERT INTO Departments (DepNo, ImeDep, LastProcessedOrderDUID, "
                "LastProcessedDocDUID) "
                "VALUES (" +
                std::to_string(n) + ", 'DEPT " + std::to_string(n) + "', 0, 0) MATCHING (DepNo)");
            for (int k = 1; k <= 9; ++k)
                Run("UPDATE OR INSERT INTO Nomen (PluCod, Ime, Stn) VALUES (" +
                    std::to_string(100 * n + k) + ", 'ITEM " + std::to_string(n) + "." +
                    std::to_string(k) + "', " + std::to_string(n) + ") MATCHING (PluCod)");
        }
        for (int ecr = 1; ecr <= 12; ++ecr)
            Run("UPDATE OR INSERT INTO Kasi (LogNo, ID, Model, Komentar) VALUES (" +
                std::to_string(ecr) + ", " + std::to_string(100000 + ecr) + ", 1, 'BAR " +
                std::to_string(ecr) + "') MATCHING (LogNo)");
        for (int op = 1; op <= 3; ++op)
            Run("UPDATE OR INSERT INTO Opers (OperNo, ImeOper) VALUES (" + std::to_string(op) +
                ", 'WAITER " + std::to_string(op) + "') MATCHING (OperNo)");
    }

    // An order (OrderH, OrderL with DocLine 1, 2, ...) or a bill (DocH,
    // DocL); its DocUniqID.
    int AddOrder(int ecr, const std::vector<TTestLine>& lines, int masa = 123, int operNo = 1) {
        return AddDocument(true, ecr, lines, masa, operNo);
    }
    int AddBill(int ecr, const std::vector<TTestLine>& lines, int masa = 45, int operNo = 2) {
        return AddDocument(false, ecr, lines, masa, operNo);
    }

    void Run(const std::string& sql) {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        db.ExecuteImmediate(tr, sql);
        tr.Commit();
    }
    // The first column of the first row, as an integer (0 for NULL or no row).
    std::int64_t Int(const std::string& sql) {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL(sql);
        q.ExecQuery();
        const std::int64_t v = q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInt64();
        q.Close();
        tr.Commit();
        return v;
    }
    std::int64_t HeadBits(bool order, int duid) {
        return Int(std::string("SELECT OPrnObrab FROM ") + (order ? "OrderH" : "DocH") +
                   " WHERE DocUniqID = " + std::to_string(duid));
    }
    // Lines of the document marked as taken into a ticket.
    std::int64_t MarkedLines(bool order, int duid) {
        return Int(std::string("SELECT COUNT(*) FROM ") + (order ? "OrderL" : "DocL") +
                   " WHERE DocUniqID = " + std::to_string(duid) + " AND OPrnObrab = 1");
    }
    std::pair<int, int> Marks(int department) {
        return {
            static_cast<int>(Int("SELECT LastProcessedOrderDUID FROM Departments WHERE DepNo = " +
                                 std::to_string(department))),
            static_cast<int>(Int("SELECT LastProcessedDocDUID FROM Departments WHERE DepNo = " +
                                 std::to_string(department)))};
    }
    void SetMarks(int department, int order, int bill) {
        Run("UPDATE Departments SET LastProcessedOrderDUID = " + std::to_string(order) +
            ", LastProcessedDocDUID = " + std::to_string(bill) +
            " WHERE DepNo = " + std::to_string(department));
    }

    TIBDatabase db;

private:
    int AddDocument(bool order, int ecr, const std::vector<TTestLine>& lines, int masa,
                    int operNo) {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT gen_id(DOC_ID_GEN, 1) FROM RDB$DATABASE");
        q.ExecQuery();
        const int duid = q.Fields(0).AsInteger();
        q.Close();
        q.SetSQL(std::string("INSERT INTO ") + (order ? "OrderH" : "DocH") +
                 " (DocUniqID, Ecr, OperNo, Masa, Vreme) VALUES (:Id, :Ecr, :Oper, :Masa, :Vreme)");
        q.ParamByName("Id").SetInteger(duid);
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ParamByName("Oper").SetInteger(operNo);
        q.ParamByName("Masa").SetInteger(masa);
        q.ParamByName("Vreme").SetDateTime(EncodeDate(2024, 3, 7) +
                                           EncodeTime(12, 34, 56, 0).Value);
        q.ExecQuery();
        q.SetSQL(order ? "INSERT INTO OrderL (DocUniqID, Plu, Qty, DocLine) VALUES (:Id, :Plu, "
                         ":Qty, :Line)"
                       : "INSERT INTO DocL (DocUniqID, Plu, Qty) VALUES (:Id, :Plu, :Qty)");
        int line = 0;
        for (const TTestLine& l : lines) {
            q.ParamByName("Id").SetInteger(duid);
            q.ParamByName("Plu").SetInt64(l.Plu);
            q.ParamByName("Qty").SetDouble(l.Qty);
            if (order) q.ParamByName("Line").SetInteger(++line);
            q.ExecQuery();
        }
        tr.Commit();
        return duid;
    }
};

// Another program holding an order's lines (an export marking them): an
// update of them left uncommitted, so that orderprinter's updates of them
// meet a lock conflict until Release.
class TOrderLinesHeld {
public:
    TOrderLinesHeld(const TTestDatabase& database, int order) : tr_(db_, kTpbReadCommitted) {
        database.Connect(db_);
        tr_.StartTransaction();
        db_.ExecuteImmediate(tr_, "UPDATE OrderL SET Obrab = 1 WHERE DocUniqID = " + std::to_string(order));
    }
    void Release() { tr_.Commit(); }

private:
    TIBDatabase db_;
    TIBTransaction tr_;
};

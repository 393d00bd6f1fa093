#include "salesposter/testing/SalesDb.h"

namespace {

Currency C(const char* text) { return *Currency::Parse(text); }

template <typename F>
void Read(TIBDatabase& db, const std::string& sql, F row) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL(sql);
    for (q.ExecQuery(); !q.Eof(); q.Next())
        row(q);
}

std::vector<TDocLine> ReadLines(TIBDatabase& db, const std::string& sql, const char* vatColumn) {
    std::vector<TDocLine> lines;
    Read(db, sql, [&](TIBSQL& q) {
        lines.push_back({q.FieldByName("Plu").AsInt64(), q.FieldByName("Cena").AsCurrency(),
                         q.FieldByName("Qty").AsCurrency(), q.FieldByName("Total").AsCurrency(),
                         q.FieldByName("NadbOtst").AsCurrency(), q.FieldByName("TrnCode").AsInteger(),
                         q.FieldByName(vatColumn).AsInteger()});
    });
    return lines;
}

} // namespace

void ExecSql(TIBDatabase& db, const std::vector<std::string>& statements) {
    for (const auto& sql : statements) {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        db.ExecuteImmediate(tr, sql);
        tr.Commit();
    }
}

void SeedSalesData(TIBDatabase& db) {
    std::vector<std::string> sql;
    for (int ecr = 1; ecr <= 4; ++ecr)
        sql.push_back("INSERT INTO Kasi (LogNo, ID, Model, DecPoint) VALUES (" + std::to_string(ecr) + ", " +
                      std::to_string(100000 + ecr) + ", 1, " + (ecr == 4 ? "0" : "2") + ")");
    const char* items[] = {
        "7, 'Bread', 2.50, 1, 1, 2, 'N', 'N', 'Y'",
        "8, 'Cheese;white', 10.00, 2, 3, 2, 'N', 'N', 'Y'",
        "9, 'Eggs', 0.35, 1, 2, 2, 'N', 'Y', 'Y'",
        "10, 'Wine', 0, 3, 4, 1, 'Y', 'N', 'Y'",
        "11, 'Forbidden', 1.00, 1, 1, 2, 'N', 'N', 'Y'",
        "12, 'Disabled', 1.00, 1, 1, 2, 'N', 'N', 'N'",
        "13, 'No price', NULL, 1, 1, 2, 'N', 'N', 'Y'",
        "20, 'Juice', 4.95, 1, 1, 1, 'N', 'N', 'Y'",
        "21, 'Fish', 9.00, 1, 1, 2, 'N', 'N', 'Y'",
        "123, 'Ham', 10.00, 1, 1, 2, 'N', 'N', 'Y'",
        "12345, 'Nuts', 1.00, 1, 1, 2, 'N', 'N', 'Y'",
    };
    for (const char* item : items)
        sql.push_back(std::string("INSERT INTO Nomen (PluCod, Ime, Cena, Stn, Grp, VAT, ArtGrupa, CialoQty, Enabled) "
                                  "VALUES (") +
                      item + ")");
    sql.push_back("INSERT INTO NomenBarCodes (Plu, BarNo, BarCode) VALUES (7, 1, '3800000000007')");
    sql.push_back("INSERT INTO NomenBarCodes (Plu, BarNo, BarCode) VALUES (11, 1, '3800000000011')");
    sql.push_back("INSERT INTO ForbidArt (Ecr, Plu) VALUES (1, 11)");
    sql.push_back("INSERT INTO FormatedBars (ID, BARFMT, KOMENTAR) VALUES (1, '28IIIIIWW.WWWC', 'scale')");
    sql.push_back("INSERT INTO FormatedBars (ID, BARFMT, KOMENTAR) VALUES (2, '29CCC', 'broken')");
    ExecSql(db, sql);
}

void ResetSharedSalesData(TIBDatabase& db) {
    static bool seeded = false;
    if (!seeded) SeedSalesData(db);
    seeded = true;
    ExecSql(db, {"DELETE FROM Log", "DELETE FROM DocH", "DELETE FROM TrnLines", "DELETE FROM StagedRecords"});
}

void PrintTo(const TDocLine& l, std::ostream* os) {
    *os << "{plu " << l.Plu << " cena " << l.Cena.ToString() << " qty " << l.Qty.ToString(3) << " total "
        << l.Total.ToString() << " nadb " << l.NadbOtst.ToString() << " code " << l.TrnCode << " vat " << l.Vat
        << "}";
}

std::vector<TDocHead> Documents(TIBDatabase& db, int ecr) {
    std::vector<TDocHead> docs;
    Read(db, "SELECT * FROM DocH WHERE Ecr = " + std::to_string(ecr) + " ORDER BY DocUniqID", [&](TIBSQL& q) {
        TDocHead h;
        h.Id = q.FieldByName("DocUniqID").AsInt64();
        h.DocSrvId = q.FieldByName("DocSrvId").AsInteger();
        h.Ecr = q.FieldByName("Ecr").AsInteger();
        h.EcrId = q.FieldByName("EcrId").AsInteger();
        h.Nulirane = q.FieldByName("Nulirane").AsInteger();
        h.OperNo = q.FieldByName("OperNo").AsInteger();
        h.Bon = q.FieldByName("Bon").AsInteger();
        h.Masa = q.FieldByName("Masa").AsInteger();
        h.FiscPrinted = q.FieldByName("FiscPrinted").AsInteger();
        for (int k = 0; k < 4; ++k)
            h.Totals[static_cast<std::size_t>(k)] = q.FieldByName("Total" + std::to_string(k)).AsCurrency();
        h.Nadbavki = q.FieldByName("Nadbavki").AsCurrency();
        docs.push_back(h);
    });
    return docs;
}

std::vector<TDocLine> DocLines(TIBDatabase& db, std::int64_t docUniqID) {
    return ReadLines(db,
                     "SELECT * FROM DocL WHERE DocUniqID = " + std::to_string(docUniqID) +
                         " ORDER BY Plu, Cena, NadbOtst, Qty",
                     "DocLVat");
}

std::vector<TDocLine> StagedLines(TIBDatabase& db, int ecr) {
    return ReadLines(db, "SELECT * FROM TrnLines WHERE Ecr = " + std::to_string(ecr) + " ORDER BY DocSrvID, DocLine",
                     "TrnVAT");
}

std::vector<std::string> LoggedRecords(TIBDatabase& db, int ecr, int docSrvId) {
    std::vector<std::string> rows;
    Read(db,
         "SELECT Cop, BlockNo, Buff FROM Log WHERE Ecr = " + std::to_string(ecr) +
             " AND DocSrvID = " + std::to_string(docSrvId) + " AND DocLine > 0 ORDER BY DocLine, LogID",
         [&](TIBSQL& q) {
             rows.push_back(q.Fields(0).AsString() + " " + q.Fields(1).AsString() + " " + q.Fields(2).AsString());
         });
    return rows;
}

std::int64_t ScalarInt(TIBDatabase& db, const std::string& sql) {
    std::int64_t v = 0;
    bool first = true;
    Read(db, sql, [&](TIBSQL& q) {
        if (first) v = q.Fields(0).AsInt64();
        first = false;
    });
    return v;
}

Currency ScalarCurrency(TIBDatabase& db, const std::string& sql) {
    Currency v;
    bool first = true;
    Read(db, sql, [&](TIBSQL& q) {
        if (first) v = q.Fields(0).AsCurrency();
        first = false;
    });
    return v;
}

TDocLine Line(std::int64_t plu, const char* cena, const char* qty, const char* total, int trnCode, int vat,
              const char* nadbOtst) {
    return {plu, C(cena), C(qty), C(total), C(nadbOtst), trnCode, vat};
}

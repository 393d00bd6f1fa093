#include "accountingfeed/testing/SalesFixture.h"

namespace {

Currency C(const char* text) {
    return *Currency::Parse(text);
}

void PostIn(TIBTransaction& tr, bool order, int id, int ecr, int nulirane, const std::string& vreme,
            const std::vector<TSaleLine>& lines) {
    Currency total;
    for (const TSaleLine& l : lines)
        total += (C(l.Cena) * C(l.Qty).ToDouble()).Rounded(2);
    TIBSQL q(tr);
    q.SetSQL(order ? "INSERT INTO OrderH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, "
                     "OperNo, Bon, Total, "
                     "Nadbavki) VALUES (:Id, :Srv, :Ecr, :EcrId, :Nul, :Vreme, :OperNo, :Bon, "
                     ":Total, 0.50)"
                   : "INSERT INTO DocH (DocUniqID, DocSrvId, Ecr, EcrId, Nulirane, Vreme, OperNo, "
                     "Bon, Total0, "
                     "Total1, Nadbavki, FiscPrinted) VALUES (:Id, :Srv, :Ecr, :EcrId, :Nul, "
                     ":Vreme, :OperNo, :Bon, "
                     ":Total, 1.25, 0.50, 1)");
    q.ParamByName("Id").SetInteger(id);
    q.ParamByName("Srv").SetInteger(1000 + id);
    q.ParamByName("Ecr").SetInteger(ecr);
    q.ParamByName("EcrId").SetInteger(400000 + ecr);
    q.ParamByName("Nul").SetInteger(nulirane);
    q.ParamByName("Vreme").SetString(vreme);
    q.ParamByName("OperNo").SetInteger(ecr + 2);
    q.ParamByName("Bon").SetInteger(100 + id);
    q.ParamByName("Total").SetCurrency(total);
    q.ExecQuery();
    int line = 0;
    for (const TSaleLine& l : lines) {
        ++line;
        q.SetSQL(order ? "INSERT INTO OrderL (DocUniqID, Plu, Cena, Qty, Total, DocLine, NadbOtst) "
                         "VALUES (:Id, :Plu, :Cena, :Qty, :Total, :Line, :NadbOtst)"
                       : "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total, NadbOtst) "
                         "VALUES (:Id, :Plu, :Cena, :Qty, :Total, :NadbOtst)");
        q.ParamByName("Id").SetInteger(id);
        q.ParamByName("Plu").SetInt64(l.Plu);
        q.ParamByName("Cena").SetCurrency(C(l.Cena));
        q.ParamByName("Qty").SetCurrency(C(l.Qty));
        q.ParamByName("Total").SetCurrency((C(l.Cena) * C(l.Qty).ToDouble()).Rounded(2));
        q.ParamByName("NadbOtst").SetCurrency(C(l.NadbOtst));
        if (order) q.ParamByName("Line").SetInteger(line);
        q.ExecQuery();
    }
}

void Post(TIBDatabase& db, bool order, int id, int ecr, int nulirane, const std::string& vreme,
          const std::vector<TSaleLine>& lines) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    PostIn(tr, order, id, ecr, nulirane, vreme, lines);
    tr.Commit();
}

} // namespace

void PostDocument(TIBDatabase& db, int id, int ecr, int nulirane, const std::string& vreme,
                  const std::vector<TSaleLine>& lines) {
    Post(db, false, id, ecr, nulirane, vreme, lines);
}

void PostDocumentIn(TIBTransaction& tr, int id, int ecr, int nulirane, const std::string& vreme,
                    const std::vector<TSaleLine>& lines) {
    PostIn(tr, false, id, ecr, nulirane, vreme, lines);
}

void PostOrder(TIBDatabase& db, int id, int ecr, int nulirane, const std::string& vreme,
               const std::vector<TSaleLine>& lines) {
    Post(db, true, id, ecr, nulirane, vreme, lines);
}

void PostManyDocuments(TIBDatabase& db, int firstId, int count) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL head(tr), line(tr);
    head.SetSQL("INSERT INTO DocH (DocUniqID, Ecr, EcrId, Nulirane, Vreme, OperNo, Bon, Total0, "
                "FiscPrinted) "
                "VALUES (:Id, 1, 400001, 9, '2026-03-16 08:00:00', 1, :Id, 3, 1)");
    line.SetSQL(
        "INSERT INTO DocL (DocUniqID, Plu, Cena, Qty, Total) VALUES (:Id, :Plu, :Cena, 1, :Cena)");
    for (int id = firstId; id < firstId + count; ++id) {
        head.ParamByName("Id").SetInteger(id);
        head.ExecQuery();
        for (int plu : {1, 2}) {
            line.ParamByName("Id").SetInteger(id);
            line.ParamByName("Plu").SetInt64(plu);
            line.ParamByName("Cena").SetCurrency(Currency::FromUnits(plu));
            line.ExecQuery();
        }
    }
    tr.Commit();
}

void PostSampleSales(TIBDatabase& db) {
    PostDocument(db, 1, 1, 5, "2026-03-14 10:00:00",
                 {{100, "1.00", "2"},
                  {100, "1.00", "1"},
                  {100, "1.50", "1"},
                  {200, "3.00", "1"},
                  {200, "3.00", "-1"},
                  {300, "2.00", "1", "-0.20"}});
    PostDocument(db, 2, 2, 7, "2026-03-14 23:59:59.9999", {{100, "1.00", "4"}});
    PostDocument(db, 3, 1, 5, "2026-03-15 09:15:30", {{100, "1.00", "1.5"}, {400, "0.55", "3"}});
    PostDocument(db, 4, 3, 2, "2026-03-15 11:00:00", {{100, "1.00", "1"}});
    PostDocument(db, 5, 33, 1, "2026-03-15 12:00:00", {{100, "1.00", "9"}});
    PostOrder(db, 6, 1, 5, "2026-03-15 12:30:00", {{500, "2.50", "2"}, {100, "1.00", "1"}});
    PostOrder(db, 7, 3, 2, "2026-03-15 13:00:00", {{500, "2.50", "1"}});
}

THeldLines::THeldLines(const std::string& connectString, const std::string& user,
                       const std::string& password, int docUniqID)
    : transaction_(db_, kTpbReadCommitted) {
    db_.DatabaseName = connectString;
    db_.Params.SetValue("user_name", user);
    db_.Params.SetValue("password", password);
    db_.Open();
    transaction_.StartTransaction();
    TIBSQL hold(transaction_);
    hold.SetSQL("UPDATE DocL SET OPrnObrab = 1 WHERE DocUniqID = " + std::to_string(docUniqID));
    hold.ExecQuery();
}

std::vector<std::string> UnexportedLines(TIBDatabase& db) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    std::vector<std::string> lines;
    q.SetSQL("SELECT DocUniqID, Plu, Cena FROM DocL WHERE BitTST(Obrab, 0) = 0 ORDER BY DocUniqID, "
             "Plu, Cena");
    for (q.ExecQuery(); !q.Eof(); q.Next())
        lines.push_back("D" + q.Fields(0).AsString() + ":" + q.Fields(1).AsString() + "@" +
                        q.Fields(2).AsCurrency().ToString(2));
    q.SetSQL("SELECT DocUniqID, Plu, DocLine FROM OrderL WHERE BitTST(Obrab, 0) = 0 ORDER BY "
             "DocUniqID, DocLine");
    for (q.ExecQuery(); !q.Eof(); q.Next())
        lines.push_back("O" + q.Fields(0).AsString() + ":" + q.Fields(1).AsString() + "#" +
                        q.Fields(2).AsString());
    tr.Commit();
    return lines;
}

int ExportedLineCount(TIBDatabase& db, bool orders) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL(orders ? "SELECT COUNT(*) FROM OrderL WHERE BitTST(Obrab, 0) = 1"
                    : "SELECT COUNT(*) FROM DocL WHERE BitTST(Obrab, 0) = 1");
    q.ExecQuery();
    const int n = q.Fields(0).AsInteger();
    tr.Commit();
    return n;
}

// Posting: a closed receipt becomes one DocH header with grouped DocL lines;
// an order an OrderH header with its OrderL lines, open until its bill
// closes; a closed bill gathers its orders into one document and spreads its
// surcharge over their lines. A new Z-report number is noted in Kasi and
// turns the orders left open from older Z reports into documents. Each
// posting is one commit of trnDocOrd.
#include "salesposter/SalesposterCore.h"

#include "common/AddTrnLinesToDoc.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/Errors.h"
#include "platform/NumText.h"
#include "salesposter/RecordFields.h"

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using TTotals = std::array<Currency, 4>;

Currency Sum(const TTotals& t) { return t[0] + t[1] + t[2] + t[3]; }

// Total0 takes what the other kinds leave of the document total.
void CashRemainder(TTotals& totals, Currency documentTotal) {
    if (documentTotal != Sum(totals)) totals[0] = documentTotal - (totals[1] + totals[2] + totals[3]);
}

// Adds the staged payments of the line code, by payment kind 0..3.
void AddStagedPayments(TIBStatementCache& statements, TTotals& totals, int trnCode, int docSrvID) {
    TIBSQL& q = statements.Get(
        "SELECT Plu AS PC, SUM(Cena) AS Paid FROM TrnLines WHERE (TrnCode = :TrnCode) AND (DocSrvID = :DocSrvID) "
        "GROUP BY Plu;");
    q.ParamByName("TrnCode").SetInteger(trnCode);
    q.ParamByName("DocSrvID").SetInteger(docSrvID);
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        const std::int64_t pc = q.FieldByName("PC").AsInt64();
        if (pc >= 0 && pc <= 3) totals[static_cast<std::size_t>(pc)] += q.FieldByName("Paid").AsCurrency();
    }
    q.Close();
}

// The surcharge rows staged for the document.
Currency StagedSurcharges(TIBStatementCache& statements, int ecr, int docSrvID) {
    TIBSQL& q = statements.Get(
        "SELECT Sum(Total) AS Nadbavki FROM TrnLines WHERE (Ecr = :Ecr AND DocSrvId = :DocSrvId AND TrnCode = 134);");
    q.ParamByName("Ecr").SetInteger(ecr);
    q.ParamByName("DocSrvId").SetInteger(docSrvID);
    q.ExecQuery();
    Currency sum = q.FieldByName("Nadbavki").AsCurrency(); // NULL: none
    q.Close();
    return sum;
}

void DeleteStagedLines(TIBStatementCache& statements, int ecr, int docSrvID) {
    TIBSQL& q = statements.Get("DELETE FROM TrnLines WHERE (Ecr = :Ecr AND DocSrvId = :DocSrvId);");
    q.ParamByName("Ecr").SetInteger(ecr);
    q.ParamByName("DocSrvId").SetInteger(docSrvID);
    q.ExecQuery();
}

void SetTotals(TIBSQL& q, const TTotals& totals) {
    for (std::size_t k = 0; k < 4; ++k)
        q.ParamByName("Total" + std::to_string(k)).SetCurrency(totals[k]);
}

// The table number: the field's first 10 characters as a number.
int MasaField(const std::string& record, int n) { return StrToIntDef(GetField(record, n).substr(0, 10), 0); }

// a / b to four decimals, halves away from zero.
Currency DivideRounded(Currency a, Currency b) {
    __int128 num = static_cast<__int128>(a.Raw()) * Currency::kScale;
    __int128 q = num / b.Raw(), r = num % b.Raw();
    __int128 absR = r < 0 ? -r : r, absB = b.Raw() < 0 ? -static_cast<__int128>(b.Raw()) : b.Raw();
    if (2 * absR >= absB) q += (num < 0) != (b.Raw() < 0) ? -1 : 1;
    return Currency::FromRaw(static_cast<std::int64_t>(q));
}

// A document's header: the receipt's and the bill's; FiscPrinted 0 leaves
// it to be printed.
struct TDocHeader {
    int DocSrvId = 0, Ecr = 0, EcrId = 0, Nulirane = 0, OperNo = 0, Bon = 0;
    TTotals Totals{};
    Currency Nadbavki;
    std::optional<int> Masa;
};

// Gives the document's new number.
std::int64_t InsertDocHeader(TIBStatementCache& statements, const TDocHeader& h) {
    TIBSQL& q = statements.Get(
        "INSERT INTO DocH (DocUniqID,DocSrvId,Ecr,EcrId,Nulirane,Vreme,OperNo,Bon,"
        "Total0,Total1,Total2,Total3,FiscPrinted,Masa,Nadbavki,Obrab) "
        "VALUES(GEN_ID(DOC_ID_GEN,1),:DocSrvId,:Ecr,:EcrId,:Nulirane,CURRENT_TIMESTAMP,:OperNo,:Bon,"
        ":Total0,:Total1,:Total2,:Total3,0,:Masa,:Nadbavki,CAST(0 AS SMALLINT)) RETURNING DocUniqID");
    q.ParamByName("DocSrvId").SetInteger(h.DocSrvId);
    q.ParamByName("Ecr").SetInteger(h.Ecr);
    q.ParamByName("EcrId").SetInteger(h.EcrId);
    q.ParamByName("Nulirane").SetInteger(h.Nulirane);
    q.ParamByName("OperNo").SetInteger(h.OperNo);
    q.ParamByName("Bon").SetInteger(h.Bon);
    SetTotals(q, h.Totals);
    if (h.Masa)
        q.ParamByName("Masa").SetInteger(*h.Masa);
    else
        q.ParamByName("Masa").Clear();
    q.ParamByName("Nadbavki").SetCurrency(h.Nadbavki);
    return InsertNumberedDocument(q);
}

void RollbackRetaining(TIBTransaction& t) {
    try {
        if (t.InTransaction()) t.RollbackRetaining();
    } catch (const EIBError&) {
        // the connection is gone; the server rolls back by itself
    }
}

// The bill's orders: OrderH rows of the ECR, operator and bill number.
constexpr const char* kBillOrders = "H.Ecr = :Ecr AND H.OperNo = :OperNo AND H.Smetka = :Smetka";

void SetBill(TIBSQL& q, int ecr, int operNo, int smetka) {
    q.ParamByName("Ecr").SetInteger(ecr);
    q.ParamByName("OperNo").SetInteger(operNo);
    q.ParamByName("Smetka").SetInteger(smetka);
}

} // namespace

// Lines staged for an earlier receipt of the ECR whose close never came
// (its record was lost with the database or the service). Nothing printed
// them, so their document waits for its fiscal receipt like any other; it
// keeps the server's document number when all its lines share one. The
// receipt number is unknown: 0, which no request of a commanding ECR names.
void TSalesposterCore::PostLeftovers(int ecr, int ecrId, int z) {
    if (ServerIdentified) DropLeftoversPostedBefore(ecr);
    TIBSQL& q = docOrd_.Get("SELECT COUNT(*), MIN(DocSrvID), MAX(DocSrvID) FROM TrnLines WHERE Ecr = :Ecr");
    q.ParamByName("Ecr").SetInteger(ecr);
    q.ExecQuery();
    const std::int64_t count = q.Fields(0).AsInt64();
    const int first = q.Fields(1).AsInteger(), last = q.Fields(2).AsInteger();
    q.Close();
    if (count == 0) return;
    const int docSrvId = first == last ? first : 0;
    const std::int64_t id = AddTrnLinesToDoc(db_, docSrvId, ecr, ecrId, z, 0, 0, TTrnDocTrace::Brief,
                                             TTrnDocPrint::ToPrint);
    WriteLog("ECR:" + std::to_string(ecr) + " Add lines from table TrnLines to DocH");
    WriteLog("ECR:" + std::to_string(ecr) + " the staged lines of server document" +
             (first == last ? " " + std::to_string(first) : "s " + std::to_string(first) + ".." + std::to_string(last)) +
             ", whose close never came, are document " + std::to_string(id) + ", not printed yet");
}

// tillserver gives an ECR a new server document number only at a close,
// and hands its records over in the order sold until it hears them staged.
// So the lines of an earlier number still staged when a close comes had
// their close handed over and staged already, unless that close was given
// up (its own StagedRecords row then follows the lines): the database was
// restored from an archive made before that close, and the document they
// belong to was posted (and printed) then. Posting them again would sell
// them twice; they go, logged.
void TSalesposterCore::DropLeftoversPostedBefore(int ecr) {
    TIBSQL& q = docOrd_.Get(
        "SELECT DocSrvID, MAX(DocLine) FROM TrnLines WHERE Ecr = :Ecr GROUP BY DocSrvID");
    q.ParamByName("Ecr").SetInteger(ecr);
    std::vector<std::pair<int, int>> leftovers;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        leftovers.emplace_back(q.Fields(0).AsInteger(), q.Fields(1).AsInteger());
    q.Close();
    bool dropped = false;
    for (const auto& [docSrvId, lastLine] : leftovers) {
        TIBSQL& rows = docOrd_.Get("SELECT COUNT(*), MAX(DocLine) FROM StagedRecords WHERE Ecr = "
                                   ":Ecr AND DocSrvID = :DocSrvID");
        rows.ParamByName("Ecr").SetInteger(ecr);
        rows.ParamByName("DocSrvID").SetInteger(docSrvId);
        rows.ExecQuery();
        const bool handedOver =
            rows.Fields(0).AsInt64() > 0 && rows.Fields(1).AsInteger() <= lastLine;
        rows.Close();
        if (!handedOver) continue;
        DeleteStagedLines(docOrd_, ecr, docSrvId);
        dropped = true;
        WriteLog("ECR:" + std::to_string(ecr) + " the staged lines of server document " +
                 std::to_string(docSrvId) +
                 " belong to a close the server handed over and heard staged before the database "
                 "was restored:"
                 " posted then, not posted again");
    }
    if (dropped) trnDocOrd_.CommitRetaining();
}

void TSalesposterCore::Posting(const char* name, const std::function<void()>& body) {
    try {
        if (!trnDocOrd_.InTransaction()) trnDocOrd_.StartTransaction();
        body();
        if (trnNomen_.InTransaction()) trnNomen_.CommitRetaining();
    } catch (const std::exception& e) {
        docOrd_.CloseAll();
        RollbackRetaining(trnDocOrd_);
        claimed_ = false;
        WriteLog(std::string("EXCEPTION in function ") + name + "\r\n" + e.what());
        throw;
    }
}

void TSalesposterCore::AddCommDoc(int ecr, const std::string& r) {
    Posting("AddCommDoc", [&] {
        TDocHeader h;
        h.DocSrvId = RecordInt(r, 19);
        h.Ecr = ecr;
        h.EcrId = RecordInt(r, 1);
        h.Nulirane = RecordInt(r, 7);
        h.OperNo = RecordInt(r, 4);
        h.Bon = RecordInt(r, 6);
        Currency documentTotal;
        for (int n = 9; n <= 16; ++n)
            documentTotal += Currency::FromDouble(StrToFloatPt(GetField(r, n)));
        const int kind = RecordInt(r, 3);
        if (kind < 0 || kind > 3) throw ERangeError("Range check error");
        h.Totals[static_cast<std::size_t>(kind)] = RecordAmountPt(r, 17);

        h.Nadbavki = StagedSurcharges(docOrd_, ecr, h.DocSrvId);
        AddStagedPayments(docOrd_, h.Totals, 135, h.DocSrvId);
        CashRemainder(h.Totals, documentTotal);
        const std::int64_t id = InsertDocHeader(docOrd_, h);

        // Lines of one item, price, kind, surcharge and VAT group merge; a
        // sale and its void vanish.
        TIBSQL& q = docOrd_.Get("INSERT INTO DocL (DocUniqId,Plu,Cena,Qty,Total,TrnCode,NadbOtst,DoclVAT) "
                 "SELECT CAST(:DocUniqID AS INTEGER) AS DocUniqID,Plu,Cena,SUM(Qty) AS Qty,SUM(Total) AS Total,"
                 "TrnCode,SUM(NadbOtst) as NadbOtst,TrnVAT FROM TrnLines T "
                 "WHERE (Ecr = :Ecr) AND DocSrvId = :DocSrvId AND ((TrnCode = 128) OR (TrnCode = 130) OR (TrnCode = 4)) "
                 "GROUP BY T.Plu,T.Cena,T.TrnCode,T.NadbOtst,T.TrnVAT "
                 "HAVING (SUM(Qty) < -0.001) OR (SUM(Qty) > 0.001)");
        q.ParamByName("DocUniqID").SetInt64(id);
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ParamByName("DocSrvId").SetInteger(h.DocSrvId);
        q.ExecQuery();

        DeleteStagedLines(docOrd_, ecr, h.DocSrvId); // the surcharge and payment rows go too
        trnDocOrd_.CommitRetaining();

        PostLeftovers(ecr, h.EcrId, h.Nulirane);
        trnDocOrd_.CommitRetaining();
    });
}

void TSalesposterCore::AddOrdDoc(int ecr, const std::string& r) {
    Posting("AddOrdDoc", [&] {
        const int d = RecordInt(r, 20);
        const Currency nadbavki = StagedSurcharges(docOrd_, ecr, d);

        TIBSQL& q = docOrd_.Get("INSERT INTO OrderH (DocUniqID,DocSrvId,Ecr,EcrId,Nulirane,Vreme,OperNo,Bon,Total,"
                 "Masa,Smetka,Nadbavki) "
                 "VALUES(GEN_ID(DOC_ID_GEN,1),:DocSrvId,:Ecr,:EcrId,:Nulirane,CURRENT_TIMESTAMP,:OperNo,:Bon,:Total,"
                 ":Masa,:Smetka,:Nadbavki) RETURNING DocUniqID");
        q.ParamByName("DocSrvId").SetInteger(d);
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ParamByName("EcrId").SetInteger(RecordInt(r, 1));
        q.ParamByName("Nulirane").SetInteger(RecordInt(r, 8));
        q.ParamByName("OperNo").SetInteger(RecordInt(r, 3));
        q.ParamByName("Bon").SetInteger(RecordInt(r, 7));
        q.ParamByName("Total").SetCurrency(Currency::FromDouble(StrToFloatPt(GetField(r, 9))));
        q.ParamByName("Masa").SetInteger(MasaField(r, 5));
        q.ParamByName("Smetka").SetInteger(RecordInt(r, 4));
        q.ParamByName("Nadbavki").SetCurrency(nadbavki);
        const std::int64_t id = InsertNumberedDocument(q);

        // One by one with their line numbers: the bill spreads its surcharge over them.
        TIBSQL& lines = docOrd_.Get("INSERT INTO OrderL (DocUniqId,Plu,Cena,Qty,Total,DocLine,TrnCode,NadbOtst,OrderlVAT) "
                 "SELECT CAST(:DocUniqID AS INTEGER) AS DocUniqId,Plu,Cena,Qty,Total,DocLine,TrnCode,NadbOtst,TrnVAT "
                 "FROM TrnLines WHERE Ecr = :Ecr AND DocSrvId = :DocSrvId "
                 "AND ((TrnCode = 128) OR (TrnCode = 130) OR (TrnCode = 4))");
        lines.ParamByName("DocUniqID").SetInt64(id);
        lines.ParamByName("Ecr").SetInteger(ecr);
        lines.ParamByName("DocSrvId").SetInteger(d);
        lines.ExecQuery();

        DeleteStagedLines(docOrd_, ecr, d);
        trnDocOrd_.CommitRetaining();
    });
}

void TSalesposterCore::AddRestDoc(int ecr, const std::string& r) {
    Posting("AddRestDoc", [&] {
        for (int tries = 6;; --tries) {
            try {
                TryAddRestDoc(ecr, r);
                break;
            } catch (const EIBError& e) {
                // Firebird reports another transaction's hold on a row to a
                // nowait transaction as an update conflict or a deadlock.
                if (!e.HasAnyCode({isc_code_lock_conflict, isc_code_update_conflict, isc_code_deadlock})) throw;
                docOrd_.CloseAll();
                RollbackRetaining(trnDocOrd_);
                claimed_ = false; // written again after the try that commits
                if (tries > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(LockRetryPauseMs));
                    continue;
                }
                WriteLog("AddRestDoc: Lock conflict error - ROLLBACK transaction");
                return; // the bill stays open
            }
        }
        PostLeftovers(ecr, RecordInt(r, 1), RecordInt(r, 9));
        trnDocOrd_.CommitRetaining();
    });
}

// One attempt of a bill posting, committed at its end; a lock conflict
// comes out as EIBError for the caller to retry.
void TSalesposterCore::TryAddRestDoc(int ecr, const std::string& r) {
    TIBSQL* q = nullptr; // each statement of the bill prepared once per run
    const int d = RecordInt(r, 21), operNo = RecordInt(r, 4), smetka = RecordInt(r, 5);
    int kind = RecordInt(r, 3);
    if (kind < 0 || kind > 3) kind = 0; // booked as cash
    const TCustomEcr* s = State(ecr);
    const int modelKind = s ? s->ModelKind : 0;
    const bool hundredths = s ? s->DecPoint == 2 : true;
    Currency documentTotal;
    if (modelKind == 1 || modelKind == 2 || modelKind == 6) {
        documentTotal = s && s->BillBase > Currency() ? s->BillBase : RecordAmountLoc(r, 10);
    } else {
        for (int n = 11; n <= 18; ++n)
            documentTotal += RecordAmountLoc(r, n);
    }

    // The bill's order lines are held first: a printed mark that another
    // program commits during the attempt would otherwise be copied into the
    // document as unprinted, and the line printed a second time.
    q = &docOrd_.Get("UPDATE OrderL L SET OPRNOBRAB=L.OPRNOBRAB WHERE DocUniqID IN "
             "(SELECT H.DocUniqID FROM OrderH H WHERE " + std::string(kBillOrders) + ")");
    SetBill(*q, ecr, operNo, smetka);
    q->ExecQuery();

    q = &docOrd_.Get("SELECT SUM(Nadbavki) AS SNad FROM OrderH H WHERE (" + std::string(kBillOrders) + ");");
    SetBill(*q, ecr, operNo, smetka);
    q->ExecQuery();
    const Currency ordersSurcharge = q->FieldByName("SNad").AsCurrency();
    q->Close();
    const Currency own = StagedSurcharges(docOrd_, ecr, d);

    TTotals totals{};
    totals[static_cast<std::size_t>(kind)] = RecordAmountLoc(r, 19);
    AddStagedPayments(docOrd_, totals, 138, d);
    CashRemainder(totals, documentTotal);

    const Currency paidWithoutSurcharge = Sum(totals) - own;
    const Currency rate = paidWithoutSurcharge.IsZero() ? Currency() : DivideRounded(own, paidWithoutSurcharge);
    if (!rate.IsZero()) {
        // Each order line gets its share at the ECR's precision; the sum is
        // taken from the very values the update writes.
        const std::string share = "CAST(L.NADBOTST+(L.TOTAL+L.NADBOTST)*CAST(:Rate AS NUMERIC(18,4)) AS " +
                                  std::string(hundredths ? "NUMERIC(18,2)" : "NUMERIC(18,0)") + ")";
        q = &docOrd_.Get("SELECT " + share + "-L.NADBOTST AS ANADB,L.Total FROM OrderH H inner join OrderL L "
                 "on H.DocUniqID=L.DocUniqID WHERE " + kBillOrders);
        q->ParamByName("Rate").SetCurrency(rate);
        SetBill(*q, ecr, operNo, smetka);
        Currency spread, linesTotal;
        for (q->ExecQuery(); !q->Eof(); q->Next()) {
            spread += q->FieldByName("ANADB").AsCurrency();
            linesTotal += q->FieldByName("Total").AsCurrency();
        }
        q->Close();

        q = &docOrd_.Get("UPDATE OrderL L SET NADBOTST=" + share + " WHERE DocUniqID IN "
                 "(SELECT H.DocUniqID FROM OrderH H WHERE " + kBillOrders + ")");
        q->ParamByName("Rate").SetCurrency(rate);
        SetBill(*q, ecr, operNo, smetka);
        q->ExecQuery();

        // The rounding rest onto the last line (highest order, then line)
        // of the highest VAT group with a non-zero total.
        if (spread != own && paidWithoutSurcharge == linesTotal) {
            q = &docOrd_.Get("SELECT L.OrderlVat FROM OrderH H inner join OrderL L on H.DocUniqID=L.DocUniqID "
                     "WHERE " + std::string(kBillOrders) + " GROUP BY L.OrderlVat HAVING abs(sum(L.Total))>0.001 "
                     "ORDER BY L.OrderlVat DESC");
            SetBill(*q, ecr, operNo, smetka);
            q->ExecQuery();
            if (!q->Eof()) {
                const bool vatNull = q->Fields(0).IsNull();
                const std::int64_t vat = q->Fields(0).AsInt64();
                q->Close();
                q = &docOrd_.Get("SELECT FIRST 1 L.DocUniqID, L.DocLine FROM OrderH H inner join OrderL L "
                         "on H.DocUniqID=L.DocUniqID WHERE " + std::string(kBillOrders) +
                         " AND L.OrderlVat IS NOT DISTINCT FROM CAST(:Vat AS INTEGER) "
                         "ORDER BY L.DocUniqID DESC, L.DocLine DESC");
                SetBill(*q, ecr, operNo, smetka);
                if (vatNull)
                    q->ParamByName("Vat").Clear();
                else
                    q->ParamByName("Vat").SetInt64(vat);
                q->ExecQuery();
                const std::int64_t duid = q->FieldByName("DocUniqID").AsInt64();
                const bool lineNull = q->FieldByName("DocLine").IsNull();
                const std::int64_t line = q->FieldByName("DocLine").AsInt64();
                q->Close();
                q = &docOrd_.Get("UPDATE OrderL SET NadbOtst=NadbOtst+CAST(:Rest AS NUMERIC(18,4)) "
                         "WHERE DocUniqID=:DUID AND DocLine IS NOT DISTINCT FROM CAST(:DocLine AS INTEGER) ROWS 1");
                q->ParamByName("Rest").SetCurrency(own - spread);
                q->ParamByName("DUID").SetInt64(duid);
                if (lineNull)
                    q->ParamByName("DocLine").Clear();
                else
                    q->ParamByName("DocLine").SetInt64(line);
                q->ExecQuery();
            }
            q->Close();
        }
    }

    TDocHeader h;
    h.DocSrvId = d;
    h.Ecr = ecr;
    h.EcrId = RecordInt(r, 1);
    h.Nulirane = RecordInt(r, 9);
    h.OperNo = operNo;
    h.Bon = RecordInt(r, 8);
    h.Totals = totals;
    h.Masa = MasaField(r, 6);
    h.Nadbavki = ordersSurcharge + own;
    const std::int64_t id = InsertDocHeader(docOrd_, h);

    // The order lines keep their export and printed marks.
    q = &docOrd_.Get("INSERT INTO DocL (DocUniqId,Plu,Cena,Qty,Total,TrnCode,NadbOtst,Obrab,DoclVAT,OPRNOBRAB) "
             "SELECT CAST(:DocUniqID AS INTEGER),L.Plu,L.Cena,L.Qty,L.Total,L.TrnCode,L.NadbOtst,L.Obrab,"
             "L.OrderlVAT,L.OPRNOBRAB FROM OrderH H, OrderL L WHERE (" + std::string(kBillOrders) +
             " AND L.Total<>0 AND H.DocUniqId = L.DocUniqId)");
    q->ParamByName("DocUniqID").SetInt64(id);
    SetBill(*q, ecr, operNo, smetka);
    q->ExecQuery();

    q = &docOrd_.Get("DELETE FROM OrderH H WHERE (" + std::string(kBillOrders) + ");");
    SetBill(*q, ecr, operNo, smetka);
    q->ExecQuery();
    DeleteStagedLines(docOrd_, ecr, d);
    trnDocOrd_.CommitRetaining();
}

bool TSalesposterCore::MarkZReport(int ecr, int z) {
    if (!trnKasi_.InTransaction()) trnKasi_.StartTransaction();
    bool changed = false;
    try {
        TIBSQL& q = qryZReport_;
        q.ParamByName("Z").SetInteger(z);
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ExecQuery();
        changed = q.RowsAffected() > 0;
    } catch (const std::exception&) {
        try {
            trnKasi_.Commit();
        } catch (const EIBError&) {
            // the connection is gone
        }
        throw;
    }
    trnKasi_.Commit();
    return changed;
}

void TSalesposterCore::CloseOpenOrders(int ecr, int z) { CloseOrders(db_, ecr, z); }

void TSalesposterCore::CloseOrders(TIBDatabase& db, int ecr, int z) {
    struct TOrder {
        std::int64_t DocUniqID = 0;
        std::optional<std::int64_t> EcrId, OperNo, Masa, Nulirane;
        Currency Total, Nadb;
        TDateTime LastVreme;
    };
    auto optional = [](const TIBValue& v) { return v.IsNull() ? std::nullopt : std::optional(v.AsInt64()); };
    auto set = [](TIBValue& p, const std::optional<std::int64_t>& v) {
        if (v)
            p.SetInt64(*v);
        else
            p.Clear();
    };

    TIBTransaction tr(db, kTpbReadCommitted); // rolls back unless committed
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("SELECT DocUniqID, EcrId, OperNo, Masa, Smetka, Nulirane, SUM(Total) AS Total,SUM(Nadbavki) as Nadb, "
             "MAX(Vreme) as MaxVreme FROM OrderH WHERE Ecr=:Ecr AND Nulirane <> :Z "
             "GROUP BY DocUniqID, EcrId, OperNo, Masa, Smetka, Nulirane");
    q.ParamByName("Ecr").SetInteger(ecr);
    q.ParamByName("Z").SetInteger(z);
    std::vector<TOrder> orders;
    for (q.ExecQuery(); !q.Eof(); q.Next()) {
        TOrder o;
        o.DocUniqID = q.FieldByName("DocUniqID").AsInt64();
        o.EcrId = optional(q.FieldByName("EcrId"));
        o.OperNo = optional(q.FieldByName("OperNo"));
        o.Masa = optional(q.FieldByName("Masa"));
        o.Nulirane = optional(q.FieldByName("Nulirane"));
        o.Total = q.FieldByName("Total").AsCurrency();
        o.Nadb = q.FieldByName("Nadb").AsCurrency();
        o.LastVreme = q.FieldByName("MaxVreme").AsDateTime();
        orders.push_back(o);
    }
    q.Close();

    for (const TOrder& o : orders) {
        q.SetSQL("INSERT INTO DocH (DocUniqID,DocSrvId,Ecr,EcrId,Nulirane,Vreme,OperNo,Bon,"
                 "Total0,Total1,Total2,Total3,FiscPrinted,Masa,Nadbavki,Obrab) "
                 "VALUES(GEN_ID(DOC_ID_GEN,1),0,:Ecr,:EcrId,:Nulirane,:LastVreme,:OperNo,0,:Total,0,0,0,0,:Masa,:Nadb,0) "
                 "RETURNING DocUniqID");
        q.ParamByName("Ecr").SetInteger(ecr);
        set(q.ParamByName("EcrId"), o.EcrId);
        set(q.ParamByName("Nulirane"), o.Nulirane);
        q.ParamByName("LastVreme").SetDateTime(o.LastVreme);
        set(q.ParamByName("OperNo"), o.OperNo);
        q.ParamByName("Total").SetCurrency(o.Total);
        set(q.ParamByName("Masa"), o.Masa);
        q.ParamByName("Nadb").SetCurrency(o.Nadb);
        const std::int64_t id = InsertNumberedDocument(q);

        // Held before they are copied, as in a bill's posting.
        q.SetSQL("UPDATE OrderL SET OPRNOBRAB=OPRNOBRAB WHERE DocUniqID = :Order");
        q.ParamByName("Order").SetInt64(o.DocUniqID);
        q.ExecQuery();

        q.SetSQL("INSERT INTO DocL (DocUniqId,Plu,Cena,Qty,Total,TrnCode,DocLVat,OPRNOBRAB) "
                 "SELECT CAST(:DocUniqID AS INTEGER) AS DocUniqId,L.Plu AS Plu,L.Cena AS Cena,SUM(L.Qty),"
                 "SUM(L.Total),L.TrnCode,L.OrderLVat,L.OPRNOBRAB FROM OrderH H, OrderL L "
                 "WHERE H.DocUniqID = L.DocUniqID AND H.DocUniqID = :Order AND H.Ecr = :Ecr AND L.Total <> 0 "
                 "GROUP BY L.Plu,L.Cena,L.TrnCode,L.OrderLVat,L.OPRNOBRAB "
                 "HAVING (SUM(L.Qty) < -0.001) OR (SUM(L.Qty) > 0.001)");
        q.ParamByName("DocUniqID").SetInt64(id);
        q.ParamByName("Order").SetInt64(o.DocUniqID);
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ExecQuery();

        q.SetSQL("DELETE FROM OrderH WHERE Ecr = :Ecr AND DocUniqID = :Order");
        q.ParamByName("Ecr").SetInteger(ecr);
        q.ParamByName("Order").SetInt64(o.DocUniqID);
        q.ExecQuery();
    }
    tr.Commit();
}

#include "receiptrelay/RelayDocs.h"

#include "common/AddTrnLinesToDoc.h"
#include "common/IBDBDefs.h"
#include "common/KasiDefs.h"
#include "common/LogFile.h"
#include "receiptrelay/ReceiptKeep.h"

#include <algorithm>

namespace {

// Conflicts with the sales posting service are waited out: 10 tries, 200 ms apart.
constexpr int kTryPauseMs = 200;
constexpr int kTries = 10;

const char kHeaderSql[] =
    "SELECT H.DocUniqID, H.Bon, H.ECR, K.Komentar,               \r\n"
    "H.OperNo, O.ImeOper, H.Masa, H.SumTotal AS Total, H.Nadbavki\r\n"
    "FROM DocH H LEFT OUTER JOIN Kasi K ON (H.ECR = K.LogNo)     \r\n"
    "            LEFT OUTER JOIN Opers O ON (H.OperNo = O.OperNo)\r\n"
    "WHERE (H.DocUniqId = :ParDocUniqID)                         ";

const char kLinesSql[] =
    "SELECT H.DocUniqID, L.Plu, N.Ime, L.Cena, Sum(L.Qty) AS Qty,       \r\n"
    "N.Stn, N.Grp, L.DocLVAT                                            \r\n"
    "FROM DocH H INNER JOIN DocL L ON (H.DocUniqId = L.DocUniqId)       \r\n"
    "                             AND (H.DocUniqId = :ParDocUniqID)     \r\n"
    "                             AND (BitTST(L.Obrab, 1) = 0)          \r\n"
    "LEFT OUTER JOIN Nomen N ON (L.Plu = N.PluCod)                      \r\n"
    "GROUP BY H.DocUniqID, L.Plu, N.Ime, L.Cena, N.Stn, N.Grp, L.DocLVAT\r\n"
    "ORDER BY L.Plu                                                     ";

void Start(TIBTransaction& t) {
    if (!t.InTransaction()) t.StartTransaction();
}

// Closes the statement and starts its transaction when needed: each step
// ends it with a plain commit, so that none stays open between receipts,
// holding the database's oldest snapshot.
void Ready(TIBSQL& q, const char* sql) {
    q.Close();
    Start(q.Transaction());
    q.SetSQL(sql);
}

std::optional<int> OptionalInt(const TIBValue& v) {
    if (v.IsNull()) return std::nullopt;
    return v.AsInteger();
}

template <typename T>
void BindOptional(TIBValue& param, const std::optional<T>& value) {
    if (!value)
        param.Clear();
    else if constexpr (std::is_same_v<T, Currency>)
        param.SetCurrency(*value);
    else
        param.SetInt64(*value);
}

// The DocL lines L that one sale record prints: a sale goes by item, price
// and tax group. BindSaleLines gives its parameters.
const std::string kSaleLines = "WHERE (L.DocUniqID = :ParDocUniqID)\r\n"
                               "AND (L.PLU IS NOT DISTINCT FROM :ParPLU)\r\n"
                               "AND (L.Cena IS NOT DISTINCT FROM :ParCena)\r\n"
                               "AND (L.DocLVAT IS NOT DISTINCT FROM :ParVat)";

void BindSaleLines(TIBSQL& q, const TLineKey& key) {
    q.ParamByName("ParDocUniqID").SetInteger(key.DocUniqID);
    BindOptional(q.ParamByName("ParPLU"), key.Plu);
    BindOptional(q.ParamByName("ParCena"), key.Cena);
    BindOptional(q.ParamByName("ParVat"), key.Vat);
}

// Runs a check of its own in a read-committed transaction; any exception
// is logged under `place` and answers `onError`.
template <typename R, typename F>
R InOwnTransaction(TIBDatabase& db, const char* place, R onError, F body) {
    try {
        TIBTransaction t(db, kTpbReadCommitted);
        t.StartTransaction();
        TIBSQL q(t);
        R result = body(q);
        q.Close();
        t.Commit();
        return result;
    } catch (const std::exception& e) {
        WriteLogException(place, e);
        return onError;
    }
}

} // namespace

std::string EcrInList(const TEcrSet& ecrs) {
    std::string in = "0";
    for (int ecr = NextEcrInSet(ecrs, 0); ecr != 0; ecr = NextEcrInSet(ecrs, ecr))
        in += ", :Ecr" + std::to_string(ecr);
    return in;
}

void BindEcrInList(TIBSQL& query, const TEcrSet& ecrs) {
    for (int ecr = NextEcrInSet(ecrs, 0); ecr != 0; ecr = NextEcrInSet(ecrs, ecr))
        query.ParamByName("Ecr" + std::to_string(ecr)).SetInteger(ecr);
}

TRelayDocs::TRelayDocs(TIBDatabase& db)
    : db_(db), trnProcess_(db, kTpbReadCommitted), trnTemp_(db, kTpbReadCommitted),
      trnMark_(db, kTpbReadCommitted), process_(trnProcess_), temp_(trnTemp_) {}

std::vector<int> TRelayDocs::UnprintedByReceipt(int bon, int ecr) {
    return ByReceipt(bon, ecr, 0);
}

std::vector<int> TRelayDocs::InDoubtByReceipt(int bon, int ecr) {
    return ByReceipt(bon, ecr, kFiscInDoubt);
}

std::vector<int> TRelayDocs::ByReceipt(int bon, int ecr, int fiscPrinted) {
    Ready(process_, "SELECT H.DocUniqId\r\n"
                    "FROM DocH H\r\n"
                    "WHERE H.Bon = :ParBon\r\n"
                    "AND H.Ecr = :ParEcr\r\n"
                    "AND H.FiscPrinted = :ParFisc");
    process_.ParamByName("ParBon").SetInteger(bon);
    process_.ParamByName("ParEcr").SetInteger(ecr);
    process_.ParamByName("ParFisc").SetInteger(fiscPrinted);
    std::vector<int> docs;
    for (process_.ExecQuery(); !process_.Eof(); process_.Next())
        docs.push_back(process_.Fields(0).AsInteger());
    process_.Close();
    std::sort(docs.begin(), docs.end());
    return docs;
}

std::optional<int> TRelayDocs::NextAutomatic(const TEcrSet& ecrs, const std::function<bool(int)>& skip) {
    const std::string sql = "SELECT H.DocUniqId AS CurrDocUniqID\r\n"
                            "FROM DocH H\r\n"
                            "WHERE H.FiscPrinted = 0\r\n"
                            "AND H.Ecr in (" + EcrInList(ecrs) + ")\r\n"
                            "AND H.AutoFisc = 1\r\n"
                            "ORDER BY H.DocUniqId";
    Ready(process_, sql.c_str());
    BindEcrInList(process_, ecrs);
    std::optional<int> found;
    for (process_.ExecQuery(); !process_.Eof(); process_.Next()) {
        const int doc = process_.Fields(0).AsInteger();
        if (!skip || !skip(doc)) {
            found = doc;
            break;
        }
    }
    process_.Close();
    return found;
}

std::optional<TReceiptDoc> TRelayDocs::ReadHeader(int docUniqID) {
    Ready(process_, kHeaderSql);
    process_.ParamByName("ParDocUniqID").SetInteger(docUniqID);
    process_.ExecQuery();
    std::optional<TReceiptDoc> doc;
    if (!process_.Eof()) {
        doc.emplace();
        doc->DocUniqID = process_.FieldByName("DocUniqID").AsInteger();
        doc->Bon = process_.FieldByName("Bon").AsInteger();
        doc->Ecr = process_.FieldByName("ECR").AsInteger();
        doc->Komentar = process_.FieldByName("Komentar").AsString();
        doc->OperNo = process_.FieldByName("OperNo").AsInteger();
        doc->OperName = process_.FieldByName("ImeOper").AsString();
        doc->Masa = process_.FieldByName("Masa").AsInteger();
        doc->Total = process_.FieldByName("Total").AsCurrency();
        doc->Nadbavki = process_.FieldByName("Nadbavki").AsCurrency();
    }
    process_.Close();
    return doc;
}

void TRelayDocs::ReadLines(TReceiptDoc& doc, bool printedBefore) {
    Ready(process_, kLinesSql);
    process_.ParamByName("ParDocUniqID").SetInteger(doc.DocUniqID);
    doc.Lines.clear();
    for (process_.ExecQuery(); !process_.Eof(); process_.Next()) {
        TReceiptLine line;
        const TIBValue& plu = process_.FieldByName("Plu");
        if (!plu.IsNull()) line.Plu = plu.AsInt64();
        line.Name = process_.FieldByName("Ime").AsString();
        const TIBValue& cena = process_.FieldByName("Cena");
        if (!cena.IsNull()) line.Cena = cena.AsCurrency();
        line.Qty = process_.FieldByName("Qty").AsCurrency();
        line.Stn = process_.FieldByName("Stn").AsInteger();
        line.Grp = process_.FieldByName("Grp").AsInteger();
        line.Vat = OptionalInt(process_.FieldByName("DocLVAT"));
        doc.Lines.push_back(std::move(line));
    }
    process_.Close();
    if (!printedBefore) return;
    // The marks the line marking sets: an earlier receipt printed them.
    Ready(process_, "SELECT FIRST 1 1\r\n"
                    "FROM DocL L\r\n"
                    "WHERE (L.DocUniqID = :ParDocUniqID)\r\n"
                    "AND (BitTST(L.Obrab, 1) = 1)");
    process_.ParamByName("ParDocUniqID").SetInteger(doc.DocUniqID);
    process_.ExecQuery();
    doc.PrintedBefore = !process_.Eof();
    process_.Close();
}

void TRelayDocs::EndComposition() {
    for (TIBSQL* q : {&process_, &temp_}) {
        try {
            q->Close();
            if (q->Transaction().InTransaction()) q->Transaction().Commit();
        } catch (const std::exception& e) {
            WriteLogException("EndComposition", e);
        }
    }
}

bool TRelayDocs::MarkSold(const TRelayRecord& sale, const TRelayRecord* printedBefore) {
    std::vector<TMarkStep> steps;
    // Two sales of one document: it stays in doubt from the one to the other.
    const bool sameDoc = printedBefore && printedBefore->DocUniqID == sale.DocUniqID && sale.Line;
    if (printedBefore)
        steps.push_back({printedBefore->DocUniqID, &printedBefore->Line, TSaleMark::Printed, !sameDoc});
    steps.push_back({sale.DocUniqID, &sale.Line, TSaleMark::Sent, !sameDoc});
    return WriteSaleMarks(steps, sale.Line ? "MarkPLUAsObrabStartDetailed" : "MarkAsObrabSummarized",
                          "the sale is not sent");
}

void TRelayDocs::ConfirmSold(const TRelayRecord& sale) {
    WriteSaleMarks({{sale.DocUniqID, &sale.Line, TSaleMark::Printed}}, "ConfirmSold", "the sale stays in doubt");
}

void TRelayDocs::UnmarkSold(const TRelayRecord& sale) {
    WriteSaleMarks({{sale.DocUniqID, &sale.Line, TSaleMark::NotPrinted}},
                   sale.Line ? "UnmarkPLUAsObrabDetailed" : "UnmarkAsObrabSummarized", "the sale stays in doubt");
}

void TRelayDocs::ApplySaleMark(const TMarkStep& step) {
    const int docUniqID = step.DocUniqID;
    const std::optional<TLineKey>& line = *step.Line;
    const TSaleMark mark = step.Mark;
    TIBSQL* doc = nullptr;
    if (line) {
        const char* obrab = mark == TSaleMark::Sent         ? "BIN_OR(L.Obrab, 6)" // bits 1 and 2
                            : mark == TSaleMark::NotPrinted ? "BIN_AND(L.Obrab, BIN_NOT(6))"
                                                            : "BIN_OR(BIN_AND(L.Obrab, BIN_NOT(4)), 2)";
        TIBSQL& lines = MarkStatement(std::string("UPDATE DocL L\r\n"
                                                  "SET L.Obrab = ") + obrab + "\r\n" + kSaleLines);
        BindSaleLines(lines, *line);
        TryExecQuery(lines, kTryPauseMs, kTries, true);
        lines.Close();
        if (!step.Document) return;
        // The document is in doubt while one of its lines is. A result
        // leaves its marking to the end of the receipt; the operator's
        // word marks it printed when nothing of it is left unprinted.
        const std::string unprinted = "EXISTS (SELECT 1 FROM DocL L WHERE L.DocUniqID = H.DocUniqId AND "
                                      "BitTST(L.Obrab, 1) = 0)";
        doc = &MarkStatement(mark == TSaleMark::Sent
                         ? std::string("UPDATE DocH H\r\n"
                                       "SET H.FiscPrinted = 2\r\n"
                                       "WHERE (H.DocUniqId = :ParDocUniqID) AND (H.FiscPrinted = 0)")
                         : "UPDATE DocH H\r\n"
                           "SET H.FiscPrinted = " +
                               (mark == TSaleMark::Settled ? "IIF(" + unprinted + ", 0, 1)" : std::string("0")) +
                               "\r\n"
                               "WHERE (H.DocUniqId = :ParDocUniqID) AND (H.FiscPrinted = 2)\r\n"
                               "AND NOT EXISTS (SELECT 1 FROM DocL L WHERE L.DocUniqID = H.DocUniqId "
                               "AND BitTST(L.Obrab, 2) = 1)");
    } else {
        doc = &MarkStatement("UPDATE DocH H\r\n"
                             "SET H.FiscPrinted = :ParPrinted\r\n"
                             "WHERE (H.DocUniqId = :ParDocUniqID)");
        doc->ParamByName("ParPrinted")
            .SetInteger(mark == TSaleMark::Sent ? kFiscInDoubt : mark == TSaleMark::NotPrinted ? 0 : 1);
    }
    doc->ParamByName("ParDocUniqID").SetInteger(docUniqID);
    TryExecQuery(*doc, kTryPauseMs, kTries, true);
    doc->Close();
}

TIBSQL& TRelayDocs::MarkStatement(const std::string& sql) {
    std::unique_ptr<TIBSQL>& q = markStatements_[sql];
    if (!q) {
        q = std::make_unique<TIBSQL>(trnMark_);
        q->SetSQL(sql);
    }
    return *q;
}

bool TRelayDocs::WriteSaleMarks(const std::vector<TMarkStep>& steps, const char* place, const char* failed) {
    try {
        Start(trnMark_);
        for (const TMarkStep& step : steps)
            ApplySaleMark(step);
        trnMark_.Commit();
        return true;
    } catch (const std::exception& e) {
        WriteLogException(place, e, failed);
        try {
            for (auto& [sql, q] : markStatements_)
                q->Close();
            if (trnMark_.InTransaction()) trnMark_.Rollback();
        } catch (const std::exception&) {
        }
        return false;
    }
}

std::vector<TSaleInDoubt> TRelayDocs::SalesInDoubt() {
    Ready(process_, "SELECT H.DocUniqId, H.Bon, H.Ecr, H.SumTotal - COALESCE(H.Nadbavki, 0)\r\n"
                    "FROM DocH H\r\n"
                    "WHERE H.FiscPrinted = 2\r\n"
                    "ORDER BY H.DocUniqId");
    std::vector<TSaleInDoubt> docs;
    for (process_.ExecQuery(); !process_.Eof(); process_.Next()) {
        TSaleInDoubt d;
        d.DocUniqID = process_.Fields(0).AsInteger();
        d.Bon = process_.Fields(1).AsInteger();
        d.Ecr = process_.Fields(2).AsInteger();
        d.Amount = process_.Fields(3).AsCurrency();
        docs.push_back(d);
    }
    process_.Close();
    std::vector<TSaleInDoubt> sales;
    for (const TSaleInDoubt& d : docs) {
        Ready(process_, "SELECT L.Plu, L.Cena, L.DocLVAT, SUM(L.Qty), SUM(L.Total)\r\n"
                        "FROM DocL L\r\n"
                        "WHERE (L.DocUniqID = :ParDocUniqID) AND (BitTST(L.Obrab, 2) = 1)\r\n"
                        "GROUP BY L.Plu, L.Cena, L.DocLVAT\r\n"
                        "ORDER BY L.Plu, L.Cena");
        process_.ParamByName("ParDocUniqID").SetInteger(d.DocUniqID);
        const std::size_t before = sales.size();
        for (process_.ExecQuery(); !process_.Eof(); process_.Next()) {
            TSaleInDoubt s = d;
            TLineKey key{d.DocUniqID, std::nullopt, std::nullopt, std::nullopt};
            if (!process_.Fields(0).IsNull()) key.Plu = process_.Fields(0).AsInt64();
            if (!process_.Fields(1).IsNull()) key.Cena = process_.Fields(1).AsCurrency();
            key.Vat = OptionalInt(process_.Fields(2));
            s.Line = key;
            s.Qty = process_.Fields(3).AsCurrency();
            s.Amount = process_.Fields(4).AsCurrency();
            sales.push_back(std::move(s));
        }
        process_.Close();
        // No line in doubt: the summary sale of the whole document.
        if (sales.size() == before) sales.push_back(d);
    }
    EndComposition();
    return sales;
}

bool TRelayDocs::SettleInDoubt(const TSaleInDoubt& sale, bool printed) {
    return WriteSaleMarks({{sale.DocUniqID, &sale.Line, printed ? TSaleMark::Settled : TSaleMark::NotPrinted}},
                          "SettleInDoubt", "the sale stays in doubt");
}

std::string SaleInDoubtText(const TSaleInDoubt& sale) {
    std::string text = "document " + std::to_string(sale.DocUniqID) + " (receipt " + std::to_string(sale.Bon) +
                       " of ECR " + std::to_string(sale.Ecr) + "): ";
    if (!sale.Line) return text + "the summary sale of " + sale.Amount.ToString(2);
    const TLineKey& k = *sale.Line;
    return text + "item " + (k.Plu ? std::to_string(*k.Plu) : std::string("NULL")) + ", " + sale.Qty.ToString(3) +
           " x " + (k.Cena ? k.Cena->ToString(2) : std::string("NULL"));
}

bool TRelayDocs::MarkDocDetailed(int docUniqID) {
    try {
        // A line in doubt is not printed either.
        Ready(process_, "SELECT *\r\n"
                        "FROM DocL L\r\n"
                        "WHERE (L.DocUniqID = :ParDocUniqID)\r\n"
                        "AND (BitTST(L.Obrab, 1) = 0 OR BitTST(L.Obrab, 2) = 1)");
        process_.ParamByName("ParDocUniqID").SetInteger(docUniqID);
        TryExecQuery(process_, kTryPauseMs, kTries, true);
        const bool allPrinted = process_.Eof();
        process_.Close();
        if (allPrinted) SetFiscPrinted(docUniqID);
        trnProcess_.Commit();
        return allPrinted;
    } catch (const std::exception& e) {
        WriteLogException("MarkAsObrabDetailed", e);
        return false;
    }
}

void TRelayDocs::SetFiscPrinted(int docUniqID) {
    process_.SetSQL("UPDATE DocH H\r\n"
                    "SET H.FiscPrinted = 1\r\n"
                    "WHERE (H.DocUniqId = :ParDocUniqID)");
    process_.ParamByName("ParDocUniqID").SetInteger(docUniqID);
    TryExecQuery(process_, kTryPauseMs, kTries, true);
    process_.Close();
}

std::optional<TPrintedIdentity> TRelayDocs::Identity(int docUniqID) {
    Ready(process_, "SELECT H.Ecr, H.DocSrvId, H.Bon, H.SumTotal FROM DocH H WHERE H.DocUniqId = "
                    ":ParDocUniqID");
    process_.ParamByName("ParDocUniqID").SetInteger(docUniqID);
    process_.ExecQuery();
    std::optional<TPrintedIdentity> doc;
    if (!process_.Eof()) {
        doc.emplace();
        doc->DocUniqID = docUniqID;
        doc->Ecr = process_.Fields(0).AsInteger();
        doc->DocSrvID = process_.Fields(1).AsInteger();
        doc->Bon = process_.Fields(2).AsInteger();
        doc->Total = process_.Fields(3).AsCurrency();
    }
    process_.Close();
    return doc;
}

bool TRelayDocs::MarkPrintedBefore(int docUniqID) {
    try {
        Ready(process_,
              "UPDATE DocL L SET L.Obrab = BitSet(L.Obrab, 1) WHERE L.DocUniqID = :ParDocUniqID");
        process_.ParamByName("ParDocUniqID").SetInteger(docUniqID);
        TryExecQuery(process_, kTryPauseMs, kTries, true);
        process_.Close();
        SetFiscPrinted(docUniqID);
        trnProcess_.Commit();
        return true;
    } catch (const std::exception& e) {
        WriteLogException("MarkPrintedBefore", e);
        try {
            process_.Close();
            if (trnProcess_.InTransaction()) trnProcess_.Rollback();
        } catch (const std::exception&) {
            // the connection is gone; the server rolls back by itself
        }
        return false;
    }
}

bool TRelayDocs::MarkDocSummarized(bool salePrinted) {
    try {
        Start(trnProcess_);
        process_.Close();
        trnProcess_.Commit();
        return salePrinted;
    } catch (const std::exception& e) {
        WriteLogException("MarkAsObrabSummarized", e);
        return false;
    }
}

void TRelayDocs::UpdateZeroing(int ecr, int zeroing) {
    Ready(process_, "UPDATE Kasi SET ObrabNulirane = :Nulirane,\r\n"
                    "NulDocUniqID = gen_id(DOC_ID_GEN,0)\r\n"
                    "WHERE (LogNo = :ECR\r\n"
                    "AND (ObrabNulirane <> :Nulirane OR ObrabNulirane IS NULL))");
    process_.ParamByName("Nulirane").SetInteger(zeroing);
    process_.ParamByName("ECR").SetInteger(ecr);
    process_.ExecQuery();
    process_.Close();
}

bool TRelayDocs::MarkDocInDoubt(int docUniqID) {
    try {
        Ready(process_, "UPDATE DocH H\r\n"
                        "SET H.FiscPrinted = 2\r\n"
                        "WHERE (H.DocUniqId = :ParDocUniqID)");
        process_.ParamByName("ParDocUniqID").SetInteger(docUniqID);
        TryExecQuery(process_, kTryPauseMs, kTries, true);
        process_.Close();
        trnProcess_.Commit();
        return true;
    } catch (const std::exception& e) {
        WriteLogException("MarkDocInDoubt", e);
        return false;
    }
}

TRelayDocs::TSaleState TRelayDocs::SaleState(const TRelayRecord& sale) {
    TSaleState state = TSaleState::Unprinted;
    if (!sale.Line) {
        Ready(process_, "SELECT H.FiscPrinted FROM DocH H WHERE H.DocUniqId = :ParDocUniqID");
        process_.ParamByName("ParDocUniqID").SetInteger(sale.DocUniqID);
        process_.ExecQuery();
        const int printed = process_.Eof() ? 0 : process_.Fields(0).AsInteger();
        state = printed == kFiscInDoubt ? TSaleState::InDoubt : printed ? TSaleState::Printed : TSaleState::Unprinted;
    } else {
        static const std::string sql = "SELECT MAX(BitTST(L.Obrab, 2)), MIN(BitTST(L.Obrab, 1))\r\n"
                                       "FROM DocL L\r\n" + kSaleLines;
        Ready(process_, sql.c_str());
        BindSaleLines(process_, *sale.Line);
        process_.ExecQuery();
        if (!process_.Eof() && !process_.Fields(0).IsNull())
            state = process_.Fields(0).AsInteger() == 1   ? TSaleState::InDoubt
                    : process_.Fields(1).AsInteger() == 1 ? TSaleState::Printed
                                                          : TSaleState::Unprinted;
    }
    process_.Close();
    trnProcess_.Commit();
    return state;
}

void TRelayDocs::CommitAll() {
    for (TIBSQL* q : {&process_, &temp_}) {
        try {
            q->Close();
            if (q->Transaction().InTransaction()) q->Transaction().Commit();
        } catch (const std::exception&) {
        }
    }
}

// --- Start checks ---------------------------------------------------------------

int ReadFiscalEcr(TIBDatabase& db, int ecr, TFiscalEcrInfo& info) {
    if (ecr == 0) return kReasonNoFiscalEcr;
    return InOwnTransaction(db, "ReadFiscalEcr", int{kReasonFiscalEcrError}, [&](TIBSQL& q) {
        q.SetSQL("SELECT K.DecPoint, K.Model, K.ID\r\n"
                 "FROM Kasi K\r\n"
                 "WHERE K.LogNo = :ParLogNo");
        q.ParamByName("ParLogNo").SetInteger(ecr);
        q.ExecQuery();
        if (q.Eof()) return int{kReasonFiscalEcrUnknown};
        const int model = q.FieldByName("Model").AsInteger();
        if (model < 1 || model > kModelCount) return int{kReasonBadModel};
        info.Model = model;
        info.DecPoint = q.FieldByName("DecPoint").AsInteger();
        return 0;
    });
}

int ReadSummaryItem(TIBDatabase& db, std::int64_t plu, TSummaryItem& item) {
    return InOwnTransaction(db, "ReadSummaryItem", int{kReasonFiscalEcrError}, [&](TIBSQL& q) {
        q.SetSQL("SELECT N.Ime, N.Stn, N.Grp, N.Vat\r\n"
                 "FROM Nomen N\r\n"
                 "WHERE N.PLUCod = :ParPLUCode");
        q.ParamByName("ParPLUCode").SetInt64(plu);
        q.ExecQuery();
        if (q.Eof()) return int{kReasonNoSummaryItem};
        item.Plu = plu;
        item.Name = q.FieldByName("Ime").AsString().substr(0, 255);
        item.Stn = q.FieldByName("Stn").AsInteger();
        item.Grp = q.FieldByName("Grp").AsInteger();
        item.Vat = q.FieldByName("Vat").AsInteger();
        return 0;
    });
}

bool IsKeyBoardLocked(TIBDatabase& db, int ecr) {
    return InOwnTransaction(db, "IsKeyBoardLocked", false, [&](TIBSQL& q) {
        q.SetSQL("SELECT K.Model\r\n"
                 "FROM Kasi K\r\n"
                 "WHERE K.LogNo = :ParLogNo");
        q.ParamByName("ParLogNo").SetInteger(ecr);
        q.ExecQuery();
        if (q.Eof()) {
            WriteLog("ERROR in IsKeyBoardLocked: ECR with LogNo: " + std::to_string(ecr) + " not found", 0);
            return false;
        }
        const int model = q.Fields(0).AsInteger();
        if (model < 1 || model > kModelCount) {
            WriteLog("ERROR in IsKeyBoardLocked: ECR with LogNo: " + std::to_string(ecr) + " - unknown model", 0);
            return false;
        }
        const int kind = ModelKind(model);
        return kind >= 1 && kind <= 6;
    });
}

// --- The fiscal ECR's documents ------------------------------------------------

void TFiscalDocs::Clear() {
    docs_.clear();
    open_.clear();
}

bool TFiscalDocs::IsStaged(const TStagedLine& line) {
    TIBTransaction t(db_, kTpbReadCommitted);
    t.StartTransaction();
    TIBSQL q(t);
    q.SetSQL("SELECT FIRST 1 1 FROM TrnLines\r\n"
             "WHERE (Ecr = :ParEcr) AND (DocSrvID = :ParDocSrvID) AND (DocLine = :ParDocLine)\r\n"
             "AND (TrnCode = :ParTrnCode)");
    q.ParamByName("ParEcr").SetInteger(line.Ecr);
    q.ParamByName("ParDocSrvID").SetInteger(line.DocSrvID);
    q.ParamByName("ParDocLine").SetInteger(line.DocLine);
    q.ParamByName("ParTrnCode").SetInteger(line.TrnCode);
    q.ExecQuery();
    const bool staged = !q.Eof();
    q.Close();
    t.Commit();
    return staged;
}

void TFiscalDocs::Stage(const TStagedLine& line) {
    open_.push_back(line);
    Flush();
}

void TFiscalDocs::CloseReceipt(const TFiscalDoc& doc) {
    docs_.push_back({std::move(open_), doc});
    open_.clear();
    Flush();
}

bool TFiscalDocs::StageLines(std::vector<TStagedLine>& lines) {
    std::size_t done = 0;
    for (; done < lines.size(); ++done) {
        const TStagedLine& l = lines[done];
        try {
            AddTrnLine(staging_, l.Ecr, l.PriceHasDecimals, l.DocSrvID, l.DocLine, l.Plu, l.Cena, l.Qty,
                       l.TrnCode, l.TrnVAT);
            if (keep_) keep_->Staged(l.KeptSeq, l);
        } catch (const std::exception& e) {
            // Only a line the database refuses for its own values would fail
            // for ever; anything else (a conflict, a full disk, a lost
            // connection) may pass.
            if (!FailsForGood(e)) {
                WriteLogException("AddTrnLine", e, "staged again with the next line");
                break;
            }
            WriteLogException("AddTrnLine", e, "the line cannot be staged and is left out");
            if (keep_) keep_->Staged(l.KeptSeq, l); // not tried again at the next start either
        }
    }
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(done));
    return lines.empty();
}

bool TFiscalDocs::Flush() {
    while (!docs_.empty()) {
        TWaitingDoc& head = docs_.front();
        if (!StageLines(head.Lines)) return false;
        const TFiscalDoc& d = head.Doc;
        if (d.Make) {
            try {
                WriteLog("Before AddDocFromTrnLines", 4);
                AddTrnLinesToDoc(db_, d.DocSrvID, d.Ecr, d.EcrID, d.Nulirane, d.OperNo, d.Bon);
                WriteLog("After AddDocFromTrnLines", 4);
            } catch (const std::exception&) {
                // AddTrnLinesToDoc logged it; the receipt's lines stay staged.
                WriteLog("Document of the receipt " + std::to_string(-d.DocSrvID) +
                             " not made; tried again before the next receipt's lines", 0);
                return false;
            }
        }
        if (keep_) keep_->Ended(d.KeptSeq);
        docs_.pop_front();
    }
    return StageLines(open_);
}

std::size_t TFiscalDocs::WaitingLines() const {
    std::size_t n = open_.size();
    for (const TWaitingDoc& d : docs_)
        n += d.Lines.size();
    return n;
}

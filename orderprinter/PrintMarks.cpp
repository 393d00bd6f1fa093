#include "orderprinter/PrintMarks.h"

#include "common/IBDBDefs.h"
#include "common/LogFile.h"

#include <vector>

namespace {

constexpr int kPauseMs = 200;
constexpr int kTries = 10;

std::size_t Index(TDocKind kind) {
    return kind == TDocKind::Orders ? 0 : 1;
}

constexpr TDocKind kKinds[] = {TDocKind::Orders, TDocKind::Bills};

void Run(TIBSQL& q, bool patient = true) {
    TryExecQuery(q, patient ? kPauseMs : 0, patient ? kTries : 1, true);
}

constexpr const char* kDepartmentItems = "L.Plu IN (SELECT N.PluCod FROM Nomen N WHERE N.Stn = :ParStn)";

std::vector<int> Members(const TEcrSet& set) {
    std::vector<int> members;
    for (int n = NextEcrInSet(set, 0); n != 0; n = NextEcrInSet(set, n))
        members.push_back(n);
    return members;
}

} // namespace

const TDocTables& DocTables(TDocKind kind) {
    static const TDocTables tables[] = {
        {"OrderH", "OrderL", "LastProcessedOrderDUID", "Order", "Orders"},
        {"DocH", "DocL", "LastProcessedDocDUID", "Doc", "Docs"},
    };
    return tables[Index(kind)];
}

std::string EcrListParams(const TEcrSet& ecrs) {
    std::string list = "(:Ecr0";
    for (int n : Members(ecrs))
        list += ", :Ecr" + std::to_string(n);
    return list + ")";
}

void BindEcrList(TIBSQL& query, const TEcrSet& ecrs) {
    query.ParamByName("Ecr0").SetInteger(0);
    for (int n : Members(ecrs))
        query.ParamByName("Ecr" + std::to_string(n)).SetInteger(n);
}

// --- Departments --------------------------------------------------------------------

TDepartmentMarks::TDepartmentMarks(TIBTransaction& tr, bool patient)
    : tr_(tr), patient_(patient), get_{TIBSQL(tr), TIBSQL(tr)}, set_{TIBSQL(tr), TIBSQL(tr)} {
    for (TDocKind kind : kKinds) {
        const std::string mark = DocTables(kind).Mark;
        get_[Index(kind)].SetSQL("SELECT D." + mark +
                                 " FROM Departments D WHERE D.DepNo = :ParStn");
        set_[Index(kind)].SetSQL("UPDATE Departments D SET D." + mark +
                                 " = :ParDUID WHERE D.DepNo = :ParStn");
    }
}

std::optional<int> TDepartmentMarks::Get(TDocKind kind, int department) {
    TIBSQL& q = get_[Index(kind)];
    try {
        return InTransaction(tr_, [&] {
            q.ParamByName("ParStn").SetInteger(department);
            Run(q, patient_);
            const int last = q.Eof() ? 0 : q.Fields(0).AsInteger();
            q.Close();
            return last;
        });
    } catch (const std::exception& e) {
        q.Close();
        WriteLog(std::string("EXCEPTION in GetLastProcessed") + DocTables(kind).Name + ": \r\n" +
                     e.what(),
                 0);
        return std::nullopt;
    }
}

bool TDepartmentMarks::Set(TDocKind kind, int department, int duid) {
    TIBSQL& q = set_[Index(kind)];
    try {
        InTransaction(tr_, [&] {
            q.ParamByName("ParDUID").SetInteger(duid);
            q.ParamByName("ParStn").SetInteger(department);
            Run(q, patient_);
        });
        return true;
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in SetLastProcessed") + DocTables(kind).Name + ": \r\n" +
                     e.what(),
                 0);
        return false;
    }
}

// --- Documents ----------------------------------------------------------------------

TDocumentMarks::TDocumentMarks(TIBTransaction& tr, bool patient)
    : tr_(tr), patient_(patient), head_{TIBSQL(tr), TIBSQL(tr)}, lines_{TIBSQL(tr), TIBSQL(tr)},
      billCopies_(tr), inTicket_(tr), marks_(tr, patient) {
    for (TDocKind kind : kKinds) {
        head_[Index(kind)].SetSQL(std::string("UPDATE ") + DocTables(kind).Head +
                                  " H SET H.OPrnObrab = BitSET(H.OPrnObrab, :ParStn)"
                                  " WHERE H.DocUniqId = :ParDocUniqId");
        lines_[Index(kind)].SetSQL(std::string("UPDATE ") + DocTables(kind).Lines +
                                   " L SET L.OPrnObrab = 1 WHERE L.DocUniqId = :ParDocUniqId AND " +
                                   kDepartmentItems);
    }
    // A bill is numbered after the orders it is made of.
    billCopies_.SetSQL(std::string("UPDATE DocL L SET L.OPrnObrab = 1 WHERE L.DocUniqId > "
                                   ":ParDocUniqId AND L.OPrnObrab = :ParInTicket AND ") +
                       kDepartmentItems);
    inTicket_.SetSQL(std::string("UPDATE OrderL L SET L.OPrnObrab = :ParInTicket WHERE "
                                 "L.DocUniqId = :ParDocUniqId AND L.OPrnObrab <> 1 AND ") +
                     kDepartmentItems);
}

bool TDocumentMarks::MarkProcessed(TDocKind kind, int duid, int department, std::string* failure) {
    return Mark(kind, duid, department, false, failure);
}

bool TDocumentMarks::MarkPrinted(TDocKind kind, int duid, int department, std::string* failure) {
    return Mark(kind, duid, department, true, failure);
}

namespace {

void Failed(const std::string& routine, const std::exception& e, std::string* failure) {
    if (failure)
        *failure = e.what();
    else
        WriteLog("EXCEPTION in " + routine + ": \r\n" + e.what(), 0);
}

} // namespace

bool TDocumentMarks::Mark(TDocKind kind, int duid, int department, bool lines,
                          std::string* failure) {
    const bool copies = lines && kind == TDocKind::Orders && MarkBillCopies;
    try {
        InTransaction(tr_, [&] {
            for (TIBSQL* q : {lines ? &lines_[Index(kind)] : nullptr,
                              copies ? &billCopies_ : nullptr, &head_[Index(kind)]}) {
                if (!q) continue;
                q->ParamByName("ParStn").SetInteger(department);
                q->ParamByName("ParDocUniqId").SetInteger(duid);
                if (q == &billCopies_) q->ParamByName("ParInTicket").SetInteger(InTicketMark(duid));
                Run(*q, patient_);
            }
            if (!marks_.Set(kind, department, duid))
                throw EIBError("the department's mark was not written");
        });
        return true;
    } catch (const std::exception& e) {
        Failed(std::string("Mark") + DocTables(kind).Name + "AsProcessed", e, failure);
        return false;
    }
}

bool TDocumentMarks::MarkInTicket(int order, int department, std::string* failure) {
    try {
        inTicket_.ParamByName("ParInTicket").SetInteger(InTicketMark(order));
        inTicket_.ParamByName("ParDocUniqId").SetInteger(order);
        inTicket_.ParamByName("ParStn").SetInteger(department);
        Run(inTicket_, patient_);
        return true;
    } catch (const std::exception& e) {
        Failed("MarkOrderInTicket", e, failure);
        return false;
    }
}

// --- The dialogs' count and marking ---------------------------------------------------

TNotPrinted GetNotPrintedCount(TIBDatabase& db, const TEcrSet& departments, const TEcrSet& ecrs,
                               TIBTransaction* tr) {
    if (!db.Connected()) {
        WriteLog("ASSERTION FAIL in GetNoPrintedCount: no connection to Database", 0);
        return {};
    }
    TIBTransaction own(db, kTpbReadCommitted);
    TIBTransaction& t = tr ? *tr : own;
    try {
        return InTransaction(t, [&] {
            TDepartmentMarks marks(t);
            TNotPrinted count;
            for (TDocKind kind : kKinds) {
                TIBSQL q(t);
                q.SetSQL(std::string("SELECT COUNT(H.DocUniqID) FROM ") + DocTables(kind).Head +
                         " H WHERE H.DocUniqID > :ParLastProcessedDUID AND H.ECR IN " +
                         EcrListParams(ecrs) + " AND (BitTST(H.OPrnObrab, :ParStn) = 0)");
                for (int n : Members(departments)) {
                    const std::optional<int> last = marks.Get(kind, n);
                    if (!last)
                        throw EIBError("the mark of department " + std::to_string(n) +
                                       " was not read");
                    q.ParamByName("ParLastProcessedDUID").SetInteger(*last);
                    q.ParamByName("ParStn").SetInteger(n);
                    BindEcrList(q, ecrs);
                    Run(q);
                    (kind == TDocKind::Orders ? count.Orders : count.Bills) +=
                        q.Fields(0).AsInteger();
                    q.Close();
                }
            }
            return count;
        });
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in GetNotPrintedCount: \r\n") + e.what(), 0);
        return {};
    }
}

bool MarkAllNotPrinted(TIBDatabase& db, const TEcrSet& departments, bool bills, bool orders,
                       TIBTransaction* tr) {
    TIBTransaction own(db, kTpbReadCommitted);
    TIBTransaction& t = tr ? *tr : own;
    // In a transaction of the caller's a savepoint undoes a marking that
    // failed half-way; the caller's own work stays.
    const bool callers = t.InTransaction();
    try {
        InTransaction(t, [&] {
            if (callers) db.ExecuteImmediate(t, "SAVEPOINT MarkAllNotPrinted");
            try {
                TDepartmentMarks marks(t);
                for (TDocKind kind : kKinds) {
                    if (!(kind == TDocKind::Orders ? orders : bills)) continue;
                    const TDocTables& tables = DocTables(kind);
                    TIBSQL lines(t), heads(t), newest(t);
                    lines.SetSQL(
                        std::string("UPDATE ") + tables.Lines +
                        " L SET L.OPrnObrab = 1 WHERE L.DocUniqId > :ParLastProcessedDUID"
                        " AND L.Plu IN (SELECT N.PluCod FROM Nomen N WHERE N.Stn = :ParStn)");
                    heads.SetSQL(std::string("UPDATE ") + tables.Head +
                                 " H SET H.OPrnObrab = BitSET(H.OPrnObrab, :ParStn)"
                                 " WHERE H.DocUniqId > :ParLastProcessedDUID");
                    newest.SetSQL(std::string("SELECT MAX(H.DocUniqID) FROM ") + tables.Head +
                                  " H WHERE BitTST(H.OPrnObrab, :ParStn) = 1");
                    for (int n : Members(departments)) {
                        const std::optional<int> last = marks.Get(kind, n);
                        if (!last)
                            throw EIBError("the mark of department " + std::to_string(n) +
                                           " was not read");
                        for (TIBSQL* q : {&lines, &heads}) {
                            q->ParamByName("ParLastProcessedDUID").SetInteger(*last);
                            q->ParamByName("ParStn").SetInteger(n);
                            Run(*q);
                        }
                        newest.ParamByName("ParStn").SetInteger(n);
                        Run(newest);
                        const int max =
                            newest.Fields(0).IsNull() ? 0 : newest.Fields(0).AsInteger();
                        newest.Close();
                        if (!marks.Set(kind, n, max))
                            throw EIBError("the mark of department " + std::to_string(n) +
                                           " was not written");
                    }
                }
            } catch (...) {
                if (callers) db.ExecuteImmediate(t, "ROLLBACK TO SAVEPOINT MarkAllNotPrinted");
                throw;
            }
            if (callers) db.ExecuteImmediate(t, "RELEASE SAVEPOINT MarkAllNotPrinted ONLY");
        });
        return true;
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in MarkAllNotPrinted: \r\n") + e.what(), 0);
        return false;
    }
}

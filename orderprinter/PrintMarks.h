// What the department printers have printed, as the database keeps it:
// bit n of a header's OPrnObrab once department n printed the document, a
// line's OPrnObrab once its item's department printed it in a ticket, and
// per department in table Departments the last document of each kind that
// it printed (only documents above it are looked at). Orders (OrderH,
// OrderL) and bills (DocH, DocL) are marked alike.
//
// A line's OPrnObrab: 0 not printed, 1 printed, and -N (InTicketMark) while
// it is in the ticket of order N on its printer, where bills are printed
// too. The posting copies an order's lines into the bill made of it with
// their marks, so a bill made while the order's ticket prints carries -N:
// the ticket's end marks those copies printed too, and the bill does not
// print them again. A -N left by a ticket cut short by a stop counts as not
// printed.
//
// Every value is a bound parameter. Statements run through TryExecQuery
// (patient: 200 ms between tries, 10 tries; otherwise one try; errors
// logged); the routines log their failures with their own names and never
// raise. A routine that is given a transaction starts it when it is not
// active and commits only what it started: a transaction that was active
// already is the caller's to end. Main thread only.
#pragma once

#include "common/MerovoMsg.h"
#include "platform/IBClient.h"

#include <optional>
#include <string>
#include <type_traits>

enum class TDocKind { Orders, Bills };

// The tables and names of a kind.
struct TDocTables {
    const char* Head;   // "OrderH" / "DocH"
    const char* Lines;  // "OrderL" / "DocL"
    const char* Mark;   // "LastProcessedOrderDUID" / "LastProcessedDocDUID"
    const char* Name;   // "Order" / "Doc", as the routines' log names have it
    const char* Plural; // "Orders" / "Docs"
};
const TDocTables& DocTables(TDocKind kind);

// The OPrnObrab of a line in the ticket of order `order` while it prints.
inline int InTicketMark(int order) {
    return -order;
}

// "(:Ecr0, :Ecr1, ...)" for an IN list of the set's members, with a leading
// 0 so that an empty set still gives a valid list; BindEcrList gives the
// parameters their numbers.
std::string EcrListParams(const TEcrSet& ecrs);
void BindEcrList(TIBSQL& query, const TEcrSet& ecrs);

// Runs `work` in the transaction, started when it is not active. A
// transaction this started is committed afterwards (rolled back when work
// raises, which passes on); one that was active is left as it is.
template <typename TWork> auto InTransaction(TIBTransaction& tr, TWork&& work) {
    const bool started = !tr.InTransaction();
    if (started) tr.StartTransaction();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            if (started) tr.Commit();
        } else {
            auto result = work();
            if (started) tr.Commit();
            return result;
        }
    } catch (...) {
        if (started && tr.InTransaction()) tr.Rollback();
        throw;
    }
}

// A department's marks in Departments, through statements prepared once
// on the given transaction.
class TDepartmentMarks {
public:
    explicit TDepartmentMarks(TIBTransaction& tr, bool patient = true);

    // GetLastProcessedOrder / GetLastProcessedDoc: the department's mark, 0
    // for a department without a row; none when it could not be read.
    std::optional<int> Get(TDocKind kind, int department);
    // SetLastProcessedOrder / SetLastProcessedDoc; false when it failed.
    bool Set(TDocKind kind, int department, int duid);

private:
    TIBTransaction& tr_;
    bool patient_;
    TIBSQL get_[2];
    TIBSQL set_[2];
};

// MarkOrderAsProcessed / MarkDocAsProcessed: bit n of the header's
// OPrnObrab and the department's mark := duid, through statements prepared
// once on the given transaction. One that is not active is started and
// committed (all or nothing changes); in an active one the caller commits.
// False when it failed: logged, or with `failure` given, told there.
class TDocumentMarks {
public:
    explicit TDocumentMarks(TIBTransaction& tr, bool patient = true);
    // The department has nothing (left) to print of the document.
    bool MarkProcessed(TDocKind kind, int duid, int department, std::string* failure = nullptr);
    // The department's printer took its whole ticket of the document: its
    // lines of it are marked printed with the header bit and the mark; for
    // an order, with MarkBillCopies, also the copies of its lines in a bill
    // made of it meanwhile.
    bool MarkPrinted(TDocKind kind, int duid, int department, std::string* failure = nullptr);
    // The department's lines of the order that are not printed go into its
    // ticket: InTicketMark(order). In the caller's transaction.
    bool MarkInTicket(int order, int department, std::string* failure);

    bool MarkBillCopies = false;

private:
    bool Mark(TDocKind kind, int duid, int department, bool lines, std::string* failure);

    TIBTransaction& tr_;
    bool patient_;
    TIBSQL head_[2];
    TIBSQL lines_[2];
    TIBSQL billCopies_; // the order's lines in print, copied into a bill
    TIBSQL inTicket_;
    TDepartmentMarks marks_;
};

struct TNotPrinted {
    int Orders = 0;
    int Bills = 0;
    bool operator==(const TNotPrinted&) const = default;
};

// Documents of the ECRs above each department's mark that the department
// has not printed, summed over the departments; in the given transaction
// (or a new one). 0 and 0 without a connection (logged) or on an error.
TNotPrinted GetNotPrintedCount(TIBDatabase& db, const TEcrSet& departments, const TEcrSet& ecrs,
                               TIBTransaction* tr = nullptr);

// Marks everything above each department's mark as printed by it, lines
// and headers of every ECR, and moves the marks to the newest document
// (0 for a kind without documents). All of it or nothing: in one new
// transaction committed at the end, or in the caller's transaction, which
// the caller ends. False when it failed (logged).
bool MarkAllNotPrinted(TIBDatabase& db, const TEcrSet& departments, bool bills, bool orders,
                       TIBTransaction* tr = nullptr);

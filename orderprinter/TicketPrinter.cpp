#include "orderprinter/TicketPrinter.h"

#include "common/IBDBDefs.h"
#include "common/LogFile.h"
#include "common/ServerProtocol.h"

#include <algorithm>

namespace {

std::size_t Index(TDocKind kind) {
    return kind == TDocKind::Orders ? 0 : 1;
}

} // namespace

TPrintOptions PrintOptionsOf(const TOPrnSettings& record) {
    TPrintOptions o;
    for (int n = 1; n <= kMaxDepartment; ++n)
        if (record.Departments.Contains(n)) o.Departments.Include(n);
    o.MonitoredEcrs = record.MonitoredEcrs;
    o.Orders = record.PrintOrders != 0;
    o.Bills = record.PrintBills != 0;
    o.Format = {record.PrintCode != 0, record.QtyDoubleWidth != 0};
    return o;
}

TTicketPrinter::TTicketPrinter(TIBDatabase& db, TSend send, TPost postScan, TMaxBuff maxBuff)
    : db_(db), send_(std::move(send)), postScan_(std::move(postScan)), maxBuff_(std::move(maxBuff)),
      scanTrn_(db, kTpbReadCommitted), first_{TIBSQL(scanTrn_), TIBSQL(scanTrn_)},
      head_{TIBSQL(scanTrn_), TIBSQL(scanTrn_)}, lines_{TIBSQL(scanTrn_), TIBSQL(scanTrn_)},
      scanMarks_(scanTrn_), scanDocuments_(scanTrn_, false), endTrn_(db, kTpbReadCommitted),
      endDocuments_(endTrn_, false) {
    for (int n = 0; n <= kMaxDepartment; ++n)
        printers_[static_cast<std::size_t>(n)].Department = n;
    for (TDocKind kind : {TDocKind::Orders, TDocKind::Bills}) {
        const std::size_t k = Index(kind);
        head_[k].SetSQL(
            std::string("SELECT H.OperNo, O.ImeOper, H.Masa, H.Vreme, H.ECR, K.Komentar FROM ") +
            DocTables(kind).Head +
            " H LEFT OUTER JOIN Opers O ON (H.OperNo = O.OperNo) LEFT OUTER JOIN Kasi K ON "
            "(H.ECR = K.LogNo) WHERE H.DocuniqID = :ParDocUniqID");
    }
    // A bill prints what is not printed, copies of the lines of an order
    // whose ticket was cut short by a stop included.
    lines_[1].SetSQL(
        "SELECT L.Plu, N.Ime, SUM(L.Qty) AS Qty, N.Stn FROM DocL L LEFT OUTER JOIN Nomen N ON "
        "(L.Plu = N.PluCod) WHERE L.DocUniqId = :ParDocUniqId AND N.Stn = :ParStn AND "
        "L.OPrnObrab <> 1 GROUP BY L.Plu, N.Ime, N.Stn");
    QObject::connect(&retry_, &QTimer::timeout, [this] { postScan_(); });
    retry_.setSingleShot(true);
}

TTicketPrinter::~TTicketPrinter() = default;

const TDeptPrinter& TTicketPrinter::Printer(int department) const {
    return printers_.at(static_cast<std::size_t>(department));
}

bool TTicketPrinter::Served(int n) const {
    return n >= 1 && n <= kMaxDepartment && options_.Departments.Contains(n);
}

void TTicketPrinter::Begin(const TPrintOptions& options) {
    options_ = options;
    // Where bills are printed too, an order's lines are marked as in its
    // ticket first and the ticket holds those: a bill made of the order
    // meanwhile carries the mark. Otherwise no bill prints them anyway.
    lines_[0].SetSQL(std::string("SELECT L.Plu, N.Ime, L.Qty, N.Stn FROM OrderL L LEFT OUTER JOIN "
                                 "Nomen N ON (L.Plu = N.PluCod) WHERE L.DocUniqId = :ParDocUniqId "
                                 "AND N.Stn = :ParStn AND ") +
                     (options_.Bills ? "L.OPrnObrab = :ParInTicket" : "L.OPrnObrab <> 1") +
                     " ORDER BY L.DocLine");
    endDocuments_.MarkBillCopies = options_.Bills;
    // The ECR list is part of the statement's text (one parameter per ECR).
    for (TDocKind kind : {TDocKind::Orders, TDocKind::Bills})
        first_[Index(kind)].SetSQL(
            std::string("SELECT MIN(H.DocUniqID) AS CurrDUID FROM ") + DocTables(kind).Head +
            " H WHERE H.DocUniqID > :ParLastProcessedDUID AND H.ECR + 0 IN " +
            EcrListParams(options_.MonitoredEcrs) + " AND (BitTST(H.OPrnObrab, :ParStn) = 0)");
}

void TTicketPrinter::TakeAnswered(int department) {
    if (department >= 1 && department <= kMaxDepartment) State(department).ErrCount = 0;
}

void TTicketPrinter::Stop() {
    for (int n = 1; n <= kMaxDepartment; ++n) {
        TDeptPrinter& p = State(n);
        if (p.Busy)
            WriteLog("Prn:" + std::to_string(n) + " the ticket of " +
                         (p.IsOrder ? "order " : "bill ") + std::to_string(p.CurrentDUID) +
                         " was cut short by the stop; it prints again at the next start",
                     0);
        p.Reset();
        // A ticket that printed keeps its marks to write; nothing else waits.
        if (!unmarked_[static_cast<std::size_t>(n)]) waiting_[static_cast<std::size_t>(n)] = false;
    }
    retry_.stop();
    retryMs_ = kFirstRetryMs;
}

void TTicketPrinter::Wait(int n, const std::string& why) {
    bool& waiting = waiting_[static_cast<std::size_t>(n)];
    if (!waiting) WriteLog("Prn:" + std::to_string(n) + " waits: " + why, 0);
    waiting = true;
}

void TTicketPrinter::GoOn(int n) {
    bool& waiting = waiting_[static_cast<std::size_t>(n)];
    if (waiting) WriteLog("Prn:" + std::to_string(n) + " goes on", 0);
    waiting = false;
}

void TTicketPrinter::RetryLater() {
    if (std::none_of(waiting_.begin(), waiting_.end(), [](bool w) { return w; })) {
        retry_.stop();
        retryMs_ = kFirstRetryMs;
        return;
    }
    if (retry_.isActive()) return;
    retry_.start(retryMs_);
    retryMs_ = std::min(retryMs_ * 2, kLastRetryMs);
}

bool TTicketPrinter::MarkUnmarked(int n) {
    std::optional<TUnmarked>& t = unmarked_[static_cast<std::size_t>(n)];
    std::string failure;
    if (t && endDocuments_.MarkPrinted(t->Kind, t->Duid, n, &failure)) {
        t.reset();
        GoOn(n);
    }
    return !t;
}

void TTicketPrinter::Scan() {
    if (!db_.Connected()) return;
    try {
        if (!scanTrn_.InTransaction()) scanTrn_.StartTransaction();
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in NewLinesForPrint: \r\n") + e.what(), 0);
        return;
    }
    TScanWork work;
    for (int n = 1; n <= kMaxDepartment; ++n)
        if (Served(n)) MarkUnmarked(n);
    bool ok = true;
    for (TDocKind kind : {TDocKind::Orders, TDocKind::Bills}) {
        if (!(kind == TDocKind::Orders ? options_.Orders : options_.Bills)) continue;
        for (int n = 1; ok && n <= kMaxDepartment; ++n) {
            if (!Served(n)) continue;
            const TDeptPrinter& p = State(n);
            if (p.Busy || p.Sending || unmarked_[static_cast<std::size_t>(n)]) continue;
            ok = ScanDepartment(kind, n, work);
        }
        if (!ok) break;
    }
    // One commit for all the scan wrote; only what it made durable goes out.
    // Ended, not retained: the next scan begins its own, and one left open
    // meanwhile would hold the database's oldest snapshot.
    try {
        for (TIBSQL* q : {&first_[0], &first_[1], &head_[0], &head_[1], &lines_[0], &lines_[1]})
            q->Close();
        scanTrn_.Commit();
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in NewLinesForPrint: \r\n") + e.what(), 0);
        try {
            if (scanTrn_.InTransaction()) scanTrn_.Rollback();
        } catch (const std::exception&) {
            // the connection is gone; the database ends the transaction
        }
        for (const TComposed& c : work.Composed) {
            State(c.Department).Busy = false;
            --State(c.Department).TicketNo;
        }
        RetryLater();
        return;
    }
    for (TComposed& c : work.Composed) {
        TDeptPrinter& p = State(c.Department);
        p.Queue.insert(p.Queue.end(), c.Records.begin(), c.Records.end());
        if (!p.Sending) PrintNextLine(c.Department);
    }
    if (work.Again) postScan_();
    RetryLater();
}

bool TTicketPrinter::ScanDepartment(TDocKind kind, int n, TScanWork& work) {
    const std::size_t k = Index(kind);
    const std::string where =
        std::string("EXCEPTION in NewLinesForPrint<") + DocTables(kind).Plural + ">";
    TDeptPrinter& p = State(n);
    const std::optional<int> last = scanMarks_.Get(kind, n);
    if (!last) return true; // without its mark the department would print old documents again

    int duid = 0;
    try {
        TIBSQL& q = first_[k];
        q.ParamByName("ParLastProcessedDUID").SetInteger(*last);
        q.ParamByName("ParStn").SetInteger(n);
        BindEcrList(q, options_.MonitoredEcrs);
        q.ExecQuery();
        duid = q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger();
        q.Close();
    } catch (const std::exception& e) {
        WriteLog(where + " - Selecting DUID: \r\n" + e.what(), 0);
        return false;
    }
    if (duid == 0) return true;

    auto known = work.Headers[k].find(duid);
    if (known == work.Headers[k].end()) {
        TTicketHeader header;
        try {
            TIBSQL& q = head_[k];
            q.ParamByName("ParDocUniqID").SetInteger(duid);
            q.ExecQuery();
            if (!q.Eof())
                header = {q.Fields(0).AsInteger(), q.Fields(1).AsString(),
                          q.Fields(2).AsInteger(), q.Fields(3).AsDateTime(),
                          q.Fields(4).AsInteger(), q.Fields(5).AsString()};
            q.Close();
        } catch (const std::exception& e) {
            WriteLog(where + " - Selecting H Params: \r\n" + e.what(), 0);
            return false;
        }
        known = work.Headers[k].emplace(duid, header).first;
    }
    const TTicketHeader& header = known->second;

    const bool inTicket = kind == TDocKind::Orders && options_.Bills;
    if (inTicket) {
        std::string failure;
        if (!scanDocuments_.MarkInTicket(duid, n, &failure)) {
            // Another program holds the lines (a bill being made of them):
            // the department tries again later.
            Wait(n, "the lines of order " + std::to_string(duid) +
                        " cannot be taken into a ticket now: " + failure);
            return true;
        }
    }
    std::vector<TTicketItem> items;
    try {
        TIBSQL& q = lines_[k];
        q.ParamByName("ParDocUniqId").SetInteger(duid);
        q.ParamByName("ParStn").SetInteger(n);
        if (inTicket) q.ParamByName("ParInTicket").SetInteger(InTicketMark(duid));
        for (q.ExecQuery(); !q.Eof(); q.Next())
            items.push_back(
                {q.Fields(0).AsInt64(), q.Fields(1).AsString(), q.Fields(2).AsDouble()});
        q.Close();
    } catch (const std::exception& e) {
        WriteLog(where + " - Selecting Lines: \r\n" + e.what(), 0);
        lines_[k].Close();
        return false;
    }

    if (items.empty()) {
        // Nothing of this department in the document: only the marks move on.
        std::string failure;
        if (!scanDocuments_.MarkProcessed(kind, duid, n, &failure)) {
            Wait(n, std::string("the marks of ") + (kind == TDocKind::Orders ? "order " : "bill ") +
                        std::to_string(duid) + " cannot be written now: " + failure);
            return true;
        }
        GoOn(n);
        work.Again = true;
        return true;
    }
    GoOn(n);
    p.Busy = true;
    p.IsOrder = kind == TDocKind::Orders;
    p.CurrentDUID = duid;
    work.Composed.push_back({n, TicketRecords(header, items, p.TicketNo, duid, options_.Format)});
    ++p.TicketNo;
    return true;
}

void TTicketPrinter::PrintNextLine(int n) {
    TDeptPrinter& p = State(n);
    const std::optional<TPrnMessage> msg = p.TakeNext(maxBuff_());
    if (!msg) {
        if (p.Busy)
            WriteLog("ASSERTION FAIL in PrintNextLine - FPrinters[" + std::to_string(n) +
                         "] still In Session",
                     0);
        postScan_();
        return;
    }
    send_(SET_PRINT, msg->Cop, n, msg->Buff);
}

void TTicketPrinter::HandleMessage(const TServerMsg& m) {
    if (!Served(m.Ecr)) {
        WriteLog("Set 13 message " + std::to_string(m.Cop) + " for ECR " + std::to_string(m.Ecr) +
                     ", which is no department served; ignored",
                 0);
        return;
    }
    TDeptPrinter& p = State(m.Ecr);
    const TReplyOutcome outcome = p.OnReply(m);
    if (!outcome.Log.empty()) WriteLog(outcome.Log, 0);
    switch (outcome.Action) {
    case TReplyAction::None:
        break;
    case TReplyAction::TicketEnd: {
        const TUnmarked printed{p.IsOrder ? TDocKind::Orders : TDocKind::Bills, p.CurrentDUID};
        if (!endDocuments_.MarkPrinted(printed.Kind, printed.Duid, m.Ecr)) {
            unmarked_[static_cast<std::size_t>(m.Ecr)] = printed;
            Wait(m.Ecr, std::string("its ticket of ") + (p.IsOrder ? "order " : "bill ") +
                            std::to_string(printed.Duid) +
                            " printed; its marks are written as soon as they can be");
            RetryLater();
        }
        PrintNextLine(m.Ecr);
        break;
    }
    case TReplyAction::Next:
        PrintNextLine(m.Ecr);
        break;
    case TReplyAction::Resend:
        send_(SET_PRINT, p.LastMessage->Cop, m.Ecr, p.LastMessage->Buff);
        break;
    }
}

// The ticket printing of a running orderprinter: on every scan it looks,
// department by department, for the oldest document of the monitored ECRs
// above the department's mark that the department has not printed, reads
// the department's unprinted lines of it and queues the ticket on the
// department's printer (the ECR with the department's number); it sends
// the queue one message at a time on set 13 and acts on the printers'
// replies (orderprinter/DeptPrinter.h). When a ticket's end is printed its
// lines, the document's header bit and the department's mark are set, in
// one transaction.
//
// So a ticket counts as printed only once its printer took all of it: one
// cut short by a stop (or a crash) stays unprinted and the next scan
// prints it whole again, a second ticket rather than none. Where bills are
// printed too, an order's lines are marked as in its ticket when the
// ticket is composed, so that a bill made of the order while its ticket
// prints does not print them again (PrintMarks.h). A ticket whose end printed but whose marks could not be
// written is kept in mind, the department printing nothing new until the
// marks are written, so it is not printed again while the program runs.
// What a scan writes (the bits and marks of documents with nothing for a
// department, the lines taken into tickets) is committed once, at the end
// of the scan, and only then do its tickets go out. A department whose
// mark cannot be read sits out the scan.
//
// Another program's lock on what a department must mark makes the
// department wait, without holding up the others or the program: each
// statement is tried once, and the scan is tried again on a timer that
// backs off from 200 ms to 5 s. The log says once that the department
// waits and once that it goes on.
//
// Main thread only: the scan runs on message 1124 (postScan), the replies
// on the socket's events. Database failures are logged with the routine's
// name and leave the department as it was.
#pragma once

#include "orderprinter/DeptPrinter.h"
#include "orderprinter/OPrnSettings.h"
#include "orderprinter/PrintMarks.h"
#include "orderprinter/TicketLayout.h"
#include "platform/IBClient.h"

#include <QTimer>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TPrintOptions {
    TEcrSet Departments; // 1..9
    TEcrSet MonitoredEcrs;
    bool Orders = true;
    bool Bills = false;
    TTicketFormat Format;
};
TPrintOptions PrintOptionsOf(const TOPrnSettings& record);

class TTicketPrinter {
public:
    using TSend =
        std::function<void(std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff)>;
    using TPost = std::function<void()>;
    using TMaxBuff = std::function<std::size_t()>;

    // send: one message to the server; postScan: post message 1124 (a scan
    // after the current event); maxBuff: the server's text room now.
    TTicketPrinter(TIBDatabase& db, TSend send, TPost postScan, TMaxBuff maxBuff);
    ~TTicketPrinter();
    TTicketPrinter(const TTicketPrinter&) = delete;
    TTicketPrinter& operator=(const TTicketPrinter&) = delete;

    // The run begins (every printer taken): what to print and where.
    void Begin(const TPrintOptions& options);
    // Message 1124: NewLinesForPrint. Nothing without a database connection.
    void Scan();
    // A message of set 13.
    void HandleMessage(const TServerMsg& m);
    // The take of department n was answered.
    void TakeAnswered(int department);
    // A stop: every queue emptied, every flag cleared, ticket numbers back
    // to 1. A ticket cut short is logged; its lines stay unprinted.
    void Stop();

    const TDeptPrinter& Printer(int department) const;
    // The department waits for a lock to go.
    bool Waiting(int department) const { return waiting_.at(static_cast<std::size_t>(department)); }

    static constexpr int kFirstRetryMs = 200;
    static constexpr int kLastRetryMs = 5000;

private:
    struct TComposed {
        int Department;
        std::vector<std::string> Records;
    };
    // What one scan has found so far: the tickets composed, and the headers
    // read (a new document is usually one for several departments).
    struct TScanWork {
        std::vector<TComposed> Composed;
        std::map<int, TTicketHeader> Headers[2];
        bool Again = false;
    };
    // A ticket whose end printed and whose marks are still to be written.
    struct TUnmarked {
        TDocKind Kind;
        int Duid;
    };
    bool ScanDepartment(TDocKind kind, int n, TScanWork& work);
    bool MarkUnmarked(int n);
    // The department waits (logged when it begins) or goes on (logged when
    // it waited); RetryLater arms the timer while any department waits.
    void Wait(int n, const std::string& why);
    void GoOn(int n);
    void RetryLater();
    void PrintNextLine(int n);
    bool Served(int n) const;
    TDeptPrinter& State(int n) { return printers_[static_cast<std::size_t>(n)]; }

    TIBDatabase& db_;
    TSend send_;
    TPost postScan_;
    TMaxBuff maxBuff_;
    TPrintOptions options_;
    std::array<TDeptPrinter, kMaxDepartment + 1> printers_; // 1..9
    // The scan's transaction, kept open and committed with retained
    // context after every scan, with its statements per kind.
    TIBTransaction scanTrn_;
    TIBSQL first_[2]; // the oldest document a department has not printed
    TIBSQL head_[2];  // its header
    TIBSQL lines_[2]; // the department's lines of it not printed
    TDepartmentMarks scanMarks_;
    TDocumentMarks scanDocuments_;
    // The ends of tickets, each marked in a transaction of its own.
    TIBTransaction endTrn_;
    TDocumentMarks endDocuments_;
    std::array<std::optional<TUnmarked>, kMaxDepartment + 1> unmarked_;
    std::array<bool, kMaxDepartment + 1> waiting_{};
    QTimer retry_;
    int retryMs_ = kFirstRetryMs;
};

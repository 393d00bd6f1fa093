// orderprinter, the order ticket service, without widgets: it takes set 13
// on the printer of every served department (department n is the ECR with
// logical number n), asks the server who it is first (it needs tillserver
// 1.0.8.1 or newer), and while it runs prints the tickets of new orders and
// bills of the monitored ECRs (orderprinter/TicketPrinter.h) whenever the
// database posts NEW_DOC or NEW_ORDER and whenever a printer's queue runs
// empty. This unit is its lifecycle on the shared shell
// (common/TrayService.h): identity and stop reasons, the start checks, the
// take chain, the dispatch of the server's messages, the tray menu and the
// status window's lines.
#pragma once

#include "common/DbGeneration.h"
#include "common/TrayService.h"
#include "orderprinter/OPrnSettings.h"
#include "orderprinter/TicketPrinter.h"
#include "platform/IBEvents.h"

#include <exception>
#include <memory>
#include <string>

// The log entry of an error that no routine caught: the sender's class, its
// component name when it has one, the message and the exception's address.
std::string UnhandledErrorText(const std::string& senderClass, const std::string& componentName,
                               const std::exception& e);
// The log entry of a database error of the start.
std::string StartRunErrorText(const std::exception& e);

class TOrderPrinter : public TTrayService {
    Q_OBJECT
public:
    static constexpr std::int64_t kRequiredDbVersion = kOrderPrinterDbVersion;
    // Stop reasons of its own (the shell's: 1, 2, 3, 5, 7, 8, 9, 12).
    enum : int { kNoDepartments = 4, kByMessage = 7, kNoEcrs = 10, kNoPrintMode = 11 };
    // Menu commands of its own.
    enum : int { cmDepartments = scOwn, cmMonitoredEcrs, cmSettings };

    explicit TOrderPrinter(TOPrnConfig& config, QObject* parent = nullptr);
    ~TOrderPrinter() override;

    TOPrnSettings& Record() { return config_.Record; }
    const TOPrnSettings& Record() const { return config_.Record; }
    TTicketPrinter& Tickets() { return *tickets_; }
    const TTicketPrinter& Tickets() const { return *tickets_; }
    // The text room of a message: 230 once the server said it is
    // tillserver in its version answer, else 119.
    std::size_t MaxBuff() const;

    // Message 1124: a scan for new documents after the current event.
    void PostScan();
    // Message 1125: a stop (reason 7) after the current event.
    void PostStop();

    // The program's handler of an error no routine caught: logs
    // UnhandledErrorText, then shows the message.
    void HandleUnhandled(const std::string& senderClass, const std::string& componentName,
                         const std::exception& e);

    void Start(bool automatic, bool endOnCancel) override;
    std::vector<TServiceMenuItem> MenuItems() const override;
    std::vector<TStatusField> StatusFields() const override;
    std::string StopMessage(int reason) const override;

protected:
    int CheckStart() override;
    std::vector<TTakeStep> TakeSteps() const override;
    std::string NotTakenLine(const TServerMsg& reply) const override;
    void TakeAnswered(const TServerMsg& reply) override;
    void Started() override;
    void DataIn(const TServerMsg& msg) override;
    void Stopping(int reason) override;
    void BeforeDisconnect() override;
    void LogDatabaseError(const std::exception& e) override;

private:
    TOPrnConfig& config_;
    std::unique_ptr<TTicketPrinter> tickets_;
    TIBEvents events_;
    bool starting_ = false; // inside Start: database errors are the start's
};

#include "orderprinter/OrderPrinter.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/ServerProtocol.h"
#include "platform/CodePage.h"
#include "platform/IBClient.h"
#include "platform/MessageBox.h"

#include <QMetaObject>
#include <QScopedValueRollback>

#include <cinttypes>
#include <cstdio>

namespace {

TStopReasons OrderPrinterReasons() {
    TStopReasons r;
    r.LoginCancelled = 9;
    r.OldServer = 12;
    return r;
}

} // namespace

std::string UnhandledErrorText(const std::string& senderClass, const std::string& componentName,
                               const std::exception& e) {
    // No code address travels with a C++ exception; the object's address
    // tells one failure from another.
    char address[24];
    std::snprintf(address, sizeof address, "%08" PRIXPTR, reinterpret_cast<std::uintptr_t>(&e));
    std::string text = "\r\nSender Class: " + senderClass + "\r\n";
    if (!componentName.empty()) text += "Component Name: " + componentName + "\r\n";
    return text + "EXCEPTION:" + "\r\n" + e.what() + "\r\n" + "EXCEPTION ADDRESS: $" + address;
}

std::string StartRunErrorText(const std::exception& e) {
    if (dynamic_cast<const EIBError*>(&e))
        return "EXCEPTION in StartRun - EIBInterBaseError: " + ExceptionMessage(e);
    return "EXCEPTION in StartRun: " + ExceptionMessage(e);
}

TOrderPrinter::TOrderPrinter(TOPrnConfig& config, QObject* parent)
    : TTrayService(config.Store,
                   TServiceIdentity{"orderprinter", "ORDERPRINTER", "ORDERPRINTER",
                                    kRequiredDbVersion, true, true, TFileVersionRec{1, 0, 8, 1},
                                    OrderPrinterReasons()},
                   parent),
      config_(config), tickets_(std::make_unique<TTicketPrinter>(
                           Database(),
                           [this](std::uint8_t set, std::uint8_t cop, int ecr,
                                  const std::string& buff) { Send(set, cop, ecr, buff); },
                           [this] { PostScan(); }, [this] { return MaxBuff(); })),
      events_(Database()) {
    events_.Events = {"NEW_DOC", "NEW_ORDER"};
    events_.OnEventAlert = [this](const std::string&, int) { PostScan(); };
}

TOrderPrinter::~TOrderPrinter() = default;

std::size_t TOrderPrinter::MaxBuff() const {
    // The version counts only from a server that said "TILLSERVER" in it.
    return ServerVersion() != 0 ? kMaxBuffTillServer : kMaxBuffUnknown;
}

void TOrderPrinter::PostScan() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            try {
                if (Running()) tickets_->Scan();
            } catch (const std::exception& e) {
                HandleUnhandled("TOrderPrinter", {}, e);
            }
        },
        Qt::QueuedConnection);
}

void TOrderPrinter::HandleUnhandled(const std::string& senderClass,
                                    const std::string& componentName, const std::exception& e) {
    WriteLog(UnhandledErrorText(senderClass, componentName, e), 0);
    ShowMsg(MessageOwner(), e.what(), mkError, MB_OK);
}

void TOrderPrinter::Start(bool automatic, bool endOnCancel) {
    const QScopedValueRollback starting(starting_, true);
    TTrayService::Start(automatic, endOnCancel);
}

void TOrderPrinter::LogDatabaseError(const std::exception& e) {
    if (starting_)
        WriteLog(StartRunErrorText(e), 0);
    else
        TTrayService::LogDatabaseError(e);
}

void TOrderPrinter::PostStop() {
    QMetaObject::invokeMethod(
        this, [this] { Stop(kByMessage); }, Qt::QueuedConnection);
}

std::vector<TServiceMenuItem> TOrderPrinter::MenuItems() const {
    return {
        {scPassword, "miPassword", Ansi("Паро&ла"), 1, 410, true, true, false},
        {scServer, "miServer", Ansi("Касов сърв&ър"), 3, 430, true, true, false},
        {cmDepartments, "miECRs", Ansi("&Обслужвани щандове"), 11, 440, true, true, false},
        {cmMonitoredEcrs, "miMonitoredECRs", Ansi("Следени &КА"), 4, 450, true, true, false},
        {cmSettings, "miSettings", Ansi("&Допълнителни настройки"), 12, 460, true, true, false},
        {scLanguage, "miLanguage", Ansi("&Език"), 50, 470, false, true, true},
        {scStatus, "miState", Ansi("Стат&ус"), 10, 500, false, false, true},
        {scHelp, "miHelp", Ansi("&Помощ"), 6, 600, false, false, false},
        {scStartStop, "miStartStop", StartStopCaption(false), 7, 700, true, false, true},
        {scExit, "miIzhod", Ansi("И&зход"), 9, 800, true, false, false},
    };
}

std::vector<TStatusField> TOrderPrinter::StatusFields() const {
    std::vector<TStatusField> fields = TTrayService::StatusFields();
    std::string mode;
    if (Record().PrintOrders) mode = Ansi("ПОРЪЧКИ");
    if (Record().PrintBills) mode += (mode.empty() ? "" : "; ") + Ansi("СМЕТКИ");
    TStatusField printMode{"ePrintMode", Ansi("Режим на печат:"), mode, !mode.empty()};
    if (mode.empty()) printMode.Text = Ansi("НЯМА ИЗБРАН!");
    fields.insert(fields.begin() + 1,
                  {printMode,
                   EcrsStatusField("eDepartments", Ansi("Обслужвани щандове:"),
                                   Record().Departments, Ansi("НЯМА ИЗБРАНИ!")),
                   EcrsStatusField("eMonitored", Ansi("Следени КА:"), Record().MonitoredEcrs,
                                   Ansi("НЯМА ИЗБРАНИ!"))});
    return fields;
}

std::string TOrderPrinter::StopMessage(int reason) const {
    switch (reason) {
    case kNoDepartments:
        return Ansi("Няма избрани щандове за обслужване");
    case kNoEcrs:
        return Ansi("Няма избрани KA за следене");
    case kNoPrintMode:
        return Ansi("Не е избран режим на печат");
    default:
        if (reason == Identity().Reasons.NotTaken)
            return NotTakenText(NotTaken(), Ansi("Незаети отдалечени принтери:"));
        return TTrayService::StopMessage(reason);
    }
}

int TOrderPrinter::CheckStart() {
    if (PrintOptionsOf(Record()).Departments.Empty()) return kNoDepartments;
    if (Record().MonitoredEcrs.Empty()) return kNoEcrs;
    if (!Record().PrintOrders && !Record().PrintBills) return kNoPrintMode;
    return 0;
}

std::vector<TTakeStep> TOrderPrinter::TakeSteps() const {
    std::vector<TTakeStep> steps;
    const TEcrSet departments = PrintOptionsOf(Record()).Departments;
    for (int n = NextEcrInSet(departments, 0); n != 0; n = NextEcrInSet(departments, n))
        steps.push_back({SET_PRINT, n, Record().SetPassword.Get()});
    return steps;
}

std::string TOrderPrinter::NotTakenLine(const TServerMsg& reply) const {
    return "Log No: " + std::to_string(reply.Ecr) + " - Err:" + std::to_string(reply.Err);
}

void TOrderPrinter::TakeAnswered(const TServerMsg& reply) {
    tickets_->TakeAnswered(reply.Ecr);
}

void TOrderPrinter::Started() {
    tickets_->Begin(PrintOptionsOf(Record()));
    if (!events_.Registered()) {
        try {
            events_.RegisterEvents();
        } catch (const std::exception& e) {
            WriteLogException("RegisterEvents", e);
        }
    }
    PostScan();
}

void TOrderPrinter::DataIn(const TServerMsg& msg) {
    try {
        if (msg.Set == SET_PRINT)
            tickets_->HandleMessage(msg);
        else
            WriteLog("Other Set " + std::to_string(msg.Set), 0);
    } catch (const std::exception& e) {
        PostStop();
        HandleUnhandled("TSockClient", "SockClient", e);
    } catch (...) {
        PostStop();
        throw;
    }
}

void TOrderPrinter::Stopping(int reason) {
    if (reason == Identity().Reasons.NotTaken) WriteLog("Some printers could not be taken", 0);
    tickets_->Stop();
}

void TOrderPrinter::BeforeDisconnect() {
    events_.UnRegisterEvents();
}

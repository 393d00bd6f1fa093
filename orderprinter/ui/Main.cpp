#include "orderprinter/ui/Main.h"

#include "common/ui/ECRsSelect.h"
#include "orderprinter/Unprinted.h"
#include "orderprinter/ui/DepartmentSelect.h"
#include "orderprinter/ui/Settings.h"
#include "platform/CodePage.h"

TfmOPrnMain::TfmOPrnMain(TOrderPrinter& service, QWidget* parent)
    : TfmServiceMain(service, parent), printer_(service) {}

void TfmOPrnMain::RunCommand(const TServiceMenuItem& item) {
    try {
        switch (item.Command) {
        case TOrderPrinter::cmDepartments:
            ChooseDepartments();
            break;
        case TOrderPrinter::cmMonitoredEcrs:
            ChooseMonitoredEcrs();
            break;
        case TOrderPrinter::cmSettings:
            EditSettings();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        printer_.HandleUnhandled("QAction", item.Name, e);
    }
}

void TfmOPrnMain::ChooseDepartments() {
    TOPrnSettings& record = printer_.Record();
    WithDatabase([&](TIBDatabase& db) {
        std::string password = record.SetPassword.Get();
        TEcrSet chosen = record.Departments;
        if (TfmDepsSelect::Execute(
                db, password, TEcrSet(),
                Ansi("Обслужвани щандове") + " - " + printer_.Title(), true, chosen,
                {record.MonitoredEcrs, record.PrintOrders != 0, record.PrintBills != 0}, this)) {
            record.Departments = chosen;
            record.SetPassword.Set(password);
        }
        printer_.Store().Save();
    });
}

void TfmOPrnMain::ChooseMonitoredEcrs() {
    TOPrnSettings& record = printer_.Record();
    WithDatabase([&](TIBDatabase& db) {
        std::string password; // no set is taken on the monitored ECRs
        TEcrSet chosen = record.MonitoredEcrs;
        const bool ok = TfmECRsSelect::Execute(
            db, password, TEcrSet(),
            Ansi("Следени касови апарати") + " - " + printer_.Title(), true, chosen, this);
        if (ok) record.MonitoredEcrs = chosen;
        printer_.Store().Save();
        if (ok)
            AskToMarkUnprinted(this, db, record.Departments, record.MonitoredEcrs,
                               record.PrintOrders != 0, record.PrintBills != 0, false);
    });
}

void TfmOPrnMain::EditSettings() {
    // The question needs the database; without it the flags can still be set.
    TIBDatabase db;
    printer_.ConnectOnce(db);
    TfmSettings::Execute(db, printer_.Record(), printer_.Title(), this);
    printer_.Store().Save();
}

QString TfmOPrnMain::HelpText() const {
    return QString::fromUtf8(R"(
<h2><a name="ctx0"></a>orderprinter</h2>
<p>orderprinter prints the kitchen and bar tickets of the new orders and
bills of the monitored ECRs. Every served department prints its own items
on its printer: department n on the ECR with logical number n, through the
ECR server (SET 13). Each ticket shows the operator, the table, the ECR,
the time and the ticket's number, then one line per item with its
quantity.</p>
<h3><a name="ctx410"></a>Парола</h3>
<p>The administrator password that guards the settings, the stop and the
exit. Typed twice; an empty password switches the protection off.</p>
<h3><a name="ctx430"></a>Касов сървър</h3>
<p>The address (dotted IPv4) and TCP port of the ECR server.</p>
<h3><a name="ctx440"></a>Обслужвани щандове</h3>
<p>The departments whose tickets this service prints. Hold Ctrl while the
dialog opens to edit the password of SET 13 and the last order and bill
each department printed (only newer documents are printed).</p>
<h3><a name="ctx450"></a>Следени КА</h3>
<p>The ECRs whose orders and bills are printed.</p>
<h3><a name="ctx460"></a>Допълнителни настройки</h3>
<p>Whether orders, bills or both are printed, whether the item code is
printed and whether the quantity is printed in double width.</p>
<p>After each of these choices the service asks whether the documents not
printed yet are to be marked as printed, so that old orders do not come out
all at once.</p>
<h3><a name="ctx500"></a>Статус</h3>
<p>Whether the service runs, the print mode, the departments, the monitored
ECRs, the database with its version and the server's address, green when
good.</p>
<h3><a name="ctx700"></a>Старт / Стоп</h3>
<p>The settings can be changed only while the service is stopped. After any
stop the service is started again from this item.</p>
)");
}

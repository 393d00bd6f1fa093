#include "salesposter/ui/Main.h"

#include "common/QtText.h"
#include "common/ui/ECRsSelect.h"
#include "platform/CodePage.h"
#include "salesposter/ui/EditBarCodes.h"
#include "salesposter/ui/SalesposterOptions.h"

#include <QKeyEvent>
#include <stdexcept>

namespace {

// The status window; Ctrl+Alt+Shift+F7 raises an exception on purpose, to
// see the report of one that nobody catches.
class TfmStatus : public TfmServiceStatus {
public:
    TfmStatus(TSalesposter& service, QWidget* parent) : TfmServiceStatus(service, parent), service_(service) {}

protected:
    void keyPressEvent(QKeyEvent* e) override {
        if (e->key() == Qt::Key_F7 &&
            e->modifiers() == (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)) {
            try {
                throw std::runtime_error("This exception was created to test StackTrace Dump !!!");
            } catch (const std::exception& ex) {
                service_.ReportException("TfmStatus", ex);
            }
            return;
        }
        TfmServiceStatus::keyPressEvent(e);
    }

private:
    TSalesposter& service_;
};

} // namespace

TfmSalesposterMain::TfmSalesposterMain(TSalesposter& service, QWidget* parent)
    : TfmServiceMain(service, parent), salesposter_(service) {}

void TfmSalesposterMain::RunCommand(const TServiceMenuItem& item) {
    TSalesposterSettings& record = salesposter_.Record();
    switch (item.Command) {
    case TSalesposter::cmEcrs:
        WithDatabase([&](TIBDatabase& db) {
            std::string password = record.SalesSetPassword.Get();
            TEcrSet chosen = record.SelectedEcrs;
            if (TfmECRsSelect::Execute(db, password, TEcrSet(), salesposter_.Title(), true,
                                       chosen)) {
                record.SelectedEcrs = chosen;
                record.SalesSetPassword.Set(password);
            }
            salesposter_.Store().Save();
        });
        break;
    case TSalesposter::cmBarFormats:
        WithDatabase([&](TIBDatabase& db) { TfmFMTBARs::Execute(db, this); });
        break;
    case TSalesposter::cmOptions:
        TfmOptions::Execute(salesposter_.Core().Options, this);
        salesposter_.WriteOptions(); // whatever button closed it
        salesposter_.Store().Save();
        break;
    default:
        break;
    }
}

TTrayMenuMargin TfmSalesposterMain::MenuMargin() const {
    TTrayMenuMargin margin = TfmServiceMain::MenuMargin();
    margin.Text = ToQString(salesposter_.Identity().DisplayName + " 3");
    return margin;
}

std::unique_ptr<TfmServiceStatus> TfmSalesposterMain::MakeStatusWindow() {
    return std::make_unique<TfmStatus>(salesposter_, nullptr);
}

QString TfmSalesposterMain::HelpText() const {
    return QString::fromUtf8(R"(
<h2><a name="ctx0"></a>salesposter</h2>
<p>salesposter posts what the selected ECRs sell. It takes their SET 1 at the
ECR server, answers their item requests from the item tables (by code, by
barcode, and by the coded barcodes of scales), stages every sale line,
surcharge and payment, and turns each closed receipt, order and restaurant
bill into a document in the database.</p>
<h3><a name="ctx301"></a>Парола</h3>
<p>The administrator password that guards the settings, the stop and the
exit. Typed twice; an empty password switches the protection off.</p>
<h3><a name="ctx303"></a>Касов сървър</h3>
<p>The address (dotted IPv4) and TCP port of the ECR server.</p>
<h3><a name="ctx304"></a>Касови апарати</h3>
<p>The ECRs whose sales this service posts; each must be described in the
database. Hold Ctrl while the dialog opens to edit the password of SET 1.</p>
<h3><a name="ctx305"></a>Кодирани баркодове</h3>
<p>The templates of the barcodes that scales print: leading digits, then the
item code (I) and the weight (W, with a point before its decimals), then the
check digits (C), for example 28IIIIIWW.WWWC. The first template whose
leading digits match decodes a barcode.</p>
<h3><a name="ctx309"></a>Статус</h3>
<p>Whether the service runs, the ECRs whose set it holds, the database with
its version and the server's address, green when good.</p>
<h3><a name="ctx306"></a>Старт / Стоп</h3>
<p>The settings can be changed only while the service is stopped; options
take effect at the next start. After any stop the service is started again
from this item.</p>
)");
}

#include "zizediziv/ui/Main.h"

#include "common/QtText.h"
#include "common/ui/ECRsSelect.h"
#include "platform/CodePage.h"
#include "zizediziv/ui/Receipts.h"

TfmZizedizivMain::TfmZizedizivMain(TZizediziv& service, QWidget* parent)
    : TfmServiceMain(service, parent), zizediziv_(service) {}

void TfmZizedizivMain::RunCommand(const TServiceMenuItem& item) {
    TZizedizivSettings& record = zizediziv_.Record();
    switch (item.Command) {
    case TZizediziv::cmEcrs:
        WithDatabase([&](TIBDatabase& db) {
            std::string password = record.SetPassword.Get();
            TEcrSet chosen = record.Ecrs;
            if (TfmECRsSelect::Execute(db, password, TEcrSet(),
                                       zizediziv_.Title() + " - " + Ansi("Избор на касови апарати"), true, chosen)) {
                record.Ecrs = chosen;
                record.SetPassword.Set(password);
            }
            zizediziv_.Store().Save();
        });
        break;
    case TZizediziv::cmReceipts:
        WithDatabase([&](TIBDatabase& db) { TfmReceipts::Execute(db); });
        break;
    default:
        break;
    }
}

QString TfmZizedizivMain::HelpText() const {
    return QString::fromUtf8(R"(
<h2><a name="ctx0"></a>Zizediziv</h2>
<p>Zizediziv answers the card payments and discount requests of the chosen
ECRs. It takes their SET 9 at the ECR server, checks each card and its
account in the database and answers the ECR; a payment is charged only when
the server reports that the ECR received the answer.</p>
<h3><a name="ctx410"></a>Парола</h3>
<p>The administrator password that guards the settings, the stop and the
exit. Typed twice; an empty password switches the protection off.</p>
<h3><a name="ctx430"></a>Касов сървър</h3>
<p>The address (dotted IPv4) and TCP port of the ECR server.</p>
<h3><a name="ctx440"></a>Касови апарати</h3>
<p>The ECRs whose card requests this service answers. Hold Ctrl while the
dialog opens to edit the password of SET 9.</p>
<h3><a name="ctx460"></a>Касови бележки</h3>
<p>The lines printed on the receipt after a granted payment: which items,
with which caption, in double width or not. At most five lines.</p>
<h3><a name="ctx500"></a>Статус</h3>
<p>Whether the service runs, the chosen ECRs, the database with its version
and the server's address, green when good.</p>
<h3><a name="ctx700"></a>Старт / Стоп</h3>
<p>The settings can be changed only while the service is stopped. After any
stop the service is started again from this item.</p>
)");
}

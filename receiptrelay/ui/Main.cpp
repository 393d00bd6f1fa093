#include "receiptrelay/ui/Main.h"

#include "common/ECRsSel.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/ECRsSelect.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"
#include "receiptrelay/RelayDocs.h"
#include "receiptrelay/ui/AutoFiscCfg.h"
#include "receiptrelay/ui/ECRType.h"

#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

namespace {

// The status window with its test key: Ctrl+Alt+Shift+F7 reports an
// exception as the program reports every other. Under the lines, the sales
// in doubt, each settled by one button: printed (the fiscal journal holds
// it), or printed now.
class TfmStatus : public TfmServiceStatus {
public:
    explicit TfmStatus(TRelayService& relay) : TfmServiceStatus(relay), relay_(relay) {
        lvDoubt = new QListWidget(this);
        lvDoubt->setObjectName("lvDoubt");
        btnDoubtPrinted = new QPushButton(ToQString(Ansi("Отпечатана")), this);
        btnDoubtPrinted->setObjectName("btnDoubtPrinted");
        btnDoubtPrint = new QPushButton(ToQString(Ansi("Печат сега")), this);
        btnDoubtPrint->setObjectName("btnDoubtPrint");
        connect(btnDoubtPrinted, &QPushButton::clicked, this, [this] { Settle(false); });
        connect(btnDoubtPrint, &QPushButton::clicked, this, [this] { Settle(true); });
        connect(lvDoubt, &QListWidget::currentRowChanged, this, [this] { EnableButtons(); });
    }

    QListWidget* lvDoubt;
    QPushButton* btnDoubtPrinted;
    QPushButton* btnDoubtPrint;

protected:
    void Refreshed() override {
        if (!placed_) {
            auto* form = static_cast<QFormLayout*>(layout());
            auto* buttons = new QWidget(this);
            auto* box = new QHBoxLayout(buttons);
            box->setContentsMargins(0, 0, 0, 0);
            box->addWidget(btnDoubtPrinted);
            box->addWidget(btnDoubtPrint);
            form->addRow(lvDoubt);
            form->addRow(buttons);
            placed_ = true;
        }
        shown_ = relay_.Relay().SalesInDoubt();
        const int row = lvDoubt->currentRow();
        lvDoubt->clear();
        for (const TSaleInDoubt& sale : shown_)
            lvDoubt->addItem(ToQString(TRelayService::InDoubtText(sale)));
        if (!shown_.empty()) lvDoubt->setCurrentRow(std::clamp(row, 0, static_cast<int>(shown_.size()) - 1));
        lvDoubt->setVisible(!shown_.empty());
        btnDoubtPrinted->setVisible(!shown_.empty());
        btnDoubtPrint->setVisible(!shown_.empty());
        EnableButtons();
    }

private:
    void EnableButtons() {
        const bool chosen = lvDoubt->currentRow() >= 0 && lvDoubt->currentRow() < static_cast<int>(shown_.size());
        btnDoubtPrinted->setEnabled(chosen && relay_.DatabaseConnected());
        btnDoubtPrint->setEnabled(chosen && relay_.DatabaseConnected());
    }
    void Settle(bool printNow) {
        const int row = lvDoubt->currentRow();
        if (row < 0 || row >= static_cast<int>(shown_.size())) return;
        relay_.SettleInDoubt(shown_[static_cast<std::size_t>(row)], printNow);
        Refresh();
    }

    TRelayService& relay_;
    std::vector<TSaleInDoubt> shown_;
    bool placed_ = false;

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const auto all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
        if (e->key() == Qt::Key_F7 && (e->modifiers() & all) == all) {
            try {
                throw std::runtime_error("This exception was created to test StackTrace Dump !!!");
            } catch (const std::exception& ex) {
                WriteLogException("TfmStatus.FormKeyDown", ex);
                ShowMsg(this, ex.what(), mkError, MB_OK);
            }
            return;
        }
        TfmServiceStatus::keyPressEvent(e);
    }
};

} // namespace

TfmReceiptrelay::TfmReceiptrelay(TRelayService& service, QWidget* parent)
    : TfmServiceMain(service, parent), relay_(service) {
    // The commanding ECRs' item shows only where they matter; the menu
    // exists once the automatic start has run.
    connect(&service, &TTrayService::Loaded, this, [this] {
        if (QMenu* menu = PopupMenu())
            connect(menu, &QMenu::aboutToShow, this, [this] {
                if (QAction* item = Action(TRelayService::cmECRs)) item->setVisible(relay_.UsesCommandingEcrs());
            });
    });
}

void TfmReceiptrelay::RunCommand(const TServiceMenuItem& item) {
    switch (item.Command) {
    case TRelayService::cmECRs:
        ChooseCommandingEcrs();
        break;
    case TRelayService::cmFiscEcr:
        ChooseFiscalEcr(ModifiersAtChoice() & Qt::ControlModifier);
        break;
    case TRelayService::cmAutoFisc:
        ChoosePrintMode();
        break;
    default:
        break;
    }
}

void TfmReceiptrelay::SelectCommandingEcrs(TIBDatabase& db) {
    TRelaySettings& r = relay_.Record();
    std::string password = r.CommandingSetPassword.Get();
    TEcrSet chosen = r.CommandingEcrs;
    TEcrSet fiscal; // the fiscal ECR commands nothing
    fiscal.Include(r.FiscalEcr);
    if (TfmECRsSelect::Execute(db, password, fiscal,
                               relay_.Title() + " - " + Ansi("Избор на командващи апарати"), true, chosen)) {
        r.CommandingEcrs = chosen;
        r.CommandingSetPassword.Set(password);
    }
}

void TfmReceiptrelay::ChooseCommandingEcrs() {
    WithDatabase([this](TIBDatabase& db) {
        SelectCommandingEcrs(db);
        relay_.Store().Save();
    });
}

void TfmReceiptrelay::ChooseFiscalEcr(bool ctrlHeld) {
    WithDatabase([this, ctrlHeld](TIBDatabase& db) {
        TRelaySettings& r = relay_.Record();
        std::string password = r.FiscalSetPassword.Get();
        TEcrSet chosen;
        chosen.Include(r.FiscalEcr);
        const bool ok = TfmECRsSelect::Execute(db, password, TEcrSet(),
                                               relay_.Title() + " - " + Ansi("Избор на фискален апарат"), false,
                                               chosen);
        if (ok) {
            r.FiscalSetPassword.Set(password);
            r.FiscalEcr = static_cast<std::uint8_t>(FirstEcrInSet(chosen));
        }
        if (ok && r.FiscalEcr != 0) {
            const int ecr = r.FiscalEcr;
            bool locked = false;
            // With Ctrl the operator says; otherwise, and after Cancel, the model does.
            if (!ctrlHeld || !TfmECRType::Execute(locked)) locked = IsKeyBoardLocked(db, ecr);
            relay_.SetFiscalEcr(ecr, locked);
            if (locked &&
                ShowMsg(this,
                        Ansi("Избран е фискален апарат с блокирана калвиатура.\r\nЖелаете ли да изберете "
                             "командващи апарати?"),
                        mkQuestion, MB_YESNO) == IDYES) {
                SelectCommandingEcrs(db);
                relay_.SetFiscalEcr(ecr, locked);
            }
        }
        relay_.Store().Save();
    });
}

void TfmReceiptrelay::ChoosePrintMode() {
    WithDatabase([this](TIBDatabase& db) {
        TRelaySettings& r = relay_.Record();
        TPrintModeValues values{r.AutoPrint != 0, r.Summarized != 0, r.SummaryPlu, r.CommandingEcrs,
                                r.CommandingSetPassword.Get()};
        if (TfmAutoFiscCfg::Execute(db, values, r.FiscalEcr, [this] { RefreshStatus(); })) {
            r.AutoPrint = values.AutoPrint ? 1 : 0;
            r.Summarized = values.Summarized ? 1 : 0;
            r.SummaryPlu = values.SummaryPlu;
            r.CommandingEcrs = values.CommandingEcrs;
            r.CommandingSetPassword.Set(values.CommandingSetPassword);
        }
        relay_.Store().Save();
    });
}

std::unique_ptr<TfmServiceStatus> TfmReceiptrelay::MakeStatusWindow() {
    return std::make_unique<TfmStatus>(relay_);
}

QString TfmReceiptrelay::HelpText() const {
    return QString::fromUtf8(R"(
<h2><a name="ctx0"></a>receiptrelay</h2>
<p>receiptrelay prints fiscal receipts of the posted sales documents on the
fiscal ECR, through the ECR server: on request, when an ECR sends a request
code (receipt number and ECR number, "1203" is receipt 12 of ECR 3), and
with automatic print for every document of the commanding ECRs marked for
it. A receipt is detailed (one sale per item) or one sale of the summary
item. Each record goes to the fiscal ECR only once the one before it was
printed; a document is marked printed only when all of it was.</p>
<h3><a name="ctx410"></a>Парола</h3>
<p>The administrator password that guards the settings, the stop and the
exit. Typed twice; an empty password switches the protection off.</p>
<h3><a name="ctx430"></a>Касов сървър</h3>
<p>The address (dotted IPv4) and TCP port of the ECR server.</p>
<h3><a name="ctx440"></a>Командващи апарати</h3>
<p>The ECRs that ask for receipts when the fiscal ECR's keyboard is
locked, and whose documents are printed automatically. Shown only when
they matter.</p>
<h3><a name="ctx450"></a>Фискален апарат</h3>
<p>The ECR that prints the receipts. Its keyboard type follows its model;
hold Ctrl while choosing the item to state it yourself.</p>
<h3><a name="ctx460"></a>Режим на печат</h3>
<p>Print on request or automatic print, detailed or summarized receipts
with their summary item, and the documents that wait for automatic print;
"Служебно демаркиране" clears their mark when OK confirms it.</p>
<h3><a name="ctx500"></a>Статус</h3>
<p>Whether the relay runs and how it prints, the ECRs, the database with
its version and the server's address, green when good.</p>
<p>A sale that went to the fiscal ECR and whose result never came (the
relay, the ECR server or the line stopped meanwhile) is in doubt: it is
never sold again by itself, and its document is not counted as printed
and not printed by itself. The window lists each one; look it up in the
fiscal journal and choose "Отпечатана" when the journal holds it, or
"Печат сега" to print it (with what is left of its document) now.</p>
<h3><a name="ctx700"></a>Старт / Стоп</h3>
<p>The settings can be changed only while the relay is stopped. After any
stop it is started again from this item.</p>
)");
}

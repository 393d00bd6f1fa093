#include "backoffice/operations/IOMoneyBonus.h"

#include "backoffice/BackOffice.h"
#include "backoffice/BoDBDefs.h"
#include "backoffice/BoMsg.h"
#include "backoffice/TBConst.h"
#include "backoffice/operations/AutoOper.h"
#include "backoffice/reports/Period.h"
#include "backoffice/reports/ReportEntries.h"
#include "common/LogFile.h"
#include "common/QtText.h"
#include "platform/NumText.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using backoffice::TMoneyOp;
using backoffice::TOpOutcome;

namespace {

QString U(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// The operation's texts, word for word as the operator sees them.
struct TOpTexts {
    const char* Question;
    const char* NotEnough; // nullptr for deposits
    bool AskReceiptYes;    // deposits print on Yes, withdrawals unless No
    bool Bonus;
};

TOpTexts TextsOf(TMoneyOp op) {
    switch (op) {
    case TMoneyOp::Deposit:
        return {"Потвърдете ВНАСЯНЕ на сумата %s \r по сметка номер %s", nullptr, true, false};
    case TMoneyOp::Withdrawal:
        return {"Потвърдете ИЗТЕГЛЯНЕ на сумата %s \r от сметка номер %s",
                "Абонатът няма толкова пари!", false, false};
    case TMoneyOp::BonusDeposit:
        return {"Потвърдете ВНАСЯНЕ на бонус %s \r по сметка номер %s", nullptr, true, true};
    case TMoneyOp::BonusWithdrawal:
        return {"Потвърдете ИЗТЕГЛЯНЕ на бонус %s \r от сметка номер %s",
                "Абонатът не е набрал такъв бонус!", false, true};
    }
    return {};
}

// "%s ... %s" with the amount and the account number, and the holder's
// name on a line of its own, so that the operator sees whose money it is.
std::string Question(const char* pattern, Currency amount, std::int64_t accId, const std::string& holder) {
    std::string text = Ansi(pattern);
    const std::string values[] = {amount.ToString(2), std::to_string(accId)};
    for (const std::string& v : values)
        if (std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, v);
    if (!holder.empty()) text += Ansi("\rТитуляр: ") + holder;
    return text;
}

bool Ask(const std::string& text) {
    return ShowMsgDlg(text, mtConfirmation, MBB_YES | MBB_NO) == IDYES;
}

void Error(const char* utf8) {
    ShowMsgDlg(Ansi(utf8), mtError, MBB_OK);
}

// Runs a posting as RunGuarded does, except when another transaction (a
// card payment waiting for its register) holds the account: the database
// refuses at once, nothing is posted, and the operator may repeat it. True
// when the posting ran.
bool Post(const char* place, const std::function<void()>& post) {
    for (;;) {
        bool conflict = false;
        const bool ran = RunGuarded(place, [&] {
            try {
                post();
            } catch (const EIBError& e) {
                if (!backoffice::IsLockConflict(e)) throw;
                WriteLogException(place, e);
                conflict = true;
            }
        });
        if (!conflict) return ran;
        if (!OfferRetryAfterConflict()) return false;
    }
}

// The zeroing's questions with the amounts the account holds, each the
// document's name and the payment out or in; true when every one asked
// (for what needs zeroing) was answered Yes.
bool ConfirmZeroing(std::int64_t accId, const std::string& holder, const backoffice::TBalances& now) {
    const auto confirm = [&](int docType, Currency amount, const char* out, const char* in) {
        if (!backoffice::NeedsZeroing(amount)) return true;
        const bool paysOut = amount > Currency();
        return ConfirmDataLoss(DocTypeName(docType) + "\r\n" +
                               Question(paysOut ? out : in, paysOut ? amount : -amount, accId, holder));
    };
    return confirm(41, now.Saldo, "Потвърдете ИЗТЕГЛЯНЕ на сумата %s \r от сметка номер %s",
                   "Потвърдете ВНАСЯНЕ на сумата %s \r по сметка номер %s") &&
           confirm(81, now.BonusToGive, "Потвърдете ИЗТЕГЛЯНЕ на бонус %s \r от сметка номер %s",
                   "Потвърдете ВНАСЯНЕ на бонус %s \r по сметка номер %s");
}

// Why an operation wrote nothing, when the account changed after the search.
void ShowOutcome(TOpOutcome outcome, const char* notEnough) {
    switch (outcome) {
    case TOpOutcome::Done:
    case TOpOutcome::Changed: // the zeroing says it and asks again
        break;
    case TOpOutcome::Missing:
        Error("Ненамерена сметка!");
        break;
    case TOpOutcome::Blocked:
        Error("Сметката е блокирана! Операцията не е извършена.");
        break;
    case TOpOutcome::NotEnough:
        Error(notEnough ? notEnough : "Некоректна сума!");
        break;
    }
}

} // namespace

TfmIOMoneyBonus::TfmIOMoneyBonus(TIBDatabase& db, QWidget* parent)
    : TDBForm(db, kTpbReadCommitted, parent), ibqAccs(&Transaction) {
    setWindowTitle(U("Финансови и операции с бонуси"));
    ibqAccs.SelectSQL = reports::kAccountSearchSQL;

    auto* top = new QVBoxLayout(this);
    auto* search = new QHBoxLayout;
    auto pair = [&](const char* caption, const char* l1, const char* f1, TDBLocator*& e1,
                    const char* l2, const char* f2, TDBLocator*& e2) {
        auto* box = new QGroupBox(U(caption), this);
        auto* form = new QFormLayout(box);
        for (auto [label, field, edit] : {std::tuple{l1, f1, &e1}, std::tuple{l2, f2, &e2}}) {
            *edit = new TDBLocator(box);
            (*edit)->DataField = field;
            (*edit)->TimeOut = 100;
            (*edit)->SetDataSet(&ibqAccs);
            form->addRow(U(label), *edit);
            locators_.push_back(*edit);
        }
        search->addWidget(box);
    };
    pair(" Сметка ", "No:", "AccId", dblAccId, "Титуляр:", "TitulName", dblTitulName);
    pair(" Абонат ", "No:", "PersonId", dblPersonID, "Име:", "MemberName", dblMemberName);
    pair(" Карта ", "Лог. No:", "CardId", dblCardId, "Физ. No:", "CardNum", dblCardNum);
    top->addLayout(search);

    auto* ops = new QHBoxLayout;
    auto group = [&](const char* caption, const char* l1, QLineEdit*& e1, const char* l2,
                     QLineEdit*& e2,
                     std::initializer_list<std::pair<const char*, QPushButton**>> buttons) {
        auto* box = new QGroupBox(U(caption), this);
        auto* form = new QFormLayout(box);
        e1 = new QLineEdit(box);
        e2 = new QLineEdit(box);
        form->addRow(U(l1), e1);
        form->addRow(U(l2), e2);
        auto* row = new QHBoxLayout;
        for (auto [text, button] : buttons) {
            *button = new QPushButton(U(text), box);
            row->addWidget(*button);
        }
        form->addRow(row);
        ops->addWidget(box);
    };
    group(" Финансови операции ", "Сума за ВНАСЯНЕ:", eIn, "Сума за ТЕГЛЕНЕ:", eOut,
          {{"&Внеси", &btnIn}, {"&Изтегли", &btnOut}, {"Справка", &btnMoneyReport}});
    group(" Операции с Бонус ", "Бонус за ДОБАВЯНЕ:", eBonusAdd, "Бонус за ДАВАНЕ:", eBonusSub,
          {{"&Добави", &btnBonusAdd}, {"Да&й", &btnBonusSub}, {"Справка", &btnBonusReport}});
    top->addLayout(ops);

    auto* foot = new QHBoxLayout;
    // The caption's break is a carriage return; a button breaks on line feeds.
    btnZero =
        new QPushButton(U("Приключване \rза нулиране").replace(QChar('\r'), QChar('\n')), this);
    btnClose = new QPushButton(U("&Close"), this);
    foot->addWidget(btnZero);
    foot->addStretch();
    foot->addWidget(btnClose);
    top->addLayout(foot);

    connect(btnIn, &QPushButton::clicked, this,
            Guarded("TfmIOMoneyBonus.InClick", this, &TfmIOMoneyBonus::InClick));
    connect(btnOut, &QPushButton::clicked, this,
            Guarded("TfmIOMoneyBonus.OutClick", this, &TfmIOMoneyBonus::OutClick));
    connect(btnBonusAdd, &QPushButton::clicked, this,
            Guarded("TfmIOMoneyBonus.BonusAddClick", this, &TfmIOMoneyBonus::BonusAddClick));
    connect(btnBonusSub, &QPushButton::clicked, this,
            Guarded("TfmIOMoneyBonus.BonusSubClick", this, &TfmIOMoneyBonus::BonusSubClick));
    connect(btnZero, &QPushButton::clicked, this,
            Guarded("TfmIOMoneyBonus.ZeroClick", this, &TfmIOMoneyBonus::ZeroClick));
    connect(btnMoneyReport, &QPushButton::clicked, this,
            Guarded("TfmIOMoneyBonus.MoneyReportClick", this, &TfmIOMoneyBonus::MoneyReportClick));
    connect(btnBonusReport, &QPushButton::clicked, this,
            Guarded("TfmIOMoneyBonus.BonusReportClick", this, &TfmIOMoneyBonus::BonusReportClick));
    connect(btnClose, &QPushButton::clicked, this, &TfmIOMoneyBonus::accept);
    for (TDBLocator* l : locators_) {
        connect(l, &TDBLocator::RecFound, this, &TfmIOMoneyBonus::RecFound);
        connect(l, &TDBLocator::RecNotFound, this, &TfmIOMoneyBonus::RecNotFound);
        // What is typed after a search names no account until the next search.
        connect(l, &QLineEdit::textEdited, this, [this] {
            found_.reset();
            SetOperationsEnabled(false);
        });
    }
}

TfmIOMoneyBonus::~TfmIOMoneyBonus() = default;

void TfmIOMoneyBonus::Open() {
    ibqAccs.Open();
    ClearForm();
}

void TfmIOMoneyBonus::Execute(TIBDatabase& db, QWidget* parent) {
    if (!backoffice::CheckConnected(db)) return;
    TfmIOMoneyBonus form(db, parent);
    form.Transaction.StartTransaction();
    form.Open();
    form.dblAccId->setFocus();
    form.exec();
    backoffice::EndTransaction(form.Transaction);
}

void TfmIOMoneyBonus::SetOperationsEnabled(bool on) {
    for (QPushButton* b :
         {btnIn, btnOut, btnMoneyReport, btnBonusAdd, btnBonusSub, btnBonusReport, btnZero})
        b->setEnabled(on);
    btnClose->setEnabled(true);
}

void TfmIOMoneyBonus::ClearForm() {
    for (TDBLocator* l : locators_)
        l->clear();
    for (QLineEdit* e : {eIn, eOut, eBonusAdd, eBonusSub})
        e->clear();
    found_.reset();
    SetOperationsEnabled(false);
}

void TfmIOMoneyBonus::RecFound() {
    TFound f;
    f.AccID = ibqAccs.FieldByName("AccId").AsInt64();
    if (!ibqAccs.FieldByName("PersonID").IsNull())
        f.PersonID = ibqAccs.FieldByName("PersonID").AsInt64();
    f.Holder = ibqAccs.FieldByName("TitulName").AsString();
    f.Block = ibqAccs.FieldByName("Block").AsInteger();
    f.Available = ibqAccs.FieldByName("Available").AsCurrency();
    f.BonusToGive = ibqAccs.FieldByName("BonusToGive").AsCurrency();
    found_ = f;
    eOut->setText(f.Available > Currency() ? QString::fromStdString(f.Available.ToString(2))
                                           : QString());
    eBonusSub->setText(
        f.BonusToGive > Currency() ? QString::fromStdString(f.BonusToGive.ToString(2)) : QString());
    SetOperationsEnabled(true);
    if (f.Block != 0)
        for (QPushButton* b : {btnIn, btnOut, btnBonusAdd, btnBonusSub, btnZero})
            b->setEnabled(false);
}

void TfmIOMoneyBonus::RecNotFound() {
    eOut->clear();
    eBonusSub->clear();
    found_.reset();
    SetOperationsEnabled(false);
}

void TfmIOMoneyBonus::Reload() {
    ibqAccs.Close();
    ibqAccs.Open();
    ClearForm();
    dblAccId->setFocus();
}

void TfmIOMoneyBonus::Operate(TMoneyOp op, QLineEdit* edit) {
    if (!found_) return;
    const TOpTexts texts = TextsOf(op);
    const std::optional<Currency> typed = Currency::Parse(edit->text().toStdString());
    // One amount, in cents, for the question, the balance and the document.
    const Currency amount = typed ? backoffice::OperationAmount(*typed) : Currency();
    if (!typed || amount <= Currency()) {
        Error("Некоректна сума!");
        edit->setFocus();
        return;
    }
    if (texts.NotEnough && (texts.Bonus ? found_->BonusToGive : found_->Available) < amount) {
        Error(texts.NotEnough);
        edit->setFocus();
        return;
    }
    // The operation's subscriber is the one the subscriber box shows.
    std::int64_t personId = 0;
    if (!found_->PersonID || !TryStrToInt64(FromQString(dblPersonID->text()), personId)) {
        Error("Сметката няма абонати! Операцията не може да бъде извършена.");
        return;
    }
    const TFound account = *found_;
    if (!Ask(Question(texts.Question, amount, account.AccID, account.Holder))) return;
    TOpOutcome outcome;
    if (!Post("TfmIOMoneyBonus.Operate", [&] {
            outcome = backoffice::PostMoneyOperation(Database, op, account.AccID,
                                                     static_cast<int>(personId % 100), amount);
        })) {
        // A lost connection was said once; the search cannot be run again
        // and what was typed stays in the window until it is closed.
        if (!Database.Lost()) Reload();
        return;
    }
    ShowOutcome(outcome, texts.NotEnough);
    if (outcome == TOpOutcome::Done) {
        const int answer =
            ShowMsgDlg(Ansi("Желаете ли разписка?"), mtConfirmation, MBB_YES | MBB_NO);
        // The operation is committed whatever becomes of its receipt.
        if (texts.AskReceiptYes ? answer == IDYES : answer != IDNO)
            RunGuarded("TfmIOMoneyBonus.Receipt", [&] {
                if (texts.Bonus)
                    reports::ShowBonusReceipt(Database, account.AccID, this);
                else
                    reports::ShowMoneyReceipt(Database, account.AccID, this);
            });
    }
    Reload();
}

void TfmIOMoneyBonus::InClick() {
    Operate(TMoneyOp::Deposit, eIn);
}

void TfmIOMoneyBonus::OutClick() {
    Operate(TMoneyOp::Withdrawal, eOut);
}

void TfmIOMoneyBonus::BonusAddClick() {
    Operate(TMoneyOp::BonusDeposit, eBonusAdd);
}

void TfmIOMoneyBonus::BonusSubClick() {
    Operate(TMoneyOp::BonusWithdrawal, eBonusSub);
}

void TfmIOMoneyBonus::ZeroClick() {
    if (!found_ || found_->AccID <= 0) {
        Error("Невалидна сметка!");
        dblAccId->setFocus();
        return;
    }
    const std::int64_t accId = found_->AccID;
    const std::string holder = found_->Holder;
    bool reload = true; // not after a refused question or an account not found
    RunGuarded("TfmIOMoneyBonus.ZeroClick", [&] {
        std::optional<backoffice::TBalances> now = backoffice::ReadBalances(Database, accId);
        backoffice::TZeroResult zeroed;
        for (;;) {
            if (!now) {
                Error("Ненамерена сметка!");
                reload = false;
                return;
            }
            // Both questions first; a refused one leaves the account as it was.
            if (!ConfirmZeroing(accId, holder, *now)) {
                reload = false;
                return;
            }
            if (!Post("TfmIOMoneyBonus.ZeroAccount",
                      [&] { zeroed = backoffice::ZeroAccount(Database, accId, *now); }))
                return;
            if (zeroed.Outcome != TOpOutcome::Changed) break;
            // A card payment or another operator came between the question
            // and the zeroing: what was confirmed is not what the account
            // holds, so nothing was paid out; the questions again, with the
            // amounts it holds now.
            now = backoffice::ReadBalances(Database, accId);
            if (now)
                ShowMsgDlg(Ansi("Сметката се промени след потвърждението! Нищо не е записано.\r\n"
                                "Салдо: ") +
                               now->Saldo.ToString(2) + Ansi(", бонус: ") +
                               now->BonusToGive.ToString(2),
                           mtWarning, MBB_OK);
        }
        if (zeroed.Outcome != TOpOutcome::Done) {
            ShowOutcome(zeroed.Outcome, nullptr);
            return;
        }
        if (backoffice::NeedsZeroing(now->Saldo) &&
            Ask(Ansi("Желаете ли разписка за паричните транзакции?")))
            reports::ShowMoneyReceipt(Database, accId, this);
        if (backoffice::NeedsZeroing(now->BonusToGive) && Ask(Ansi("Желаете ли разписка за бонуси?")))
            reports::ShowBonusReceipt(Database, accId, this);
    });
    if (reload && !Database.Lost()) Reload();
}

void TfmIOMoneyBonus::MoneyReportClick() {
    if (found_) reports::ShowMoneyReceipt(Database, found_->AccID, this);
}

void TfmIOMoneyBonus::BonusReportClick() {
    if (found_) reports::ShowBonusReceipt(Database, found_->AccID, this);
}

// The cashier's window: find an account by number, holder, subscriber or
// card, then pay money in or out, add or give out bonus, or zero the
// account, each in a short transaction of its own, and print the receipt.
// The operation works on the account the search found (its number and the
// subscriber's), never on what the boxes hold after it: any edit of a
// search box disables the operations until the next search finds a row.
// The zeroing pays out only the amounts the operator confirmed: when the
// account changed after the questions, nothing is written, the operator is
// told what it holds now and asked again. An operation that meets another
// transaction holding the account (a card payment waiting for its register)
// posts nothing and may be repeated.
#pragma once

#include "backoffice/operations/MoneyOps.h"
#include "backoffice/ui/DBLocator.h"
#include "common/ui/db/DBForm.h"
#include "platform/Currency.h"
#include "platform/IBDataSet.h"

#include <optional>
#include <vector>

class QLineEdit;
class QPushButton;

class TfmIOMoneyBonus : public TDBForm {
    Q_OBJECT
public:
    static void Execute(TIBDatabase& db, QWidget* parent = nullptr);

    TfmIOMoneyBonus(TIBDatabase& db, QWidget* parent);
    ~TfmIOMoneyBonus() override;

    void Open();

    // The search.
    TIBDataSet ibqAccs;
    TDBLocator *dblAccId, *dblTitulName, *dblPersonID, *dblMemberName, *dblCardId, *dblCardNum;
    // The amounts and the operations.
    QLineEdit *eIn, *eOut, *eBonusAdd, *eBonusSub;
    QPushButton *btnIn, *btnOut, *btnMoneyReport, *btnBonusAdd, *btnBonusSub, *btnBonusReport,
        *btnZero, *btnClose;

    void InClick();
    void OutClick();
    void BonusAddClick();
    void BonusSubClick();
    void ZeroClick();
    void MoneyReportClick();
    void BonusReportClick();

    // The account the last search found.
    struct TFound {
        std::int64_t AccID = 0;
        std::optional<std::int64_t> PersonID;
        std::string Holder; // the holder's name, as the search query gives it
        int Block = 0;
        Currency Available, BonusToGive;
    };
    const std::optional<TFound>& Found() const { return found_; }

private:
    void ClearForm();
    void RecFound();
    void RecNotFound();
    void SetOperationsEnabled(bool on);
    // The common steps of the four operations.
    void Operate(backoffice::TMoneyOp op, QLineEdit* edit);
    void Reload();

    std::vector<TDBLocator*> locators_;
    std::optional<TFound> found_;
};

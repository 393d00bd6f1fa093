// The print mode dialog without its widgets: a copy of the five print
// settings, written back only by OK; how many documents of the commanding
// ECRs wait for automatic print and their amount; clearing their waiting
// mark ("Служебно демаркиране") in the dialog's own transaction, committed
// by OK and rolled back by Cancel; the checks and the question of OK; and
// the item search of the summary item. The form (ui/AutoFiscCfg.h) shows it.
#pragma once

#include "common/MerovoMsg.h"
#include "platform/Currency.h"
#include "platform/IBClient.h"
#include "receiptrelay/SearchSource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TPrintModeValues {
    bool AutoPrint = false;
    bool Summarized = false;
    std::int64_t SummaryPlu = 999999999999;
    TEcrSet CommandingEcrs;
    std::string CommandingSetPassword;
    bool operator==(const TPrintModeValues&) const = default;
};

class TAutoFiscCfg {
public:
    // On show: the copy is taken and the dialog's transaction started.
    TAutoFiscCfg(TIBDatabase& db, const TPrintModeValues& values, int fiscalEcr);
    ~TAutoFiscCfg(); // rolls back what OK did not commit

    TPrintModeValues& Values() { return copy_; }
    const TPrintModeValues& Values() const { return copy_; }
    TIBTransaction& Transaction() { return trnWork_; }
    int FiscalEcr() const { return fiscalEcr_; }

    // The summary item code's edit: the copy's code in decimal, empty once a
    // search left no item chosen.
    const std::string& PluCodeText() const { return pluCodeText_; }
    // The name of the summary item when the dialog opened (empty when Nomen
    // has no such item).
    const std::string& PluNameText() const { return pluNameText_; }
    // An item was chosen in the search field (nullopt: none).
    void SetSummaryItem(std::optional<std::int64_t> plu);
    // The items of the search field, on the dialog's transaction.
    TIBSearchSource& Nomen() { return nomen_; }

    // --- The waiting documents ------------------------------------------------
    void RefreshWaitingDocs();
    // -1 each after a failed query.
    int WaitingCount() const { return count_; }
    Currency WaitingAmount() const { return amount_; }
    // "НЯМА ИЗБРАНИ!" or the ECRs "1, 3, 7".
    std::string RulingEcrsText() const;
    // The fiscal ECR's number, or "<не е избран>".
    std::string FiscalEcrText() const;
    // "???" after a failed query; red when not 0.
    std::string CountText() const;
    std::string AmountText() const;
    // Clears AutoFisc of the waiting documents, in the dialog's transaction. Raises.
    void UnMarkWaitingDocs();

    // --- OK and Cancel -------------------------------------------------------------
    enum class TOk {
        NoCommandingEcrs, // error box "Няма комадващи апарати"; the dialog stays
        NoSummaryItem,    // box "Не е избран обобщаващ артикул"; the dialog stays
        AskUnmark,        // ask UnmarkQuestion with Yes, No and Cancel
        Close,
    };
    TOk CheckOk() const;
    std::string UnmarkQuestion() const;
    // Closes with OK: unmark first when asked (Yes), commit, and the values
    // for the settings record.
    TPrintModeValues Accept(bool unmark);
    void Cancel();

private:
    TIBTransaction trnWork_;
    TIBSQL ibsqlWork_;
    TIBSQL ibsqlUnMark_;
    TPrintModeValues copy_;
    int fiscalEcr_;
    std::string pluCodeText_;
    std::string pluNameText_;
    TIBSearchSource nomen_;
    int count_ = 0;
    Currency amount_;
};


// The automatic runs over the active accounts of one type or of all types:
// the coupon deposited, the balance set to the coupon, or the bonus zeroed.
// The form names the run and asks for it; OK runs it in one transaction.
// A run that meets an account another operation holds changes nothing: the
// form says so and offers to try again. Accounts left out (no type, or no
// coupon for the coupon runs) are counted and reported.
#pragma once

#include "backoffice/operations/MoneyOps.h"
#include "common/ui/db/DBForm.h"

#include <string>

class QLabel;
class QPushButton;

class TfmAutoOper : public TDBForm {
    Q_OBJECT
public:
    // mode: 0 coupon deposit, 1 balance set to the coupon, 2 bonus zeroing;
    // accType 0: all types.
    static void Execute(TIBDatabase& db, int mode, int accType, QWidget* parent = nullptr);

    TfmAutoOper(TIBDatabase& db, int mode, int accType, const std::string& typeName,
                QWidget* parent);

    void OkRequested() override;

    QLabel* lblQuestion;
    QPushButton *btnOK, *btnCancel;

    // The caption and the question of a run (Windows-1251 type name, UTF-8 texts).
    static QString CaptionOf(int mode);
    static QString QuestionOf(int mode, int accType, const std::string& typeName);

private:
    int mode_, accType_;
};

// A run failed on a row another operation holds: says nothing was changed
// and asks whether to try again (true for Retry).
bool OfferRetryAfterConflict();
// Tells how many accounts a run left out, when it left out any.
void ReportSkipped(const backoffice::TRunResult& result);

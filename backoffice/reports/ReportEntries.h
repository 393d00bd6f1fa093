// The reports' entry routines: each checks the connection, builds its
// report on the database it is given (the main one, or a closed period's
// side database) over a span {From, To}, and shows it in the preview.
#pragma once

#include "backoffice/reports/ReportRules.h"
#include "backoffice/ui/FormEntries.h"

class QWidget;

namespace reports {

void ShowDetailByType(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                      QWidget* parent);
void ShowDetailAccount(TIBDatabase& db, std::int64_t accNo, TSpan span, QWidget* parent);
void ShowKratka(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                QWidget* parent);
// Over or under the amount, from the earliest document to the server's time.
void ShowSaldoThreshold(TIBDatabase& db, const TThresholdChoice& choice, QWidget* parent);
void ShowAccTypes(TIBDatabase& db, TSpan span, QWidget* parent);
void ShowSTicket(TIBDatabase& db, TSpan span, QWidget* parent);
void ShowKasi(TIBDatabase& db, TSpan span, QWidget* parent);
void ShowComputer(TIBDatabase& db, TSpan span, QWidget* parent);
void ShowDiscDetailByType(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                          QWidget* parent);
void ShowDiscDetailAccount(TIBDatabase& db, std::int64_t accNo, TSpan span, QWidget* parent);
void ShowBonusDetailByType(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                           QWidget* parent);
void ShowBonusDetailAccount(TIBDatabase& db, std::int64_t accNo, TSpan span, QWidget* parent);
void ShowDiscKratka(TIBDatabase& db, int accType, const std::string& typeName, TSpan span,
                    QWidget* parent);
void ShowBonusThreshold(TIBDatabase& db, const TThresholdChoice& choice, QWidget* parent);

// The receipts of the cashier's window: the account's money or bonus
// movement over the current period.
void ShowMoneyReceipt(TIBDatabase& db, std::int64_t accNo, QWidget* parent);
void ShowBonusReceipt(TIBDatabase& db, std::int64_t accNo, QWidget* parent);

// The saved-report viewer: an empty preview from which a page file is opened.
class TfmPregled {
public:
    static void Execute(QWidget* parent);
};

// Fills the report entries of the program's table: the dialogs, the 14
// reports and the viewer.
void AddReportEntries(TBackOfficeForms& forms);

} // namespace reports

// The discount and bonus reports: every discount document of each account,
// every bonus movement of each account, and one line per account of its
// discounts and bonus (also for the accounts whose bonus balance is over or
// under an amount). Discounts are documents 50-69, of which 52 is bonus
// spent as a discount; bonus documents are 70-89.
#pragma once

#include "backoffice/reports/ReportRules.h"

namespace reports {

class TfmDiscDetailSpr {
public:
    static TReportDoc BuildByType(TIBDatabase& db, int accType, const QString& typeName,
                                  TSpan span);
    static TReportDoc BuildAccount(TIBDatabase& db, std::int64_t accNo, TSpan span);
    static TReportDoc Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                            const TAccountChoice& choice, TSpan span);
};

class TfmBonusDetailSpr {
public:
    static TReportDoc BuildByType(TIBDatabase& db, int accType, const QString& typeName,
                                  TSpan span);
    // Also the bonus receipt.
    static TReportDoc BuildAccount(TIBDatabase& db, std::int64_t accNo, TSpan span);
    static TReportDoc Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                            const TAccountChoice& choice, TSpan span);
};

class TfmDiscKratkaSpr {
public:
    static TReportDoc Build(TIBDatabase& db, int accType, const QString& title, TSpan span,
                            const QString& typeName);
    static TReportDoc BuildThreshold(TIBDatabase& db, int accType, bool over, Currency amount,
                                     const QString& typeName, TSpan span);
    static TReportDoc Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                            const QString& interval, const TAccountChoice& choice, TSpan span);
};

} // namespace reports

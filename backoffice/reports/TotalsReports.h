// The totals over all accounts for a span: money movement and balances per
// account type and document type, card payments valued at each type's
// coupon, card payments and discounts per cash register, and the money
// operations entered by hand, per moment of entry.
#pragma once

#include "backoffice/reports/ReportRules.h"

namespace reports {

class TfmAccTypeSpr {
public:
    static TReportDoc Build(TIBDatabase& db, TSpan span);
};

class TfmSTicketSpr {
public:
    static TReportDoc Build(TIBDatabase& db, TSpan span);
};

class TfmKasiSpr {
public:
    static TReportDoc Build(TIBDatabase& db, TSpan span);
};

class TfmComputerSpr {
public:
    static TReportDoc Build(TIBDatabase& db, TSpan span);
};

} // namespace reports

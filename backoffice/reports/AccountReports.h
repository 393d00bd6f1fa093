// The money reports on accounts: the detailed report (every money document
// of each account with its opening and closing balance), the individual
// report of one account, the summary (one line per account) and the summary
// of the accounts whose balance is over or under an amount.
//
// The balance rule: the current balance holds every document, so the
// balance at a moment is the balance less what came after it:
//   opening = Saldo + Σ Suma of the money documents at or after the start
//   closing = Saldo + Σ Suma of the money documents after the end
// (Suma is what a document took from the balance).
#pragma once

#include "backoffice/reports/ReportRules.h"

#include <functional>

namespace reports {

class TfmDetailSpr {
public:
    // "Подробна справка по сметки" of one type (0: all).
    static TReportDoc BuildByType(TIBDatabase& db, int accType, const QString& typeName,
                                  TSpan span);
    // "Подробна справка за сметка": the individual report, also the money receipt.
    static TReportDoc BuildAccount(TIBDatabase& db, std::int64_t accNo, TSpan span);
    static TReportDoc Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                            const TAccountChoice& choice, TSpan span);
};

class TfmKratkaSpr {
public:
    // The summary: the given title, or "Обобщена справка сметки".
    static TReportDoc Build(TIBDatabase& db, int accType, const QString& title, TSpan span,
                            const QString& typeName);
    // The accounts whose current balance is over or under the amount, over the span.
    static TReportDoc BuildThreshold(TIBDatabase& db, int accType, bool over, Currency amount,
                                     const QString& typeName, TSpan span);
    static TReportDoc Build(TIBDatabase& db, const QString& title, const QString& typeLabel,
                            const QString& interval, const TAccountChoice& choice, TSpan span);
};

// The account's header of the detailed reports: holder, number, validity,
// block, type, "Движение по сметката:" with the interval, then the headings.
struct THeading {
    double X, W;
    const char* Text;
    int Align = Qt::AlignLeft;
};
TReportBand AccountHeader(const TAccountRow& account, TSpan span,
                          const std::vector<THeading>& headings);

// The detailed reports' one pass over accounts and documents, both by
// account number: each account's header, a sub-detail band per document
// (`docs` ordered by account first, its first column the account, its
// second the band's key; `line` fills the band), then its footer from the
// number of lines. Closes `docs`.
void AddAccountBands(TReportDoc& doc, const std::vector<TAccountRow>& accounts, TSpan span,
                     const std::vector<THeading>& headings, TIBSQL& docs,
                     const std::function<void(TBandBuilder& line)>& line,
                     const std::function<TReportBand(const TAccountRow&, const std::string& key,
                                                     int count)>& footer);

} // namespace reports

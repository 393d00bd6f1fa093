// The summarised export (formats "FmtSummarizedTXT", "FmtSummarizedDBF"):
// one record per ECR, item, price, zeroing number and day with quantity and
// total summed, marked through the procedure SETDOCLOBRABBYECR. The run
// reads and marks only documents from StartId up to the highest one
// committed when it began, so a document posted meanwhile is neither
// selected nor marked and waits for the next run.
#pragma once

#include "accountingfeed/ClExport.h"

class TExpObobsten : public TExport {
public:
    static const TExportKind& Kind();
    static const std::string kSelection;
    static const char* const kMarking;

protected:
    TExpObobsten(TIBDatabase& database, std::uint16_t ecrMask, const std::string& formatId,
                 std::unique_ptr<TExportTarget> target);
    void Run() override;

private:
    TIBSQL selection_;
    TIBSQL marking_;
};

class TExpObobstenTXT final : public TExpObobsten {
public:
    TExpObobstenTXT(TIBDatabase& database, std::uint16_t ecrMask);
};

class TExpObobstenDBF final : public TExpObobsten {
public:
    TExpObobstenDBF(TIBDatabase& database, std::uint16_t ecrMask);
};

// The super-summarised export (formats "FmtSuperSummarizedTXT",
// "FmtSuperSummarizedDBF"): one record per item over all the ECRs of the
// mask, with quantity and turnover summed. The whole run is one unit: all
// records are written first, then every ECR of the mask is marked from
// StartId up to the highest document committed when the run began, and the
// marks are committed together; a failure before that commit takes the
// run's records back out of the file.
#pragma once

#include "accountingfeed/ClExport.h"

class TExpSuperObob : public TExport {
public:
    static const TExportKind& Kind();
    static std::string Selection();
    static const char* const kMarking;

protected:
    TExpSuperObob(TIBDatabase& database, std::uint16_t ecrMask, const std::string& formatId,
                  std::unique_ptr<TExportTarget> target);
    void Run() override;

private:
    TIBSQL selection_;
    TIBSQL marking_;
};

class TExpSuperObobTXT final : public TExpSuperObob {
public:
    TExpSuperObobTXT(TIBDatabase& database, std::uint16_t ecrMask);
};

class TExpSuperObobDBF final : public TExpSuperObob {
public:
    TExpSuperObobDBF(TIBDatabase& database, std::uint16_t ecrMask);
};

// The detailed export with surcharges and discounts per item (formats
// "FmtFullDicsTXT", "FmtFullDicsDBF"): one record per document and group of
// lines with equal item, price, line total and surcharge or discount, with
// total, quantity and surcharge or discount summed; marked as the detailed
// kind marks.
#pragma once

#include "accountingfeed/ClExport.h"

class TExpPodrobenNadbOtst : public TExport {
public:
    static const TExportKind& Kind();
    static const std::string kSelection;

protected:
    TExpPodrobenNadbOtst(TIBDatabase& database, std::uint16_t ecrMask, const std::string& formatId,
                         std::unique_ptr<TExportTarget> target);
    void Run() override;

private:
    TIBSQL selection_;
    TMarkingBlock marking_;
};

class TExpPodrobenNadbOtstTXT final : public TExpPodrobenNadbOtst {
public:
    TExpPodrobenNadbOtstTXT(TIBDatabase& database, std::uint16_t ecrMask);
};

class TExpPodrobenNadbOtstDBF final : public TExpPodrobenNadbOtst {
public:
    TExpPodrobenNadbOtstDBF(TIBDatabase& database, std::uint16_t ecrMask);
};

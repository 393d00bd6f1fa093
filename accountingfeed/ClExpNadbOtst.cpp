#include "accountingfeed/ClExpNadbOtst.h"

#include "accountingfeed/ClExpPodroben.h"

const std::string TExpPodrobenNadbOtst::kSelection =
    "select DL.DocUniqID,DH.Ecr,DH.EcrID,DH.Nulirane,DH.Vreme,DH.OperNo,DH.Bon,\r\n"
    "(DH.Total0+DH.Total1+DH.Total2+DH.Total3) as BonTotal,\r\n"
    "DH.Nadbavki,DL.Plu,SUM(DL.Total) as Total,SUM(DL.QTY) as QTY,SUM(DL.NadbOtst) as NadbOtst\r\n"
    "from DocL DL INNER JOIN DocH DH ON DL.DocUniqID=DH.DocUniqID\r\n"
    "where BitTst(DL.Obrab,0)=0\r\n"
    "and DL.DocUniqID>=:MDUID and DH.DocUniqID>=:MDUID\r\n"
    "and DL.DocUniqID<=:MAXDUID and DH.DocUniqID<=:MAXDUID\r\n"
    "and DH.Ecr IN " +
    EcrListParams() +
    "\r\n"
    "group by DL.DocUniqID,DH.Ecr,DH.EcrID,DH.Nulirane,DH.Vreme,DH.OperNo,DH.Bon,\r\n"
    "DH.Total0,DH.Total1,DH.Total2,DH.Total3,DH.Nadbavki,DL.Plu,DL.Cena,DL.Total,DL.NadbOtst\r\n"
    "having (SUM(DL.QTY) < -0.001) OR (SUM(DL.QTY) > 0.001)\r\n"
    "order by DL.DocUniqID";

namespace {

TExportLayout NadbOtstLayout() {
    std::vector<TExportColumn> columns = DetailedColumns();
    columns.resize(11); // up to the item
    columns.push_back({"Total", TTextForm::Amount, "total,N,15,2", TDbfForm::Currency});
    columns.push_back({"QTY", TTextForm::Quantity, "qty,N,9,3", TDbfForm::Currency});
    columns.push_back({"NadbOtst", TTextForm::Amount, "nadbotst,N,15,2", TDbfForm::Currency});
    columns.push_back({nullptr, TTextForm::None, "obrab,N,1,0", TDbfForm::Zero});
    columns.push_back({nullptr, TTextForm::None, "joined,N,1,0", TDbfForm::Zero});
    return {columns};
}

} // namespace

const TExportKind& TExpPodrobenNadbOtst::Kind() {
    static const TDocumentLinesKind kind(NadbOtstLayout());
    return kind;
}

TExpPodrobenNadbOtst::TExpPodrobenNadbOtst(TIBDatabase& database, std::uint16_t ecrMask,
                                           const std::string& formatId,
                                           std::unique_ptr<TExportTarget> target)
    : TExport(database, ecrMask, formatId, std::move(target)), selection_(Transaction()),
      marking_(TExpPodroben::Marking(Transaction())) {
    selection_.SetSQL(kSelection);
}

void TExpPodrobenNadbOtst::Run() {
    BindRange(selection_);
    RunByDocument(selection_, marking_, 0, true);
}

TExpPodrobenNadbOtstTXT::TExpPodrobenNadbOtstTXT(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpPodrobenNadbOtst(database, ecrMask, "FmtFullDicsTXT",
                           std::make_unique<TTextTarget>(Kind().Layout())) {}

TExpPodrobenNadbOtstDBF::TExpPodrobenNadbOtstDBF(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpPodrobenNadbOtst(database, ecrMask, "FmtFullDicsDBF",
                           std::make_unique<TDbfTarget>(Kind().Layout())) {}

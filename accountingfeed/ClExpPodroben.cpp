#include "accountingfeed/ClExpPodroben.h"

const std::string TExpPodroben::kSelection =
    "select DL.DocUniqID,DH.Ecr,DH.EcrID,DH.Nulirane,DH.Vreme,DH.OperNo,DH.Bon,\r\n"
    "(DH.Total0+DH.Total1+DH.Total2+DH.Total3) as BonTotal,\r\n"
    "DH.Nadbavki,DL.Plu,DL.Cena,SUM(DL.QTY) as QTY\r\n"
    "from DocL DL INNER JOIN DocH DH ON DL.DocUniqID=DH.DocUniqID\r\n"
    "where BitTst(DL.Obrab,0)=0\r\n"
    "and DL.DocUniqID>=:MDUID and DH.DocUniqID>=:MDUID\r\n"
    "and DL.DocUniqID<=:MAXDUID and DH.DocUniqID<=:MAXDUID\r\n"
    "and DH.Ecr IN " +
    EcrListParams() +
    "\r\n"
    "group by DL.DocUniqID,DH.Ecr,DH.EcrID,DH.Nulirane,DH.Vreme,DH.OperNo,DH.Bon,\r\n"
    "DH.Total0,DH.Total1,DH.Total2,DH.Total3,DH.Nadbavki,DL.Plu,DL.Cena\r\n"
    "having (SUM(DL.QTY) < -0.001) OR (SUM(DL.QTY) > 0.001)\r\n"
    "order by DL.DocUniqID";

const char* const TExpPodroben::kMarking =
    "UPDATE DocL SET OBRAB=BitSet(Obrab,0) WHERE DocUniqID=:DUID and Plu=:inPlu";

std::vector<TExportColumn> DetailedColumns() {
    return {
        {"DocUniqID", TTextForm::Plain, "docid,C,10,0", TDbfForm::IntegerText},
        {"Ecr", TTextForm::Plain, "ecr,N,2,0", TDbfForm::Integer},
        {"EcrID", TTextForm::Plain, "ecrid,N,6,0", TDbfForm::Integer},
        {"Nulirane", TTextForm::Plain, "nulirane,N,4,0", TDbfForm::Integer},
        {"Vreme", TTextForm::Date, "date,C,8,0", TDbfForm::DateText},
        {"Vreme", TTextForm::Time, "time,C,8,0", TDbfForm::TimeText},
        {"OperNo", TTextForm::Plain, "operno,N,2,0", TDbfForm::Integer},
        {"Bon", TTextForm::Plain, "bon,N,4,0", TDbfForm::Integer},
        {"BonTotal", TTextForm::Amount, "bontotal,N,15,2", TDbfForm::Currency},
        {"Nadbavki", TTextForm::Amount, "nadbavki,N,15,2", TDbfForm::Currency},
        {"Plu", TTextForm::Plain, "plu,C,18,0", TDbfForm::IntegerText},
        {"Cena", TTextForm::Amount, "cena,N,15,2", TDbfForm::Currency},
        {"QTY", TTextForm::Quantity, "qty,N,9,3", TDbfForm::Currency},
    };
}

namespace {

TExportLayout DetailedLayout() {
    TExportLayout layout{DetailedColumns()};
    layout.Columns.push_back({nullptr, TTextForm::None, "obrab,N,1,0", TDbfForm::Zero});
    layout.Columns.push_back({nullptr, TTextForm::None, "joined,N,1,0", TDbfForm::Zero});
    return layout;
}

} // namespace

TRecordKey TDocumentLinesKind::KeyOf(const TStoredRecord& record) const {
    TRecordKey key;
    key.DocUniqID = KeyInteger(record, "DocUniqID");
    key.Plu = KeyInteger(record, "Plu");
    key.Kind = static_cast<int>(KeyInteger(record, "#KIND"));
    return key;
}

bool TDocumentLinesKind::SameUnit(const TRecordKey& a, const TRecordKey& b) const {
    return a.DocUniqID == b.DocUniqID && a.Kind == b.Kind;
}

std::int64_t TDocumentLinesKind::Unmarked(TIBTransaction& transaction, const TRecordKey& key,
                                          const TExportJournal&) const {
    TIBSQL q(transaction);
    q.SetSQL(key.Kind == 1 ? "SELECT COUNT(*) FROM OrderL WHERE DocUniqID=:DUID AND Plu=:inPlu AND "
                             "BitTST(Obrab,0)=0"
                           : "SELECT COUNT(*) FROM DocL WHERE DocUniqID=:DUID AND Plu=:inPlu AND "
                             "BitTST(Obrab,0)=0");
    q.ParamByName("DUID").SetInt64(key.DocUniqID);
    q.ParamByName("inPlu").SetInt64(key.Plu);
    return CountOf(q);
}

const TExportKind& TExpPodroben::Kind() {
    static const TDocumentLinesKind kind(DetailedLayout());
    return kind;
}

TExpPodroben::TExpPodroben(TIBDatabase& database, std::uint16_t ecrMask,
                           const std::string& formatId, std::unique_ptr<TExportTarget> target)
    : TExport(database, ecrMask, formatId, std::move(target)), selection_(Transaction()),
      marking_(Marking(Transaction())) {
    selection_.SetSQL(kSelection);
}

TMarkingBlock TExpPodroben::Marking(TIBTransaction& transaction) {
    return TMarkingBlock(transaction, kMarking, {{"DUID", "INTEGER"}, {"inPlu", "BIGINT"}});
}

void TExpPodroben::Run() {
    BindRange(selection_);
    RunByDocument(selection_, marking_, 0, true);
}

TExpPodrobenTXT::TExpPodrobenTXT(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpPodroben(database, ecrMask, "FmtFullTXT",
                   std::make_unique<TTextTarget>(Kind().Layout())) {}

TExpPodrobenDBF::TExpPodrobenDBF(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpPodroben(database, ecrMask, "FmtFullDBF", std::make_unique<TDbfTarget>(Kind().Layout())) {
}

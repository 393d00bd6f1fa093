#include "accountingfeed/ClExpOrders.h"

#include "accountingfeed/ClExpPodroben.h"

const char* const TExpOrders::kOrderSelection =
    "select OL.DocUniqID,OH.Ecr,OH.EcrID,OH.Nulirane,OH.Vreme,OH.OperNo,OH.Bon,\r\n"
    "OH.Total as BonTotal,OH.Nadbavki,OL.Plu,OL.Cena,OL.QTY as QTY,OL.DocLine\r\n"
    "from OrderL OL INNER JOIN OrderH OH ON OL.DocUniqID=OH.DocUniqID\r\n"
    "where BitTst(OL.Obrab,0)=0\r\n"
    "order by OL.DocUniqID";

const char* const TExpOrders::kOrderMarking = "UPDATE OrderL SET OBRAB=BitSet(Obrab,0) WHERE "
                                              "DocUniqID=:DUID and Plu=:inPlu and DocLine=:DocLine";

namespace {

TExportLayout OrdersLayout() {
    TExportLayout layout{DetailedColumns()};
    layout.Columns.push_back({nullptr, TTextForm::Plain, "order,C,1,0", TDbfForm::IntegerText});
    layout.Columns.push_back({nullptr, TTextForm::None, "obrab,N,1,0", TDbfForm::Zero});
    layout.Columns.push_back({nullptr, TTextForm::None, "joined,N,1,0", TDbfForm::Zero});
    return layout;
}

} // namespace

const TExportKind& TExpOrders::Kind() {
    static const TDocumentLinesKind kind(OrdersLayout());
    return kind;
}

TExpOrders::TExpOrders(TIBDatabase& database, std::uint16_t ecrMask, const std::string& formatId,
                       std::unique_ptr<TExportTarget> target)
    : TExport(database, ecrMask, formatId, std::move(target)), orderSelection_(Transaction()),
      orderMarking_(Transaction(), kOrderMarking,
                    {{"DUID", "INTEGER"}, {"inPlu", "BIGINT"}, {"DocLine", "INTEGER"}}),
      documentSelection_(Transaction()), documentMarking_(TExpPodroben::Marking(Transaction())) {
    orderSelection_.SetSQL(kOrderSelection);
    documentSelection_.SetSQL(TExpPodroben::kSelection);
}

std::int64_t TExpOrders::MarkExportedBefore(int ecr, const TExportedUpTo& upTo) {
    TIBSQL q(Transaction());
    q.SetSQL("UPDATE OrderL L SET L.Obrab = BitSet(L.Obrab, 0) WHERE BitTST(L.Obrab, 0) = 0 AND "
             "L.DocUniqID <= :Highest "
             "AND EXISTS (SELECT 1 FROM OrderH H WHERE H.DocUniqID = L.DocUniqID AND H.Ecr = :Ecr "
             "AND H.Vreme <= :RunStart)");
    q.ParamByName("Ecr").SetInteger(ecr);
    q.ParamByName("Highest").SetInteger(upTo.Highest);
    q.ParamByName("RunStart").SetDateTime(upTo.At);
    q.ExecQuery();
    return q.RowsAffected() + TExport::MarkExportedBefore(ecr, upTo);
}

void TExpOrders::RegisterEvents(std::vector<std::string>& events) const {
    events.clear();
    events.emplace_back("NEW_DOC");
    events.emplace_back("NEW_ORDER");
}

void TExpOrders::Run() {
    RunByDocument(orderSelection_, orderMarking_, 1, false);
    BindRange(documentSelection_);
    RunByDocument(documentSelection_, documentMarking_, 0, true);
}

TExpOrdersTXT::TExpOrdersTXT(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpOrders(database, ecrMask, "FmtOrdersTXT",
                 std::make_unique<TTextTarget>(Kind().Layout())) {}

TExpOrdersDBF::TExpOrdersDBF(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpOrders(database, ecrMask, "FmtOrdersDBF", std::make_unique<TDbfTarget>(Kind().Layout())) {
}

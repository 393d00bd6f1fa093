#include "accountingfeed/ClExpSuperObob.h"

#include "accountingfeed/EcrMask.h"

#include <algorithm>

const char* const TExpSuperObob::kMarking =
    "EXECUTE PROCEDURE SetDocLObrabMDUID(:MINDUID,:INECR,:BIT,:MAXDUID)";

std::string TExpSuperObob::Selection() {
    // The ECRs are bound, one parameter each, not written into the text.
    return "SELECT L.Plu, SUM(L.Qty) AS Qty, SUM(L.Total) AS Oborot, MAX(L.DocUniqID) AS "
           "MaxDUID\r\n"
           "FROM DocL L, DocH H\r\n"
           "WHERE L.DocUniqID=H.DocUniqID\r\n"
           "AND L.DocUniqID>=:MDUID\r\n"
           "AND L.DocUniqID<=:MAXDUID\r\n"
           "AND H.DocUniqID>=:MDUID AND H.DocUniqID<=:MAXDUID\r\n"
           "AND BitTst(L.Obrab,0)=0\r\n"
           "AND H.ECR IN " +
           EcrListParams() +
           "\r\n"
           "GROUP BY L.Plu\r\n"
           "HAVING (SUM(L.Qty) < -0.0001) OR (SUM(L.Qty) > 0.0001)\r\n"
           "ORDER BY L.Plu";
}

namespace {

class TSuperSummarisedKind : public TExportKind {
public:
    const TExportLayout& Layout() const override { return layout_; }
    TRecordKey KeyOf(const TStoredRecord& record) const override {
        TRecordKey key;
        key.Plu = KeyInteger(record, "Plu");
        return key;
    }
    // The run is committed as a whole.
    bool SameUnit(const TRecordKey&, const TRecordKey&) const override { return true; }
    std::int64_t Unmarked(TIBTransaction& transaction, const TRecordKey& key,
                          const TExportJournal& run) const override {
        TIBSQL q(transaction);
        q.SetSQL("SELECT COUNT(*) FROM DocL L INNER JOIN DocH H ON H.DocUniqID = L.DocUniqID "
                 "WHERE L.Plu=:INPLU AND L.DocUniqID BETWEEN :MINDUID AND :MAXDUID AND "
                 "BitTST(L.Obrab,0)=0 "
                 "AND H.ECR IN " +
                 EcrListParams());
        q.ParamByName("INPLU").SetInt64(key.Plu);
        q.ParamByName("MINDUID").SetInteger(run.StartId);
        q.ParamByName("MAXDUID").SetInteger(run.Bound);
        BindEcrList(q, run.EcrMask);
        return CountOf(q);
    }

private:
    TExportLayout layout_{{
        {"Plu", TTextForm::Plain, "plu,C,18,0", TDbfForm::IntegerText},
        {"Qty", TTextForm::Plain, "qty,N,13,3", TDbfForm::Currency},
        {"Oborot", TTextForm::Plain, "total,N,13,2", TDbfForm::Currency},
    }};
};

} // namespace

const TExportKind& TExpSuperObob::Kind() {
    static const TSuperSummarisedKind kind;
    return kind;
}

TExpSuperObob::TExpSuperObob(TIBDatabase& database, std::uint16_t ecrMask,
                             const std::string& formatId, std::unique_ptr<TExportTarget> target)
    : TExport(database, ecrMask, formatId, std::move(target)), selection_(Transaction()),
      marking_(Transaction()) {
    selection_.SetSQL(Selection());
    marking_.SetSQL(kMarking);
}

void TExpSuperObob::Run() {
    const std::int32_t from = StartId;
    BindRange(selection_);
    selection_.ExecQuery();
    Selected();
    TLayoutRow row(Target().Layout(), selection_);
    std::int32_t highest = from;
    BeginUnit();
    for (; !selection_.Eof(); selection_.Next()) {
        WriteRecord(row);
        highest = std::max(highest, selection_.FieldByName("MAXDUID").AsInteger());
    }
    for (int n = NextEcrInMask(EcrMask(), 0); n != 0; n = NextEcrInMask(EcrMask(), n)) {
        marking_.ParamByName("MINDUID").SetInteger(from);
        marking_.ParamByName("INECR").SetInteger(n);
        marking_.ParamByName("BIT").SetInteger(0);
        marking_.ParamByName("MAXDUID").SetInteger(Bound());
        MarkLines(marking_);
    }
    CommitUnit();
    StartId = highest;
    selection_.Close();
}

TExpSuperObobTXT::TExpSuperObobTXT(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpSuperObob(database, ecrMask, "FmtSuperSummarizedTXT",
                    std::make_unique<TTextTarget>(Kind().Layout())) {}

TExpSuperObobDBF::TExpSuperObobDBF(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpSuperObob(database, ecrMask, "FmtSuperSummarizedDBF",
                    std::make_unique<TDbfTarget>(Kind().Layout())) {}

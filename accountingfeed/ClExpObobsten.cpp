#include "accountingfeed/ClExpObobsten.h"

#include <algorithm>
#include <cmath>

const std::string TExpObobsten::kSelection =
    "select max(DL.DocUniqID) as MaxDUID,DH.Ecr,DH.Nulirane,DL.Plu,DL.Cena,sum(DL.Qty) as Qty,"
    "sum(DL.Total) as Total,DH.VremeToDate as VremeDate\r\n"
    "from DocL DL INNER JOIN DocH DH ON DH.DocUniqID = DL.DocUniqID\r\n"
    "and DH.DocUniqID>=:MDUID and DL.DocUniqID>=:MDUID\r\n"
    "and DL.DocUniqID<=:MAXDUID and DH.DocUniqID<=:MAXDUID\r\n"
    "and DH.Ecr IN " +
    EcrListParams() +
    "\r\n"
    "and BitTst(DL.Obrab,0)=0\r\n"
    "group by DH.Ecr,DL.Plu,DL.Cena,DH.Nulirane,DH.VremeToDate\r\n"
    "order by DH.ECR,DL.Plu";

const char* const TExpObobsten::kMarking =
    "EXECUTE PROCEDURE "
    "SETDOCLOBRABBYECR(:OTVREME,:DOVREME,:INECR,:BIT,:INPLU,:INCENA,:INNUL,:MINDUID,:MAXDUID)";

namespace {

class TSummarisedKind : public TExportKind {
public:
    const TExportLayout& Layout() const override { return layout_; }
    TRecordKey KeyOf(const TStoredRecord& record) const override {
        TRecordKey key;
        key.Ecr = static_cast<int>(KeyInteger(record, "Ecr"));
        key.Plu = KeyInteger(record, "Plu");
        key.Cena = KeyCurrency(record, "Cena");
        key.Day = KeyDate(record, "VremeDate");
        key.Nulirane = static_cast<int>(KeyInteger(record, "Nulirane"));
        return key;
    }
    // Every record is committed on its own.
    bool SameUnit(const TRecordKey&, const TRecordKey&) const override { return false; }
    std::int64_t Unmarked(TIBTransaction& transaction, const TRecordKey& key,
                          const TExportJournal& run) const override {
        TIBSQL q(transaction);
        q.SetSQL("SELECT COUNT(*) FROM DocL L INNER JOIN DocH H ON H.DocUniqID = L.DocUniqID "
                 "WHERE H.Ecr=:INECR AND H.Nulirane=:INNUL AND H.VremeToDate=:DAY AND L.Plu=:INPLU "
                 "AND L.Cena=:INCENA AND L.DocUniqID BETWEEN :MINDUID AND :MAXDUID AND "
                 "BitTST(L.Obrab,0)=0");
        q.ParamByName("INECR").SetInteger(key.Ecr);
        q.ParamByName("INNUL").SetInteger(key.Nulirane);
        q.ParamByName("DAY").SetDateTime(key.Day);
        q.ParamByName("INPLU").SetInt64(key.Plu);
        q.ParamByName("INCENA").SetCurrency(key.Cena);
        q.ParamByName("MINDUID").SetInteger(run.StartId);
        q.ParamByName("MAXDUID").SetInteger(run.Bound);
        return CountOf(q);
    }

private:
    TExportLayout layout_{{
        {"Ecr", TTextForm::Plain, "kasa,C,2,0", TDbfForm::IntegerText},
        {"Plu", TTextForm::Plain, "article,C,18,0", TDbfForm::IntegerText},
        {"Cena", TTextForm::Plain, "plu_cen,N,13,2", TDbfForm::Currency},
        {"Qty", TTextForm::Plain, "plu_sqty,N,13,3", TDbfForm::Currency},
        {"Total", TTextForm::Plain, "plu_sum,N,13,2", TDbfForm::Currency},
        {"VremeDate", TTextForm::Date, "d_otchet,D,8,0", TDbfForm::Date},
        {"Nulirane", TTextForm::Plain, "n_null,C,4,0", TDbfForm::IntegerText},
    }};
};

} // namespace

const TExportKind& TExpObobsten::Kind() {
    static const TSummarisedKind kind;
    return kind;
}

TExpObobsten::TExpObobsten(TIBDatabase& database, std::uint16_t ecrMask,
                           const std::string& formatId, std::unique_ptr<TExportTarget> target)
    : TExport(database, ecrMask, formatId, std::move(target)), selection_(Transaction()),
      marking_(Transaction()) {
    selection_.SetSQL(kSelection);
    marking_.SetSQL(kMarking);
}

void TExpObobsten::Run() {
    BindRange(selection_);
    selection_.ExecQuery();
    Selected();
    TLayoutRow row(Target().Layout(), selection_);
    std::int32_t highest = StartId;
    for (; !selection_.Eof(); selection_.Next()) {
        const int ecr = selection_.FieldByName("ECR").AsInteger();
        if (!InMask(ecr)) continue;
        BeginUnit();
        const TDateTime day(std::floor(selection_.FieldByName("VREMEDATE").AsDateTime().Value));
        marking_.ParamByName("OTVREME").SetDateTime(day);
        marking_.ParamByName("DOVREME").SetDateTime(day + (kMSecsPerDay - 1) / kMSecsPerDay);
        marking_.ParamByName("INECR").SetInteger(ecr);
        marking_.ParamByName("BIT").SetInteger(0);
        marking_.ParamByName("INPLU").SetInt64(selection_.FieldByName("PLU").AsInt64());
        marking_.ParamByName("INCENA").SetCurrency(selection_.FieldByName("CENA").AsCurrency());
        marking_.ParamByName("INNUL").SetInteger(selection_.FieldByName("NULIRANE").AsInteger());
        marking_.ParamByName("MINDUID").SetInteger(StartId);
        marking_.ParamByName("MAXDUID").SetInteger(Bound());
        MarkLines(marking_);
        // The procedure reports no row count: the record is always written.
        WriteRecord(row);
        CommitUnit();
        highest = std::max(highest, selection_.FieldByName("MAXDUID").AsInteger());
    }
    StartId = highest;
    selection_.Close();
}

TExpObobstenTXT::TExpObobstenTXT(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpObobsten(database, ecrMask, "FmtSummarizedTXT",
                   std::make_unique<TTextTarget>(Kind().Layout())) {}

TExpObobstenDBF::TExpObobstenDBF(TIBDatabase& database, std::uint16_t ecrMask)
    : TExpObobsten(database, ecrMask, "FmtSummarizedDBF",
                   std::make_unique<TDbfTarget>(Kind().Layout())) {}

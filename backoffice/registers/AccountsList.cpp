#include "backoffice/registers/AccountsList.h"

#include "backoffice/BoDBDefs.h"

namespace backoffice {

namespace {

const char* const kSelect = "SELECT A.AccID, A.AccType, A.Overdraft, A.Saldo, A.Holds, A.Oborot, "
                            "A.Available, A.DiscOborot, A.Block, "
                            "A.ExpDate, A.LA, A.LimTr, A.LimDay, A.LimWeek, T.AccName, M.Name, "
                            "M.Komentar FROM Accounts A INNER JOIN "
                            "AccTypes T ON A.AccType = T.TypeID LEFT OUTER JOIN Members M ON "
                            "(A.AccID = M.AccID) AND (M.AccMemID = 0) "
                            "WHERE ((A.Block = :Blk) OR (:Blk = -1))";

const char* const kAmounts[] = {"Overdraft",  "Saldo", "Holds",  "Oborot", "Available",
                                "DiscOborot", "LimTr", "LimDay", "LimWeek"};

} // namespace

TAccountsList::TAccountsList(TIBTransaction& transaction) : DataSet(&transaction) {
    DataSet.Name = "dsetSmetki";
    DataSet.AfterOpen = [](TDataSet& ds) {
        for (const char* name : kAmounts)
            if (TField* f = ds.FindField(name)) f->DisplayFormat = "0.00";
    };
}

std::int64_t TAccountsList::CurrentAccID() const {
    if (!DataSet.Active() || DataSet.IsEmpty()) return 0;
    return FieldAsInt64(DataSet.FieldByName("AccID"));
}

bool TAccountsList::GoTo(std::int64_t accId) {
    return DataSet.Active() && DataSet.Locate("AccID", std::to_string(accId), 0);
}

void TAccountsList::Reload(std::int64_t backTo) {
    if (DataSet.Active() && backTo == 0) backTo = CurrentAccID();
    DataSet.Close();
    DataSet.SelectSQL.Clear();
    DataSet.SelectSQL.Add(kSelect);
    // "ORDER BY %s %s A.AccID": the sort field, then the account number.
    DataSet.SelectSQL.Add("ORDER BY " + SortField + (SortField.empty() ? " " : " , ") + "A.AccID");
    DataSet.ParamByName("Blk").SetInteger(Filter);
    DataSet.Open();
    if (backTo != 0) GoTo(backTo);
}

} // namespace backoffice

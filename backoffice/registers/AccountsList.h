// The accounts register's list without its window: the query over accounts,
// their types and holders, rebuilt on every reload from the chosen sort
// field and state filter, and the return to an account afterwards. The
// register's form (ListSmetki.h) shows it; the benchmark drives it alone.
#pragma once

#include "platform/IBDataSet.h"

#include <cstdint>
#include <string>

namespace backoffice {

// Account states as the register filters them (Accounts.Block); -1 all.
enum : int { kBlockActive = 0, kBlockZeroed = 3, kBlockDeleted = 4, kBlockAll = -1 };

class TAccountsList {
public:
    explicit TAccountsList(TIBTransaction& transaction);

    TIBDataSet DataSet; // dsetSmetki
    // A field of the select (a column title's field), or empty for AccID alone.
    std::string SortField;
    int Filter = kBlockAll;

    // Closes the list (remembering the current account unless `backTo`
    // names one), opens it with the current sort field and filter and goes
    // to the account. Amounts show with two decimals.
    void Reload(std::int64_t backTo = 0);
    // The current row's AccID, 0 when the list is closed or empty.
    std::int64_t CurrentAccID() const;
    // Makes the account current; false when the list lacks it.
    bool GoTo(std::int64_t accId);
};

} // namespace backoffice

#include "common/ECRsSel.h"

int FirstEcrInSet(const TEcrSet& set) { return NextEcrInSet(set, 0); }

TEcrSelection::TEcrSelection(std::vector<TKasiRow> rows, const TEcrSet& chosen, const TEcrSet& excluded,
                             bool several)
    : rows_(std::move(rows)), excluded_(excluded), several_(several) {
    for (const TKasiRow& row : rows_)
        if (chosen.Contains(row.LogNo) && !excluded_.Contains(row.LogNo)) selection_.Include(row.LogNo);
    if (!several_) {
        int first = FirstEcrInSet(selection_);
        selection_ = TEcrSet();
        if (first) selection_.Include(first);
    }
}

void TEcrSelection::Toggle(int logNo) {
    if (selection_.Contains(logNo)) {
        selection_.Exclude(logNo);
    } else if (excluded_.Contains(logNo)) {
        return;
    } else if (several_) {
        selection_.Include(logNo);
    } else {
        selection_ = TEcrSet();
        selection_.Include(logNo);
    }
}

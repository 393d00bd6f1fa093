// The choice of ECRs a service works on: the rows of table Kasi with a check
// mark each, an excluded set that can never be chosen, and a mode that allows
// several ECRs or exactly one. TEcrSelection holds the rules, without widgets.
#pragma once

#include "common/MerovoMsg.h"

#include <string>
#include <vector>

// The lowest member 1..99, 0 for an empty set.
int FirstEcrInSet(const TEcrSet& set);

struct TKasiRow {
    int LogNo = 0;
    std::int64_t ID = 0;
    int Model = 0;
    std::string Komentar;
};

class TEcrSelection {
public:
    // The working selection starts as the chosen set without the excluded
    // ECRs and without those not listed; with one only, its lowest member.
    TEcrSelection(std::vector<TKasiRow> rows, const TEcrSet& chosen, const TEcrSet& excluded, bool several);

    // A click on the check mark of an ECR.
    void Toggle(int logNo);
    bool Checked(int logNo) const { return selection_.Contains(logNo); }
    const TEcrSet& Selection() const { return selection_; }
    const std::vector<TKasiRow>& Rows() const { return rows_; }

private:
    std::vector<TKasiRow> rows_;
    TEcrSet excluded_;
    bool several_;
    TEcrSet selection_;
};

#include "common/ECRsSel.h"

#include <gtest/gtest.h>

namespace {

TEcrSet Set(std::initializer_list<int> members) {
    TEcrSet s;
    for (int m : members) s.Include(m);
    return s;
}

std::vector<TKasiRow> Rows(std::initializer_list<int> logNos) {
    std::vector<TKasiRow> rows;
    for (int n : logNos) rows.push_back({n, 1000 + n, 3, "ECR"});
    return rows;
}

TEST(ECRsSel, ClicksChangeTheSelectionByTheRules) {
    struct Case {
        const char* what;
        TEcrSet chosen, excluded;
        bool several;
        std::vector<int> clicks;
        TEcrSet expected;
    } cases[] = {
        {"chosen ECRs gone from Kasi are dropped", Set({1, 4, 9}), {}, true, {}, Set({1, 4})},
        {"excluded ECRs are dropped", Set({1, 2, 4}), Set({2}), true, {}, Set({1, 4})},
        {"one only keeps the lowest", Set({4, 2}), {}, false, {}, Set({2})},
        {"several: a click adds, a second removes", {}, {}, true, {1, 4, 1}, Set({4})},
        {"one only: a click moves the mark", Set({1}), {}, false, {4}, Set({4})},
        {"one only: a click on the checked ECR clears it", Set({1}), {}, false, {1}, {}},
        {"an excluded ECR cannot be checked", {}, Set({2}), true, {2}, {}},
        {"an excluded ECR cannot be checked in one-only mode", Set({1}), Set({2}), false, {2}, Set({1})},
    };
    for (const Case& c : cases) {
        TEcrSelection sel(Rows({1, 2, 4}), c.chosen, c.excluded, c.several);
        for (int click : c.clicks) sel.Toggle(click);
        EXPECT_EQ(EcrSetToList(sel.Selection()), EcrSetToList(c.expected)) << c.what;
    }
    EXPECT_EQ(FirstEcrInSet(Set({17, 3})), 3);
    EXPECT_EQ(FirstEcrInSet({}), 0);
    EXPECT_EQ(FirstEcrInSet(Set({99})), 99);
}

} // namespace

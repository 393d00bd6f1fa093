#include "common/PrmProc.h"

#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(PrmProc, ArgumentsBecomeUpperCaseNamesAndRawValues) {
    TParamList list;
    list.ReadArguments({"-trycount:5", "/TRYCOUNT:9", "Q:secret", "/A:b:c", "", "nolog", "--x",
                        "пароля:Мир"});
    ASSERT_EQ(list.Count(), 8u);
    EXPECT_EQ(list.GetParamRec(0).Name, "TRYCOUNT");
    EXPECT_EQ(list.GetParamRec(3).Name, "A");
    EXPECT_EQ(list.GetParamRec(3).Value, "b:c");
    EXPECT_EQ(list.GetParamRec(4).Name, "");
    EXPECT_EQ(list.GetParamRec(6).Name, "-X"); // only one leading character goes
    EXPECT_EQ(list.GetParamRec(7).Name, Ansi("ПАРОЛЯ"));
    EXPECT_EQ(list.GetParamRec(7).Value, Ansi("Мир"));

    std::string value = "unchanged";
    EXPECT_TRUE(list.Find("trycount", value));
    EXPECT_EQ(value, "5"); // the first of two wins
    EXPECT_TRUE(list.Find("NOLOG", value));
    EXPECT_EQ(value, "");
    value = "unchanged";
    EXPECT_FALSE(list.Find("DELLOG", value));
    EXPECT_EQ(value, "unchanged");
}

TEST(PrmProc, GlobalListFromTheCommandLine) {
    const char* argv[] = {"/opt/m/salesposter", "/logday:3"};
    ParamList.ReadCommandLine(2, argv);
    std::string v;
    EXPECT_TRUE(GetParam("LogDay", v));
    EXPECT_EQ(v, "3");
    ParamList.Clear();
    EXPECT_FALSE(GetParam("LOGDAY", v));
}

} // namespace

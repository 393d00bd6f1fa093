// The pieces of the services' lifecycle that need no server: the switch
// TRYCOUNT and the texts of the status window's lines.
#include "common/TrayService.h"

#include "common/PrmProc.h"
#include "platform/CodePage.h"

#include <gtest/gtest.h>

namespace {

TEST(TrayService, TryCountIsTheSwitchsNumberOrTen) {
    struct Case {
        std::vector<std::string> args;
        int tries;
    };
    const Case cases[] = {
        {{}, 10},
        {{"TRYCOUNT:5"}, 5},
        {{"/trycount:3"}, 3},
        {{"-TRYCOUNT:1"}, 1},
        {{"TRYCOUNT:0"}, 10},
        {{"TRYCOUNT:-4"}, 10},
        {{"TRYCOUNT:many"}, 10},
        {{"TRYCOUNT"}, 10},
    };
    for (const Case& c : cases) {
        ParamList.Clear();
        ParamList.ReadArguments(c.args);
        EXPECT_EQ(TryCountSwitch(), c.tries) << (c.args.empty() ? "none" : c.args[0]);
    }
    ParamList.Clear();
}

TEST(TrayService, StatusLinesAreGreenWhenGoodAndSayWhatIsMissing) {
    TEcrSet ecrs;
    EXPECT_EQ(Win1251ToUtf8(EcrsStatusField("eIzbrani", "", ecrs, Ansi("НЯМА ИЗБРАНИ!")).Text), "НЯМА ИЗБРАНИ!");
    EXPECT_FALSE(EcrsStatusField("eIzbrani", "", ecrs, "none").Good);
    for (int n : {99, 1, 12})
        ecrs.Include(n);
    EXPECT_EQ(EcrsStatusField("eIzbrani", "", ecrs, "none").Text, "1, 12, 99");
    EXPECT_TRUE(EcrsStatusField("eIzbrani", "", ecrs, "none").Good);

    EXPECT_EQ(DbVersionStatusField(3004, 3004).Text, "3004");
    EXPECT_EQ(Win1251ToUtf8(DbVersionStatusField(0, 3004).Text), "0;    НЕОБХОДИМА: 3004");
    EXPECT_FALSE(DbVersionStatusField(0, 3004).Good);
    EXPECT_EQ(ServerStatusField("10.0.0.5", 4999, false).Text, "IP: 10.0.0.5  Port: 4999");
    EXPECT_EQ(Win1251ToUtf8(StateStatusField(false).Text), "СПРЯН");
}

TEST(TrayService, TheNotTakenMessageEndsEveryLine) {
    EXPECT_EQ(Win1251ToUtf8(NotTakenText({"a", "b"})), "Незаети касови апарати:\r\na\r\nb\r\n");
}

} // namespace

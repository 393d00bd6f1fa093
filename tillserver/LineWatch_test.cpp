#include "tillserver/LineWatch.h"

#include "tillserver/testing/LogCapture.h"

#include <gtest/gtest.h>

namespace {

constexpr std::int64_t kHour = 3600000;

// An hour of failed attempts at the watch's pace costs a line at the change,
// one where the reason changes and a count every ten minutes, and the port's
// return one more; the status window names the reason meanwhile.
TEST(LineWatch, APortGoneForAnHourIsSaidAtEachChangeAndOtherwiseOnlyCounted) {
    TLogCapture log;
    TLineWatch watch;
    watch.Begin("/dev/ttyUSB0");
    EXPECT_EQ(watch.Trouble(0), "");
    std::int64_t now = 5000;
    watch.Gone("Read error 5! GetBlock (Input/output error)", now);
    watch.Gone("Write error 5! AckNak (Input/output error)", now); // the same failure, seen again
    EXPECT_EQ(watch.Trouble(now), "the port /dev/ttyUSB0 is gone: Read error 5! GetBlock (Input/output error)");
    EXPECT_FALSE(watch.ReopenDue(now + TLineWatch::kReopenMs - 1));
    int attempts = 0;
    for (std::int64_t t = now; t <= now + kHour; t += 100) {
        if (!watch.ReopenDue(t)) continue;
        ++attempts;
        watch.OpenFailed(t < now + 3000 ? "Unable to open port /dev/ttyUSB0! (No such file or directory)"
                                        : "Unable to open port /dev/ttyUSB0! (Device or resource busy)",
                         t);
    }
    EXPECT_EQ(attempts, 3600);
    EXPECT_TRUE(watch.Away());
    watch.Back("/dev/ttyUSB1", now + kHour + 100);
    EXPECT_FALSE(watch.Away());
    EXPECT_FALSE(watch.ReopenDue(now + kHour + 5000));
    EXPECT_EQ(watch.Trouble(now + kHour + 100), "");

    EXPECT_EQ(log.Count("the port /dev/ttyUSB0 is gone: Read error 5! GetBlock (Input/output error); "
                        "the registers are served as silent ones and the port is opened again every 1 s"),
              1);
    EXPECT_EQ(log.Count("still fails: Unable to open port /dev/ttyUSB0! (No such file or directory)"), 1);
    EXPECT_EQ(log.Count("still fails: Unable to open port /dev/ttyUSB0! (Device or resource busy)"), 1);
    EXPECT_EQ(log.Count(" is still gone after "), 5);
    EXPECT_TRUE(log.Has("is still gone after 603 s: 603 attempts to open it failed"));
    EXPECT_TRUE(log.Has("the port /dev/ttyUSB0 (/dev/ttyUSB1) is open again after 3600 s and 3600 attempts that failed"));
    EXPECT_LE(log.Count("\n"), 10);
}

// A node that opens and whose device fails at once, every second for an
// hour: one outage, its failures counted, not two lines a second.
TEST(LineWatch, APortThatOpensAndFailsAtOnceIsOneOutage) {
    TLogCapture log;
    TLineWatch watch;
    watch.Begin("/dev/ttyUSB0");
    const std::string dead = "Read error 5! GetBlock (Input/output error)";
    watch.Gone(dead, 0);
    for (std::int64_t t = 100; t <= kHour; t += 100) {
        if (!watch.ReopenDue(t)) continue;
        watch.Back("/dev/ttyUSB0", t);
        watch.Gone(dead, t + 20);
    }
    EXPECT_TRUE(watch.Away());
    EXPECT_EQ(log.Count(" is gone: "), 1);
    EXPECT_EQ(log.Count(" is open again after "), 1);
    EXPECT_LE(log.Count("\n"), 10);
    EXPECT_TRUE(log.Has("is still gone after 600 s: 600 attempts to open it failed (" + dead + ")"));

    // Open for longer than kSteadyMs: a failure then is a new outage.
    const std::int64_t back = kHour + 1000;
    ASSERT_TRUE(watch.ReopenDue(back));
    watch.Back("/dev/ttyUSB0", back);
    watch.Gone(dead, back + TLineWatch::kSteadyMs);
    EXPECT_EQ(log.Count(" is gone: "), 2);
}

// Silence counts only while registers are taken: from the first take, and
// afresh after a pause without takes; it is said once and its end once.
TEST(LineWatch, ALineWithoutAnAnswerIsSaidOnceAndAgainWhenARegisterAnswers) {
    TLogCapture log;
    TLineWatch watch;
    watch.Begin("/dev/ttyS0");
    watch.Taken(true, 1000);
    for (std::int64_t t = 1060; t < 1000 + TLineWatch::kSilentLineMs; t += 60)
        watch.Taken(false, t);
    EXPECT_FALSE(log.Has("no register"));
    EXPECT_EQ(watch.Trouble(20000), "");
    for (std::int64_t t = 21000; t < 60000; t += 60)
        watch.Taken(false, t);
    EXPECT_EQ(log.Count("no register has answered on the port /dev/ttyS0 for 20 s"), 1);
    EXPECT_EQ(watch.Trouble(61000), "no register has answered on the port /dev/ttyS0 for 60 s");
    watch.Taken(true, 61000);
    EXPECT_EQ(log.Count("a register answers on the port /dev/ttyS0 again after 60 s of silence"), 1);
    EXPECT_EQ(watch.Trouble(61000), "");

    // No register served for a minute (the services away), then takes again.
    watch.Taken(false, 121000);
    watch.Taken(false, 121000 + TLineWatch::kSilentLineMs - 100);
    EXPECT_EQ(log.Count("no register has answered"), 1);
    // While the port is gone its silence is not the line's.
    watch.Gone("Read error 5! GetBlock (Input/output error)", 150000);
    watch.Taken(false, 200000);
    watch.Back("/dev/ttyS0", 201000);
    watch.Taken(false, 202000);
    watch.Taken(false, 202000 + TLineWatch::kSilentLineMs - 100);
    EXPECT_EQ(log.Count("no register has answered"), 1);
    EXPECT_TRUE(log.Has("the port /dev/ttyS0 is open again after 51 s and 0 attempts that failed"));
}

} // namespace

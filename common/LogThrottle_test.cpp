#include "common/LogThrottle.h"

#include "common/LogFile.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

// The log's lines without their time stamps.
std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::istringstream in(ReadFileBytes(path));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto at = line.find("line ");
        if (at != std::string::npos) lines.push_back(line.substr(at));
    }
    return lines;
}

TEST(LogThrottle, OneLinePerKeyAndIntervalAndTheRestCounted) {
    TTempDir dir;
    ProgramLog().SetModulePath(dir.File("throttle"));
    ASSERT_EQ(OpenLog(), logOk);
    TFakeClock clock;
    TLogThrottle throttle(1000, clock);
    const auto a = TLogThrottle::Key(7, 1), b = TLogThrottle::Key(7, 2), c = TLogThrottle::Key(8, 1);

    std::vector<bool> written;
    for (int i = 1; i <= 5; ++i) { // a flood within one interval: the first goes out
        written.push_back(throttle.Write(a, "line a" + std::to_string(i)));
        clock.AdvanceMs(100);
    }
    written.push_back(throttle.Write(b, "line b1")); // another kind of the same connection
    written.push_back(throttle.Write(c, "line c1")); // another connection
    clock.AdvanceMs(600);                            // a's interval has passed
    written.push_back(throttle.Write(a, "line a6")); // with the count of those left out
    written.push_back(throttle.Write(a, "line a7"));
    written.push_back(throttle.Write(c, "line c2"));
    EXPECT_EQ(written, (std::vector<bool>{true, false, false, false, false, true, true, true, false, false}));

    throttle.FlushDue(); // nothing is due yet
    clock.AdvanceMs(1000);
    throttle.FlushDue(); // a7 and c2 waited a whole interval
    throttle.Write(b, "line b2");
    throttle.Write(b, "line b3");
    throttle.FlushConnection(7); // the connection ended
    EXPECT_TRUE(throttle.Write(b, "line b4"));
    CloseLog();

    EXPECT_EQ(LogLines(dir.File("throttle.log")),
              (std::vector<std::string>{
                  "line a1",
                  "line b1",
                  "line c1",
                  "line a6 (4 like lines left out before)",
                  "line a7 (1 like line left out)",
                  "line c2 (1 like line left out)",
                  "line b2",
                  "line b3 (1 like line left out)",
                  "line b4",
              }));
}

} // namespace

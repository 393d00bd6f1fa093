// The USB-serial adapter between tillserver and its registers drops out, as
// one does in a shop: pulled and plugged again (under the same name, or
// under another one that a by-id link leads to), hung up with its node left,
// never there when tillserver starts, or alive but silent. The real
// tillserver program, the registers simulated on a pseudo-terminal at 4800
// baud with wire time, a relay of pseudo-terminals as the adapter, and this
// test as the sales poster of ECR 1: polling comes back by itself, every
// sale the register sold reaches its poster once, the poster's connection
// stays, and the log says each change once instead of every failed read.
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/PtyRelay.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tillserver/SrvConfig.h"
#include "tools/ecrsim/EcrRequests.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <thread>

namespace {

// Repoints a link as udev does when the adapter comes back as another node.
void Link(const std::string& target, const std::string& link) {
    std::filesystem::create_directories(std::filesystem::path(link).parent_path());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(target, link);
}

class AdapterDropsOut : public ::testing::Test {
protected:
    void SetUp() override {
        sim.AddEcr(1);
        sim.SetLine(4800, true);
        sim.Start();
        port = FreeTcpPort();
        TSrvConfig config(dir.File("tillserver"));
        config.Record.TcpPort = port;
        ASSERT_TRUE(config.SaveRecord());
    }
    void TearDown() override {
        if (!server) return;
        server->Signal(SIGTERM);
        EXPECT_EQ(server->Wait(30000), 0);
    }

    // tillserver on the port of that name, with this test holding set 1 of ECR 1.
    void StartServer(const std::string& portPath) {
        WriteFileBytes(dir.File("tillserver.INI"), "[Options]\nPortPath=" + portPath + "\n");
        server = std::make_unique<TChildProgram>(TILLSERVER_PROGRAM, dir.Path());
        ASSERT_TRUE(WaitChildLog(dir.Path(), "tillserver", " started on " + portPath + ".", 0, 30000));
        poster = TTcpPeer::Connect(port);
        ASSERT_TRUE(poster.Valid());
        const std::optional<TServerMsg> taken = Ask(SET_SALES, COP_REQ);
        ASSERT_TRUE(taken);
        ASSERT_EQ(taken->Err, ERR_NONE);
    }
    std::optional<TServerMsg> Next(int timeoutMs) {
        const std::optional<std::string> frame = poster.ReadFrame(timeoutMs);
        TServerMsg m;
        if (!frame || !TryUnpackMsg(*frame, m)) return std::nullopt;
        return m;
    }
    // A request of the poster's own, and its reply; the sales that come
    // meanwhile are taken in.
    std::optional<TServerMsg> Ask(int set, int cop) {
        std::string msg;
        EXPECT_TRUE(PackMsg(msg, static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(cop), 1, 0, {}, {}));
        if (!poster.Send(FrameOf(msg))) return std::nullopt;
        for (;;) {
            std::optional<TServerMsg> m = Next(10000);
            if (!m || m->Set == set) return m;
            Take(*m);
        }
    }
    void Take(const TServerMsg& m) {
        if (m.Set == SET_SALES && m.Cop == COP_SALE) received.push_back(m.Buff);
    }

    // Sale n of this test: PLU 7 at the price n.00, so each is known by it.
    void Sell(int n) { sim.QueueRequest(1, SaleLine("0", "7", std::to_string(n) + ".00", "1")); }
    void Sell(int from, int to) {
        for (int n = from; n <= to; ++n)
            Sell(n);
    }
    // How many times the poster got sale n.
    std::size_t Got(int n) const {
        std::size_t times = 0;
        for (const std::string& buff : received)
            times += Occurrences(buff, ";7;" + std::to_string(n) + ".00;");
        return times;
    }
    // Waits until sales 1..last each came; then checks that each came once.
    void ExpectEachSaleOnce(int last, int timeoutMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        auto all = [&] {
            for (int n = 1; n <= last; ++n)
                if (Got(n) == 0) return false;
            return true;
        };
        while (!all() && std::chrono::steady_clock::now() < end)
            if (std::optional<TServerMsg> m = Next(200)) Take(*m);
        // Whatever a repeat would bring comes within a round or two.
        while (std::optional<TServerMsg> m = Next(1000))
            Take(*m);
        for (int n = 1; n <= last; ++n)
            EXPECT_EQ(Got(n), 1u) << "sale " << n << "\n" << Log();
        EXPECT_EQ(sim.PendingRequests(1), 0u);
    }
    std::string Log() const { return ChildLog(dir.Path(), "tillserver"); }
    bool WaitLog(const std::string& text, std::size_t from = 0, int timeoutMs = 30000) {
        return WaitChildLog(dir.Path(), "tillserver", text, from, timeoutMs);
    }

    TEcrSimulator sim;
    TTempDir dir;
    std::uint16_t port = 0;
    std::unique_ptr<TChildProgram> server;
    TTcpPeer poster;
    std::vector<std::string> received;
};

struct TPull {
    const char* Name;
    bool RemoveNode;      // the node vanishes with the adapter
    bool ByIdLink;        // tillserver names a by-id link to the node
    const char* PlugAs;   // where the adapter comes back, in the test's folder
};

void PrintTo(const TPull& pull, std::ostream* os) {
    *os << pull.Name;
}

class AdapterPulled : public AdapterDropsOut, public ::testing::WithParamInterface<TPull> {};

// The adapter is pulled while the register sells, stays away for two
// seconds while it sells on, and comes back: tillserver opens the port again
// by itself, the register is polled again, each sale reaches the poster once,
// the poster's connection was served all along, and the log holds a line at
// each change instead of the failed reads and writes.
TEST_P(AdapterPulled, PollingComesBackByItselfWithEverySaleOnce) {
    const TPull& pull = GetParam();
    const std::string node = dir.File("ttyUSB0");
    const std::string byId = dir.File("serial/by-id/usb-Merovo_ECR_line_A1-if00-port0");
    TPtyRelay relay(sim.PortName(), node);
    if (pull.ByIdLink) Link(node, byId);
    const std::string portPath = pull.ByIdLink ? byId : node;
    StartServer(portPath);

    Sell(1, 3);
    ExpectEachSaleOnce(3);
    // Pulled in the middle of a run of sales.
    const int delivered = sim.Stats(1).RequestsDelivered;
    Sell(4, 12);
    ASSERT_TRUE(sim.WaitUntil([&] { return sim.Stats(1).RequestsDelivered >= delivered + 3; }, 20000));
    const std::size_t from = Log().size();
    relay.HangUp(pull.RemoveNode);
    ASSERT_TRUE(WaitLog("the port " + portPath + " is gone: ", from)) << Log().substr(from);
    Sell(13, 15);
    // The poster is served while the port is away.
    EXPECT_TRUE(Ask(SET_SERVER, COP_VERSION));
    const std::optional<TServerMsg> status = Ask(SET_SALES, COP_STATUS);
    ASSERT_TRUE(status);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the adapter stays away this long

    const std::string plugged = dir.File(pull.PlugAs);
    relay.Plug(plugged);
    if (pull.ByIdLink) Link(plugged, byId);
    ASSERT_TRUE(WaitLog("the port " + portPath, from)) << Log().substr(from);
    ASSERT_TRUE(WaitLog(" is open again after ", from)) << Log().substr(from);
    ExpectEachSaleOnce(15);

    const std::string since = Log().substr(from);
    EXPECT_EQ(Occurrences(since, " is gone: "), 1u) << since;
    EXPECT_EQ(Occurrences(since, " is open again after "), 1u) << since;
    EXPECT_LE(Occurrences(since, "Read error"), 1u) << since;
    EXPECT_LE(Occurrences(since, "Write error"), 1u) << since;
    // Gone, a changed reason to open it, back, and little else: two seconds
    // of a failing port are no longer hundreds of lines.
    EXPECT_LE(Occurrences(since, "\n"), 8u) << since;
    EXPECT_TRUE(poster.Valid());
}

INSTANTIATE_TEST_SUITE_P(
    Pulls, AdapterPulled,
    ::testing::Values(TPull{"HungUpWithItsNodeLeft", false, false, "ttyUSB0"},
                      TPull{"RemovedAndBackUnderItsName", true, false, "ttyUSB0"},
                      TPull{"RemovedAndBackAsAnotherNodeThroughItsByIdLink", true, true, "ttyUSB1"}),
    [](const ::testing::TestParamInfo<TPull>& info) { return std::string(info.param.Name); });

// A shop PC that boots before its adapter enumerates: tillserver listens and
// serves its clients as with a silent line, says in its log that it keeps
// trying the port, and polls the register once the adapter appears.
TEST_F(AdapterDropsOut, AServerStartedBeforeItsAdapterServesAndTakesThePortUpWhenItAppears) {
    const std::string node = dir.File("ttyUSB0");
    StartServer(node);
    EXPECT_TRUE(WaitLog("the port " + node + " is gone: Unable to open port " + node +
                        "! (No such file or directory); the registers are served as silent ones and the port "
                        "is opened again every 1 s until it opens"))
        << Log();
    EXPECT_TRUE(Ask(SET_SERVER, COP_VERSION));
    Sell(1, 3);
    std::this_thread::sleep_for(std::chrono::seconds(2)); // the adapter enumerates this late
    EXPECT_EQ(sim.Stats(1).Takes, 0);

    TPtyRelay relay(sim.PortName(), node);
    ASSERT_TRUE(WaitLog("the port " + node)) << Log();
    ASSERT_TRUE(WaitLog(" is open again after ")) << Log();
    ExpectEachSaleOnce(3);
    EXPECT_LE(Occurrences(Log(), "\n"), 8u) << Log();
}

// An adapter that takes every byte and delivers none: the line's silence is
// said once after 20 s, not each take, and said again when the register
// answers; the sale sold meanwhile arrives once.
TEST_F(AdapterDropsOut, ASilentAdapterIsSaidOnceAndItsReturnOnce) {
    const std::string node = dir.File("ttyUSB0");
    TPtyRelay relay(sim.PortName(), node);
    StartServer(node);
    Sell(1);
    ExpectEachSaleOnce(1);

    const std::size_t from = Log().size();
    relay.SetSilent(true);
    Sell(2);
    ASSERT_TRUE(WaitLog("no register has answered on the port " + node + " for 20 s", from, 60000))
        << Log().substr(from);
    std::this_thread::sleep_for(std::chrono::seconds(3)); // more silent takes: nothing more is said
    relay.SetSilent(false);
    ASSERT_TRUE(WaitLog("a register answers on the port " + node + " again after ", from)) << Log().substr(from);
    ExpectEachSaleOnce(2);
    const std::string since = Log().substr(from);
    EXPECT_EQ(Occurrences(since, "no register has answered"), 1u) << since;
    EXPECT_EQ(Occurrences(since, "a register answers"), 1u) << since;
    EXPECT_LE(Occurrences(since, "\n"), 4u) << since;
}

} // namespace

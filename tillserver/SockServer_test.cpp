#include "tillserver/SockServer.h"

#include "common/LogFile.h"
#include "common/ServerMsg.h"
#include "common/SockClient.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"
#include "tillserver/testing/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <map>
#include <optional>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <tuple>
#include <vector>

namespace {

void RunEvents(int ms) {
    WaitFor([] { return false; }, ms);
}

// A listening server on a free port with every event recorded.
struct ServerFixture : ::testing::Test {
    TSockServer server;
    std::vector<std::uint16_t> connected, disconnected, ready;
    std::vector<std::pair<std::uint16_t, std::string>> data;
    std::vector<int> errors;

    void SetUp() override {
        server.LocalPort = 0;
        server.OnConnect = [this](std::uint16_t id) { connected.push_back(id); };
        server.OnDisconnect = [this](std::uint16_t id) { disconnected.push_back(id); };
        server.OnReadyToSend = [this](std::uint16_t id) { ready.push_back(id); };
        server.OnDataIn = [this](std::uint16_t id, const std::string& d) {
            data.emplace_back(id, d);
        };
        server.OnError = [this](int err, const std::string&) { errors.push_back(err); };
        server.Listen();
        ASSERT_TRUE(server.Listening());
        ASSERT_NE(server.BoundPort(), 0);
    }

    // A client connected and accepted: its id is the last in `connected`.
    TTcpPeer Client(int receiveBuffer = 0) {
        std::size_t before = connected.size();
        TTcpPeer peer = TTcpPeer::Connect(server.BoundPort(), receiveBuffer);
        EXPECT_TRUE(peer.Valid());
        EXPECT_TRUE(WaitFor([&] { return connected.size() == before + 1; }));
        return peer;
    }
};

TEST_F(ServerFixture, FramesInPiecesAndSeveralInOneReadArriveWholeWithTheirIds) {
    TTcpPeer a = Client();
    TTcpPeer b = Client();
    ASSERT_EQ(connected, (std::vector<std::uint16_t>{1, 2}));

    std::string f200 = FrameOf(std::string(200, 'x'));
    for (auto [at, size] : {std::pair{0, 10}, {10, 90}}) {
        ASSERT_TRUE(a.Send(f200.substr(at, size)));
        RunEvents(20);
    }
    EXPECT_TRUE(data.empty());
    ASSERT_TRUE(a.Send(f200.substr(100)));
    ASSERT_TRUE(WaitFor([&] { return data.size() == 1; }));
    EXPECT_EQ(data[0], (std::pair<std::uint16_t, std::string>{1, std::string(200, 'x')}));

    // Two clients' halves interleaved: neither mixes with the other.
    std::string fa = FrameOf("from A, a longer text"), fb = FrameOf("from B");
    ASSERT_TRUE(a.Send(fa.substr(0, 8)));
    ASSERT_TRUE(b.Send(fb.substr(0, 3)));
    RunEvents(20);
    ASSERT_TRUE(b.Send(fb.substr(3)));
    ASSERT_TRUE(a.Send(fa.substr(8)));
    ASSERT_TRUE(WaitFor([&] { return data.size() == 3; }));
    std::map<std::uint16_t, std::string> byId{data[1], data[2]};
    EXPECT_EQ(byId[1], "from A, a longer text");
    EXPECT_EQ(byId[2], "from B");

    // Several frames and an empty one in one send.
    ASSERT_TRUE(b.Send(FrameOf("one") + std::string(1, '\0') + FrameOf("two") + FrameOf("three")));
    ASSERT_TRUE(WaitFor([&] { return data.size() == 6; }));
    EXPECT_EQ(data[3].second, "one");
    EXPECT_EQ(data[4].second, "two");
    EXPECT_EQ(data[5], (std::pair<std::uint16_t, std::string>{2, "three"}));
}

TEST_F(ServerFixture, IdsAreTheLowestFreeAndStartAgainFromOneAfterARestart) {
    TTcpPeer c1 = Client(), c2 = Client(), c3 = Client();
    c2.Close();
    ASSERT_TRUE(WaitFor([&] { return disconnected.size() == 1; }));
    EXPECT_EQ(disconnected[0], 2);
    TTcpPeer again = Client();
    TTcpPeer fourth = Client();
    EXPECT_EQ(connected, (std::vector<std::uint16_t>{1, 2, 3, 2, 4}));

    server.StopListening(); // closes everything, no events
    EXPECT_FALSE(server.Listening());
    EXPECT_TRUE(c1.WaitClosed());
    EXPECT_TRUE(fourth.WaitClosed());
    EXPECT_EQ(disconnected.size(), 1u);

    server.Listen();
    connected.clear();
    TTcpPeer fresh = Client();
    EXPECT_EQ(connected, std::vector<std::uint16_t>{1});
}

TEST_F(ServerFixture, AClientGoneInTheMiddleOfAFrameIsDisconnectedWithoutData) {
    TTempDir dir;
    ProgramLog().SetModulePath(dir.File("tillserver"));
    ASSERT_EQ(OpenLog(), logOk);
    TTcpPeer c = Client();
    ASSERT_TRUE(c.Send(std::string("\x32") + std::string(20, 'h')));
    RunEvents(20);
    c.Close();
    ASSERT_TRUE(WaitFor([&] { return disconnected.size() == 1; }));
    EXPECT_TRUE(data.empty());
    CloseLog();
    EXPECT_NE(ReadFileBytes(dir.File("tillserver.log"))
                  .find("closed the connection in the middle of a frame"),
              std::string::npos);

    // A reset connection: the error, then its end.
    TTcpPeer r = Client();
    r.Reset();
    ASSERT_TRUE(WaitFor([&] { return disconnected.size() == 2; }));
    EXPECT_EQ(errors, std::vector<int>{ECONNRESET});
}

TEST_F(ServerFixture, The501stConnectionIsRefusedAndTheOthersGoOn) {
    if (RaiseOpenFileLimit() < 2 * TSockServer::kMaxClients + 64)
        GTEST_SKIP() << "the open-file limit is too low for 1000 sockets";
    std::vector<TTcpPeer> clients;
    for (int i = 0; i < TSockServer::kMaxClients; ++i)
        clients.push_back(Client());
    ASSERT_EQ(connected.size(), 500u);
    EXPECT_EQ(connected.back(), 500);

    TTcpPeer extra = TTcpPeer::Connect(server.BoundPort());
    ASSERT_TRUE(extra.Valid()); // the system took it; the server closes it at once
    EXPECT_TRUE(extra.WaitClosed());
    EXPECT_EQ(connected.size(), 500u);
    EXPECT_TRUE(disconnected.empty());

    for (int i : {0, 499}) {
        ASSERT_TRUE(clients[i].Send(FrameOf("still here")));
        ASSERT_TRUE(server.SendData(static_cast<std::uint16_t>(i + 1), "answer"));
        EXPECT_EQ(clients[i].Read(7), FrameOf("answer"));
    }
    ASSERT_TRUE(WaitFor([&] { return data.size() == 2; }));
    EXPECT_EQ(data[1].first, 500);

    clients[41].Close(); // a slot comes free: the next one gets it
    ASSERT_TRUE(WaitFor([&] { return disconnected.size() == 1; }));
    TTcpPeer late = Client();
    EXPECT_EQ(connected.back(), 42);
}

TEST_F(ServerFixture, OutOfFileHandlesTheServerRestsAndAcceptsLater) {
    TTcpPeer waiting = TTcpPeer::Connect(server.BoundPort()); // in the backlog, not accepted yet
    ASSERT_TRUE(waiting.Valid());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int probe = dup(0); // the lowest free handle: a limit there leaves none
    close(probe);
    rlimit tight = saved;
    tight.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    bool failed = WaitFor([&] { return !errors.empty(); }, 2000);
    RunEvents(30); // resting: no error after error while the handles lack
    setrlimit(RLIMIT_NOFILE, &saved);
    ASSERT_TRUE(failed);
    EXPECT_EQ(errors, std::vector<int>{EMFILE});
    EXPECT_TRUE(WaitFor([&] { return connected.size() == 1; }));
    EXPECT_EQ(connected, std::vector<std::uint16_t>{1});
}

TEST_F(ServerFixture, SendsFromAnotherThreadKeepTheirOrderWhenTheSocketIsFull) {
    // A small receive buffer and no reading: the server's queue has to hold the rest.
    TTcpPeer c = Client(4096);
    std::uint16_t id = connected.back();
    ASSERT_TRUE(
        WaitFor([&] { return ready == std::vector<std::uint16_t>{id}; })); // with the connect
    ready.clear();
    auto message = [](int i) {
        return std::to_string(i) + ";" + std::string(100 + i % 150, 'a' + i % 26);
    };
    // Until the socket takes no more, then as much again as the queue may hold.
    std::string expected;
    int count = 0;
    for (; server.QueuedBytes(id) == 0 && count < 1000000; ++count) {
        ASSERT_TRUE(server.SendData(id, message(count)));
        expected += FrameOf(message(count));
    }
    ASSERT_GT(server.QueuedBytes(id), 0u);
    int first = count;
    std::size_t room = TSockServer::kMaxQueueBytes - server.QueuedBytes(id) - 2 * 256;
    for (std::size_t queued = 0; queued + 256 < room; ++count) {
        expected += FrameOf(message(count));
        queued += FrameOf(message(count)).size();
    }
    expected += FrameOf("from the main thread");

    std::atomic<bool> allTrue{true};
    std::thread polling([&] {
        for (int i = first; i < count; ++i)
            if (!server.SendData(id, message(i))) allTrue = false;
    });
    polling.join(); // all queued before the main thread flushes anything
    EXPECT_LE(server.QueuedBytes(id), TSockServer::kMaxQueueBytes);
    EXPECT_TRUE(server.SendData(id, "from the main thread")); // goes after what waits
    std::string got = c.Read(expected.size(), 10000);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_TRUE(allTrue);
    EXPECT_TRUE(WaitFor([&] { return !ready.empty(); })); // the queue ran dry after it was full
    EXPECT_TRUE(disconnected.empty());
}

TEST_F(ServerFixture, SendsThatCannotGoOutGiveFalseAndNeverRaise) {
    TTcpPeer c = Client();
    std::uint16_t id = connected.back();
    EXPECT_FALSE(server.SendData(0, "x"));
    EXPECT_FALSE(server.SendData(501, "x"));
    EXPECT_FALSE(server.SendData(id + 1, "x"));               // a free slot
    EXPECT_FALSE(server.SendData(id, std::string(256, 'x'))); // no frame holds it
    EXPECT_TRUE(server.SendData(id, std::string(255, 'x')));
    EXPECT_EQ(c.Read(256), FrameOf(std::string(255, 'x')));

    c.Close();
    ASSERT_TRUE(WaitFor([&] { return disconnected.size() == 1; }));
    bool result = true;
    std::thread late([&] { result = server.SendData(id, "after the end"); });
    late.join();
    EXPECT_FALSE(result);
}

TEST_F(ServerFixture, AHandlerMayStopTheServerInTheMiddleOfARead) {
    TTcpPeer c = Client();
    server.OnDataIn = [this](std::uint16_t id, const std::string& d) {
        data.emplace_back(id, d);
        server.StopListening();
    };
    ASSERT_TRUE(c.Send(FrameOf("stop") + FrameOf("never")));
    ASSERT_TRUE(WaitFor([&] { return !data.empty(); }));
    EXPECT_TRUE(c.WaitClosed());
    EXPECT_EQ(data.size(), 1u);
    EXPECT_FALSE(server.Listening());
}

TEST_F(ServerFixture, AClientThatDoesNotReadIsClosedAsIfItHadLeftAndTheOthersAreServed) {
    TLogCapture log;
    TTcpPeer slow = Client(4096); // never reads
    const std::uint16_t slowId = connected.back();
    TTcpPeer working = Client();
    const std::uint16_t workingId = connected.back();

    // The polling thread sends to it without end: 64 MB unless it is stopped.
    std::atomic<std::size_t> accepted{0}, mostQueued{0};
    std::atomic<bool> refused{false};
    std::thread polling([&] {
        const std::string msg(200, 'r');
        for (int i = 0; i < 320000 && !refused; ++i) {
            if (server.SendData(slowId, msg))
                ++accepted;
            else
                refused = true;
            mostQueued = std::max<std::size_t>(mostQueued, server.QueuedBytes(slowId));
        }
    });
    ASSERT_TRUE(working.Send(FrameOf("hello")));
    ASSERT_TRUE(server.SendData(workingId, "answer"));
    EXPECT_EQ(working.Read(7), FrameOf("answer"));
    polling.join();
    ASSERT_TRUE(refused);
    // What waited for it stayed within the bound.
    EXPECT_LE(mostQueued, TSockServer::kMaxQueueBytes);
    EXPECT_GT(mostQueued, TSockServer::kMaxQueueBytes / 2);
    EXPECT_LT(accepted * 201, TSockServer::kMaxQueueBytes + 16 * 1024 * 1024);

    ASSERT_TRUE(WaitFor([&] { return !disconnected.empty(); }));
    EXPECT_EQ(disconnected, std::vector<std::uint16_t>{slowId});
    EXPECT_FALSE(server.SendData(slowId, "more"));
    EXPECT_TRUE(slow.WaitClosed(10000));
    EXPECT_TRUE(log.Has("client " + std::to_string(slowId) + " (127.0.0.1:")) << log.Text();
    EXPECT_TRUE(log.Has("does not read")) << log.Text();
    // Its slot serves the next client; the working one goes on.
    TTcpPeer next = Client();
    EXPECT_EQ(connected.back(), slowId);
    ASSERT_TRUE(working.Send(FrameOf("again")));
    ASSERT_TRUE(WaitFor([&] { return data.size() == 2; }));
    EXPECT_EQ(data[1], (std::pair<std::uint16_t, std::string>{workingId, "again"}));
    EXPECT_EQ(disconnected.size(), 1u);
}

TEST_F(ServerFixture, FramesLeftIncompleteAreClosedAfterTheDeadlineSoOthersGetIn) {
    if (RaiseOpenFileLimit() < 2 * TSockServer::kMaxClients + 64)
        GTEST_SKIP() << "the open-file limit is too low for 1000 sockets";
    TLogCapture log;
    server.StopListening();
    server.FrameTimeoutMs = 1000;
    server.Listen();
    std::vector<TTcpPeer> clients;
    for (int i = 0; i < TSockServer::kMaxClients; ++i)
        clients.push_back(Client());
    // Every slot taken: the others are refused, with a line a second for all of them.
    for (int i = 0; i < 30; ++i) {
        TTcpPeer extra = TTcpPeer::Connect(server.BoundPort());
        EXPECT_TRUE(extra.WaitClosed());
    }
    // Client 1 writes whole frames, the other 499 half a frame each, and nothing more.
    ASSERT_TRUE(clients[0].Send(FrameOf("whole")));
    for (int i = 1; i < TSockServer::kMaxClients; ++i)
        ASSERT_TRUE(clients[i].Send("\x10half"));
    ASSERT_TRUE(WaitFor([&] { return data.size() == 1; }));

    ASSERT_TRUE(WaitFor([&] { return disconnected.size() == 499u; }, 20000));
    EXPECT_EQ(std::count(disconnected.begin(), disconnected.end(), 1), 0);
    EXPECT_TRUE(clients[1].WaitClosed());
    EXPECT_TRUE(clients[499].WaitClosed());
    TTcpPeer late = Client();
    ASSERT_TRUE(late.Send(FrameOf("in at last")));
    ASSERT_TRUE(clients[0].Send(FrameOf("still here")));
    ASSERT_TRUE(WaitFor([&] { return data.size() == 3; }));
    EXPECT_TRUE(std::count(data.begin(), data.end(), std::pair<std::uint16_t, std::string>{1, "still here"}));
    EXPECT_TRUE(std::count(data.begin(), data.end(),
                           std::pair<std::uint16_t, std::string>{connected.back(), "in at last"}));

    // A few lines tell of it all, with the count of those left out.
    ASSERT_TRUE(WaitFor([&] { return log.Has("like lines left out"); }));
    auto lines = [&](const std::string& what) {
        std::string text = log.Text();
        int n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_GE(lines("left a frame incomplete for more than 1000 ms"), 1);
    EXPECT_LT(lines("left a frame incomplete"), 20);
    EXPECT_GE(lines("connections in use, refused"), 1);
    EXPECT_LT(lines("connections in use, refused"), 10);
}

TEST_F(ServerFixture, ClientsConnectingAtOnceAllGetThroughTheBacklog) {
    // The server accepts nothing meanwhile (its events do not run): the
    // system's queue of the listener must hold them all.
    constexpr int kAtOnce = 64;
    std::vector<pollfd> fds;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(server.BoundPort());
    for (int i = 0; i < kAtOnce; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        int r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ASSERT_TRUE(r == 0 || errno == EINPROGRESS);
        fds.push_back({fd, POLLOUT, 0});
    }
    int done = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (done < kAtOnce && std::chrono::steady_clock::now() < deadline) {
        ::poll(fds.data(), fds.size(), 50);
        done = 0;
        for (const pollfd& p : fds) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len);
            if ((p.revents & POLLOUT) && err == 0) ++done;
        }
    }
    for (const pollfd& p : fds) ::close(p.fd);
    EXPECT_EQ(done, kAtOnce);
}

// A connection that sent nothing for the idle time is closed unless
// KeepsIdle keeps it; what a client sends starts its time again.
TEST(SockServer, IdleConnectionsAreClosedUnlessKept) {
    TSockServer server;
    server.LocalPort = 0;
    server.IdleTimeoutMs = 300;
    std::vector<std::uint16_t> gone;
    server.OnDisconnect = [&](std::uint16_t id) { gone.push_back(id); };
    server.KeepsIdle = [](std::uint16_t id) { return id == 1; };
    server.Listen();
    TTcpPeer kept = TTcpPeer::Connect(server.BoundPort());
    RunEvents(50);
    TTcpPeer idle = TTcpPeer::Connect(server.BoundPort());
    EXPECT_TRUE(idle.WaitClosed());
    EXPECT_EQ(gone, (std::vector<std::uint16_t>{2}));
    RunEvents(400);
    EXPECT_EQ(gone, (std::vector<std::uint16_t>{2}));
    EXPECT_FALSE(kept.WaitClosed(100));
}

// The services of this machine connect to the loopback 127.0.0.1: it is
// listened on and allowed whatever the settings name for the shop's network
// (127.0.0.2 stands for this machine's address there, 127.0.0.3 and .4 for
// other machines).
TEST(SockServer, TheLoopbackIsListenedOnAndAllowedWhateverTheSettingsSay) {
    struct TCase {
        const char* listen;
        const char* to;
        const char* from;
        bool served;
    } cases[] = {
        {"127.0.0.2", "127.0.0.1", "127.0.0.1", true},
        {"127.0.0.2", "127.0.0.2", "127.0.0.1", true},
        {"127.0.0.2", "127.0.0.2", "127.0.0.4", true},
        {"127.0.0.2", "127.0.0.2", "127.0.0.3", false},
        {"127.0.0.2", "127.0.0.1", "127.0.0.3", false},
        {"0.0.0.0", "127.0.0.1", "127.0.0.1", true},
        {"0.0.0.0", "127.0.0.2", "127.0.0.3", false},
        {"127.0.0.1", "127.0.0.2", "127.0.0.1", false}, // not listened on
    };
    for (const TCase& c : cases) {
        TSockServer server;
        server.LocalPort = 0;
        server.ListenAddress = c.listen;
        server.AllowedPeers = {"192.0.2.7", "127.0.0.4"};
        server.OnDataIn = [&server](std::uint16_t id, const std::string& d) { server.SendData(id, d); };
        server.Listen();
        TTcpPeer peer = TTcpPeer::ConnectTo(c.to, server.BoundPort(), c.from, 0, 2000);
        const bool served = peer.Valid() && peer.Send(FrameOf("hello")) &&
                            peer.ReadFrame(2000) == std::optional<std::string>("hello");
        EXPECT_EQ(served, c.served) << c.listen << " " << c.from << " -> " << c.to;
    }
}

TEST(SockServer, ListenFailuresRaiseWithTheStepAndTheSystemText) {
    TSockServer first;
    first.LocalPort = 0;
    first.Listen();
    first.Listen(); // already listening: nothing
    TSockServer second;
    second.LocalPort = first.BoundPort();
    try {
        second.Listen();
        FAIL() << "the port is taken";
    } catch (const ESockException& e) {
        EXPECT_EQ(std::string(e.what()), "Bind error: " + SockErrorText(EADDRINUSE));
    }
    EXPECT_FALSE(second.Listening());
    EXPECT_EQ(TSockServer().LocalPort, 4999);
    EXPECT_EQ(TSockServer().ListenAddress, "127.0.0.1");
    // An address that is none would not listen where the settings meant.
    for (auto [address, peer, text] :
         {std::tuple{"shop", "", "Listen address error: \"shop\" is no IPv4 address"},
          {"127.0.0.1", "192.168.1", "Allowed peer error: \"192.168.1\" is no IPv4 address"}}) {
        TSockServer third;
        third.LocalPort = 0;
        third.ListenAddress = address;
        if (*peer) third.AllowedPeers = {"127.0.0.1", peer};
        try {
            third.Listen();
            FAIL() << address << " " << peer;
        } catch (const ESockException& e) {
            EXPECT_EQ(std::string(e.what()), text);
        }
        EXPECT_FALSE(third.Listening());
    }
}

// The two components of the link against each other.
TEST(SockServer, TalksToTheClientBothWays) {
    TSockServer server;
    server.LocalPort = 0;
    std::vector<std::string> atServer, atClient;
    server.OnDataIn = [&](std::uint16_t id, const std::string& d) {
        atServer.push_back(d);
        std::string reply;
        ASSERT_TRUE(PackMsg(reply, 255, 1, 0, 0, "", "TILLSERVER;v1.0.8.1;"));
        server.SendData(id, reply);
    };
    bool gone = false;
    server.OnDisconnect = [&](std::uint16_t) { gone = true; };
    server.Listen();

    TSockClient client;
    client.SetEnabled(true);
    client.RemoteHost = "127.0.0.1";
    client.RemotePort = server.BoundPort();
    client.OnDataIn = [&](const std::string& d) { atClient.push_back(d); };
    client.OnConnect = [&] {
        std::string query;
        ASSERT_TRUE(PackMsg(query, 255, 1, 0, 0, "", ""));
        client.SendData(query);
    };
    client.Connect();
    ASSERT_TRUE(WaitFor([&] { return atClient.size() == 1; }));
    EXPECT_EQ(atServer, std::vector<std::string>{std::string("\xFF\x01\0\0\0", 5)});
    TServerMsg m;
    ASSERT_TRUE(UnpackMsg(atClient[0], m));
    EXPECT_EQ(m.Buff, "TILLSERVER;v1.0.8.1;");
    client.Disconnect();
    EXPECT_TRUE(WaitFor([&] { return gone; }));
}

} // namespace

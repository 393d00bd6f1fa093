#include "common/SockClient.h"

#include "common/ServerMsg.h"
#include "tests/support/TcpPeer.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <stdexcept>
#include <vector>

namespace {

// Lets the event loop run a moment, so that what was sent arrives as a read of its own.
void RunEvents(int ms) {
    WaitFor([] { return false; }, ms);
}

// A client with every event recorded, and the server end it connected to.
struct ClientFixture : ::testing::Test {
    TSockClient client;
    TTcpListener listener;
    TTcpPeer server;
    std::vector<std::string> events;
    std::vector<std::string> data;
    std::vector<int> errors;

    void SetUp() override {
        client.OnConnect = [this] { events.push_back("connect"); };
        client.OnDisconnect = [this] { events.push_back("disconnect"); };
        client.OnReadyToSend = [this] { events.push_back("ready"); };
        client.OnError = [this](int err) {
            events.push_back("error");
            errors.push_back(err);
        };
        client.OnDataIn = [this](const std::string& d) { data.push_back(d); };
        client.SetEnabled(true);
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = listener.Port();
    }

    void ConnectToListener() {
        client.Connect();
        server = listener.Accept();
        ASSERT_TRUE(server.Valid());
        ASSERT_TRUE(WaitFor([&] { return client.Connected(); }));
    }
};

TEST_F(ClientFixture, SendsFramesAndReassemblesWhatArrivesInAnyPieces) {
    EXPECT_EQ(client.RemotePort, listener.Port());
    ConnectToListener();
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "ready"}));

    client.SendData("abc");
    client.SendData("");
    EXPECT_EQ(server.Read(5), std::string("\x03"
                                          "abc"
                                          "\x00",
                                          5));

    std::string frame100 = FrameOf(std::string(100, 'a'));
    ASSERT_TRUE(server.Send(frame100.substr(0, 60)));
    RunEvents(20);
    ASSERT_TRUE(server.Send(frame100.substr(60, 10)));
    RunEvents(20);
    EXPECT_TRUE(data.empty());
    ASSERT_TRUE(server.Send(frame100.substr(70)));
    ASSERT_TRUE(WaitFor([&] { return data.size() == 1; }));
    EXPECT_EQ(data[0], std::string(100, 'a'));

    // Two frames and an empty one in one read: two messages, in order.
    ASSERT_TRUE(server.Send(FrameOf("first") + std::string(1, '\0') + FrameOf("second")));
    ASSERT_TRUE(WaitFor([&] { return data.size() == 3; }));
    EXPECT_EQ(data[1], "first");
    EXPECT_EQ(data[2], "second");
}

TEST_F(ClientFixture, AHandlerThatRaisesIsLoggedAndTheClientGoesOn) {
    ConnectToListener();
    client.OnDataIn = [this](const std::string& d) {
        data.push_back(d);
        if (d == "bad") throw std::runtime_error("handler failed");
    };
    ASSERT_TRUE(server.Send(FrameOf("bad") + FrameOf("good")));
    ASSERT_TRUE(WaitFor([&] { return data.size() == 2; }));
    EXPECT_EQ(data[1], "good");
    EXPECT_TRUE(client.Connected());
}

TEST_F(ClientFixture, DisconnectInAHandlerStopsTheRestOfThatRead) {
    ConnectToListener();
    client.OnDataIn = [this](const std::string& d) {
        data.push_back(d);
        client.Disconnect();
    };
    ASSERT_TRUE(server.Send(FrameOf("one") + FrameOf("two")));
    ASSERT_TRUE(WaitFor([&] { return !data.empty(); }));
    RunEvents(20);
    EXPECT_EQ(data, std::vector<std::string>{"one"});
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(server.WaitClosed());
    EXPECT_EQ(events, (std::vector<std::string>{"connect", "ready"})); // Disconnect fires nothing
}

TEST_F(ClientFixture, OperationsRefusedAtOnceRaiseWithTheirTexts) {
    auto textOf = [](auto&& call) {
        try {
            call();
        } catch (const ESockException& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(textOf([&] { client.SendData("x"); }),
              "TSockClient - SendData: Socket is NOT assigned !");
    TSockClient disabled;
    EXPECT_EQ(textOf([&] { disabled.Connect(); }), "SockClient not enabled !");
    ConnectToListener();
    EXPECT_EQ(textOf([&] { client.Connect(); }), "SockClient already connected !");
    EXPECT_EQ(textOf([&] { client.SendData(std::string(256, 'x')); }),
              "TSockClient - SendData: a message of 256 bytes does not fit a frame");
    client.SetEnabled(false);
    EXPECT_FALSE(client.Connected());
    EXPECT_FALSE(client.Enabled());
}

TEST_F(ClientFixture, FailedConnectsComeThroughOnErrorAndLeaveTheClientReady) {
    TRefusingPort refusing;
    struct Case {
        const char* host;
        std::uint16_t port;
        int err;
    } cases[] = {
        {"127.0.0.1", refusing.Port(), ECONNREFUSED},
        {"localhost", listener.Port(), EADDRNOTAVAIL}, // no name lookup
        {"", listener.Port(), EADDRNOTAVAIL},
    };
    for (const Case& c : cases) {
        events.clear();
        errors.clear();
        client.RemoteHost = c.host;
        client.RemotePort = c.port;
        EXPECT_NO_THROW(client.Connect()) << c.host;
        ASSERT_TRUE(WaitFor([&] { return !errors.empty(); })) << c.host;
        EXPECT_EQ(errors, std::vector<int>{c.err}) << c.host;
        EXPECT_EQ(events, std::vector<std::string>{"error"}) << c.host;
        EXPECT_FALSE(client.Connected());
    }
    events.clear();
    client.RemoteHost = "127.0.0.1";
    client.RemotePort = listener.Port();
    ConnectToListener(); // the failed attempts left nothing behind
    EXPECT_EQ(events.front(), "connect");
}

TEST_F(ClientFixture, ThePeersEndReachesOnDisconnectAndAResetOnErrorFirst) {
    ConnectToListener();
    events.clear();
    ASSERT_TRUE(server.Send(std::string("\x20"
                                        "half a frame",
                                        13)));
    server.Close();
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"disconnect"});
    EXPECT_TRUE(data.empty()); // the cut frame is not handed over
    EXPECT_FALSE(client.Connected());

    events.clear();
    ConnectToListener();
    events.clear();
    server.Reset();
    ASSERT_TRUE(WaitFor([&] { return events.size() == 2; }));
    EXPECT_EQ(events, (std::vector<std::string>{"error", "disconnect"}));
    EXPECT_EQ(errors.back(), ECONNRESET);
    EXPECT_FALSE(client.Connected());
}

TEST_F(ClientFixture, WhatTheSocketCannotTakeAtOnceFollowsInOrder) {
    client.RemotePort = listener.Port();
    client.Connect();
    // Queued while the connection is still being made.
    client.SendData("early");
    server = listener.Accept();
    ASSERT_TRUE(WaitFor([&] { return client.Connected(); }));
    events.clear();

    // Far more than the socket buffers take while the server reads nothing.
    constexpr int count = 40000;
    std::string expected = FrameOf("early");
    for (int i = 0; i < count; ++i) {
        std::string msg = std::to_string(i) + ";" + std::string(200, 'a' + i % 26);
        client.SendData(msg);
        expected += FrameOf(msg);
    }
    std::string got = server.Read(expected.size(), 10000);
    ASSERT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    ASSERT_TRUE(WaitFor([&] { return !events.empty(); }));
    EXPECT_EQ(events, std::vector<std::string>{"ready"}); // the queue ran dry after it was full
}

} // namespace

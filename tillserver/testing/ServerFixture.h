// A running server for end-to-end tests: the engine on a pseudo-terminal
// with simulated registers behind it, and client services that talk to it
// over real TCP connections. Every wait is bounded and runs the Qt event
// loop, on which the server's TCP side works.
#pragma once

#include "common/MerovoMsg.h"
#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "common/SockClient.h"
#include "tests/support/StretchedClock.h"
#include "tests/support/WaitFor.h"
#include "tillserver/ServerEngine.h"
#include "tillserver/testing/LogCapture.h"
#include "tools/ecrsim/EcrSimulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Readable failures: "[9/128 ecr 4 err 0 name 13] 100004;0;..."
inline void PrintTo(const TServerMsg& m, std::ostream* os) {
    *os << "[" << int(m.Set) << "/" << int(m.Cop) << " ecr " << int(m.Ecr) << " err " << int(m.Err);
    if (!m.Name.empty()) *os << " name " << m.Name.size();
    *os << "] " << m.Buff;
}

// The message as a client unpacks it.
inline TServerMsg Msg(int set, int cop, int ecr, int err, const std::string& buff = {},
                      const std::string& name = {}) {
    TServerMsg m;
    m.Set = static_cast<std::uint8_t>(set);
    m.Cop = static_cast<std::uint8_t>(cop);
    m.Ecr = static_cast<std::uint8_t>(ecr);
    m.Err = static_cast<std::uint8_t>(err);
    m.Name = name;
    m.NameLen = static_cast<std::uint8_t>(name.size());
    m.Buff = buff;
    return m;
}

// Fields from..to (1-based; to = 0: up to the last), each with its ';'.
inline std::string Fields(const std::string& text, int from, int to = 0) {
    const int count = static_cast<int>(std::count(text.begin(), text.end(), ';'));
    if (to == 0 || to > count) to = count;
    std::string out;
    for (int n = from; n <= to; ++n)
        out += GetField(text, n) + ";";
    return out;
}

// A client service: a TSockClient that keeps every message it receives.
class TTestClient {
public:
    explicit TTestClient(std::uint16_t port) {
        client_.OnConnect = [this] { connected_ = true; };
        client_.OnDisconnect = [this] { connected_ = false; };
        client_.OnDataIn = [this](const std::string& data) {
            TServerMsg m;
            if (UnpackMsg(data, m)) inbox_.push_back(m);
        };
        client_.SetEnabled(true);
        client_.RemoteHost = "127.0.0.1";
        client_.RemotePort = port;
        client_.Connect();
    }

    bool WaitConnected(int ms = 5000) {
        return WaitFor([this] { return connected_; }, ms);
    }
    bool Connected() const { return connected_; }

    void Send(int set, int cop, int ecr, const std::string& buff = {}) {
        std::string msg;
        (void)PackMsg(msg, static_cast<std::uint8_t>(set), static_cast<std::uint8_t>(cop),
                      static_cast<std::uint8_t>(ecr), 0, {}, buff);
        client_.SendData(msg);
    }
    void SendRaw(const std::string& msg) { client_.SendData(msg); }

    // The next message; none when nothing came within ms.
    std::optional<TServerMsg> Next(int ms = 5000) {
        if (!WaitFor([this] { return !inbox_.empty(); }, ms)) return std::nullopt;
        TServerMsg m = inbox_.front();
        inbox_.pop_front();
        return m;
    }
    // Sends and returns the first message that comes back.
    std::optional<TServerMsg> Ask(int set, int cop, int ecr, const std::string& buff = {}) {
        Send(set, cop, ecr, buff);
        return Next();
    }
    // True when nothing arrives within ms.
    bool Silent(int ms = 150) {
        return !WaitFor([this] { return !inbox_.empty(); }, ms);
    }
    std::size_t Queued() const { return inbox_.size(); }
    void Close() { client_.Disconnect(); }

private:
    TSockClient client_;
    bool connected_ = false;
    std::deque<TServerMsg> inbox_;
};

// The engine on simulated registers 1..6, at 38400 baud without wire time,
// with the answer wait shortened to kAnswerWaitMs and the line's time-outs
// stretched (tests/support/StretchedClock.h).
class TServerFixture : public ::testing::Test {
protected:
    static constexpr int kAnswerWaitMs = 300;
    static constexpr int kReplyWaitMs = 200; // on the line's clock, stretched in real time

    void SetUp() override {
        for (int ecr = 1; ecr <= 6; ++ecr)
            sim.AddEcr(ecr);
        sim.Start();
        record = DefaultSrvSettings();
        engine.SetVersionText("v1.0.8.1");
        engine.SetWaitTimes(kAnswerWaitMs, kReplyWaitMs);
        engine.SetLineClock(lineClock);
        engine.SetSaveHook([this] {
            std::lock_guard guard(savesLock);
            saves.push_back(record);
        });
        StartEngine();
    }

    void StartEngine() { engine.Start(sim.PortName(), 38400, 0, 1, record); }

    std::unique_ptr<TTestClient> Connect() {
        auto client = std::make_unique<TTestClient>(engine.TcpPort());
        EXPECT_TRUE(client->WaitConnected());
        return client;
    }

    // Takes the set and checks that it was granted.
    static void Take(TTestClient& client, int set, int ecr, const std::string& password = {}) {
        auto reply = client.Ask(set, COP_REQ, ecr, password);
        ASSERT_TRUE(reply) << "no reply to taking set " << set << " on ECR " << ecr;
        ASSERT_EQ(reply->Err, ERR_NONE) << "set " << set << " on ECR " << ecr;
    }

    // A client holding the odd set on the ECR and one holding its observer set.
    struct TWatchedClient {
        std::unique_ptr<TTestClient> Holder, Observer;
    };
    TWatchedClient HolderAndObserver(int set, int ecr) {
        TWatchedClient c{Connect(), Connect()};
        Take(*c.Holder, set, ecr);
        Take(*c.Observer, set + 1, ecr);
        return c;
    }

    std::vector<TSrvSettingsRecord> Saves() {
        std::lock_guard guard(savesLock);
        return saves;
    }

    TLogCapture log;
    TEcrSimulator sim;
    TStretchedClock lineClock{kPtyLineStretch};
    TSrvSettingsRecord record;
    std::mutex savesLock;
    std::vector<TSrvSettingsRecord> saves;
    TServerEngine engine; // last: stops first
};

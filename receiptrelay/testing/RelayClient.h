// The relay as a run has it once its start is done, for tests and
// benchmarks: a TReceiptRelay on its own connection to the ECR server,
// holding set 13 on the fiscal ECR and set 11 where the mode needs it (on
// the commanding ECRs with a locked keyboard, on the fiscal ECR with an
// active one). The next-receipt message is posted to the Qt event loop.
#pragma once

#include "common/ServerMsg.h"
#include "common/ServerProtocol.h"
#include "common/SockClient.h"
#include "receiptrelay/ReceiptRelay.h"
#include "tests/support/WaitFor.h"

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>

class TRelayClient {
public:
    // onSend: every message the relay sends, packed, before it goes.
    TRelayClient(TIBDatabase& db, std::uint16_t serverPort, const TRelayMode& mode,
                 std::function<void(const std::string&)> onSend = {})
        : onSend_(std::move(onSend)),
          relay(db,
                [this](std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff) {
                    std::string msg;
                    (void)PackMsg(msg, set, cop, static_cast<std::uint8_t>(ecr), 0, {}, buff);
                    if (onSend_) onSend_(msg);
                    client.SendData(msg);
                },
                [this] { QTimer::singleShot(0, &context, [this] { relay.NextReceipt(); }); }),
          mode_(mode) {
        relay.SetMode(mode);
        relay.SetServerIdentified(true);
        client.OnConnect = [this] { connected = true; };
        client.OnDataIn = [this](const std::string& data) {
            TServerMsg m;
            if (!UnpackMsg(data, m)) return;
            LogServerError(m, relay.Mode().Summarized);
            if (!relay.HandleMessage(m)) replies.push_back(m);
        };
        client.SetEnabled(true);
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = serverPort;
        client.Connect();
    }

    // Connects and takes the sets of the mode; false when something failed.
    bool Start() {
        if (!WaitFor([this] { return connected; })) return false;
        relay.Reset();
        if (!Take(SET_PRINT, mode_.FiscalEcr)) return false;
        if (!mode_.KeyboardLocked) return Take(SET_ORDER, mode_.FiscalEcr);
        for (int ecr = NextEcrInSet(mode_.CommandingEcrs, 0); ecr; ecr = NextEcrInSet(mode_.CommandingEcrs, ecr))
            if (!Take(SET_ORDER, ecr)) return false;
        return true;
    }
    bool Take(int set, int ecr) {
        std::string msg;
        (void)PackMsg(msg, static_cast<std::uint8_t>(set), COP_REQ, static_cast<std::uint8_t>(ecr), 0, {}, {});
        client.SendData(msg);
        if (!WaitFor([this] { return !replies.empty(); })) return false;
        const bool granted = replies.front().Err == ERR_NONE;
        replies.pop_front();
        return granted;
    }
    // The pump has printed everything queued.
    bool WaitIdle(int ms = 20000) {
        return WaitFor([this] { return !relay.Pump().Busy(); }, ms);
    }

private:
    std::function<void(const std::string&)> onSend_;

public:
    QObject context; // the posted compositions die with the client
    TSockClient client;
    TReceiptRelay relay;
    bool connected = false;
    std::deque<TServerMsg> replies;

private:
    TRelayMode mode_;
};

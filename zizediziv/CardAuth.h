// The card requests of the ECRs as Zizediziv answers them: payments and
// payment pre-requests (9/129, 9/128), discounts and discount pre-requests
// (9/131, 9/130), and the server's results of the answers sent (9/4, 9/8),
// on which the open payment or discount commits or rolls back.
#pragma once

#include "common/IBDBDefs.h"
#include "common/ServerMsg.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <functional>
#include <string>

class TCardAuthorizer {
public:
    // Sends one message to the server.
    using TSend = std::function<void(std::uint8_t set, std::uint8_t cop, int ecr, const std::string& buff)>;

    TCardAuthorizer(TIBDatabase& db, TSend send);
    ~TCardAuthorizer();
    TCardAuthorizer(const TCardAuthorizer&) = delete;
    TCardAuthorizer& operator=(const TCardAuthorizer&) = delete;

    // After every connect whose version is right; raises what failed.
    void DatabaseReady();
    // A message of set 9 from the server; newServer: the server introduced
    // itself as tillserver.
    void HandleMessage(const TServerMsg& m, bool newServer);
    // The database is about to close: an open payment or discount rolls
    // back, the log rows commit.
    void BeforeDisconnect();

    // A payment or discount waits for its result.
    bool PaymentOpen() const { return trnPayment_.InTransaction(); }

private:
    TIBDatabase& db_;
    TSend send_;
    TIBTransaction trnPayment_;
    TDBLogQuery log_;
    TDBLogQuery eventLog_;
};

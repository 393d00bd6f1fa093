#include "zizediziv/CardAuth.h"

#include "common/LogFile.h"

TCardAuthorizer::TCardAuthorizer(TIBDatabase& db, TSend send)
    : db_(db), send_(std::move(send)), trnPayment_(db, kTpbReadCommittedNoRecVersion), log_(db), eventLog_(db) {}

TCardAuthorizer::~TCardAuthorizer() = default;

void TCardAuthorizer::DatabaseReady() {}

void TCardAuthorizer::HandleMessage(const TServerMsg& m, bool) {
    WriteLog("Message " + std::to_string(m.Set) + "/" + std::to_string(m.Cop) + " not handled", 4);
}

void TCardAuthorizer::BeforeDisconnect() {
    // A payment whose result has not come was never confirmed by the ECR:
    // it must not charge the customer.
    try {
        if (trnPayment_.InTransaction()) trnPayment_.Rollback();
    } catch (const std::exception& e) {
        WriteLogException("BeforeDisconnect", e);
    }
    for (TDBLogQuery* log : {&log_, &eventLog_}) {
        try {
            if (log->Transaction.InTransaction()) log->Transaction.Commit();
        } catch (const std::exception& e) {
            WriteLogException("BeforeDisconnect", e);
        }
    }
}

#include "tillserver/TestEngine.h"

#include "tillserver/ProtConst.h"

TTestEngine::TTestEngine(TBasicCommunicationObject& com, int testEcr)
    : com_(com), testEcr_(testEcr) {}

TTestEngine::~TTestEngine() {
    Stop();
}

void TTestEngine::Start() {
    if (thread_.joinable()) return;
    com_.Open();
    terminated_ = false;
    running_ = true;
    thread_ = std::thread([this] { Execute(); });
}

void TTestEngine::Stop() {
    terminated_ = true;
    if (thread_.joinable()) thread_.join();
    try {
        com_.Close();
    } catch (...) {
    }
}

bool TTestEngine::Running() const {
    return running_;
}

bool TTestEngine::Failed() const {
    std::lock_guard guard(failureLock_);
    return failed_;
}

std::string TTestEngine::FailureText() const {
    std::lock_guard guard(failureLock_);
    return failure_;
}

void TTestEngine::Execute() {
    try {
        while (!terminated_) {
            std::string reply;
            int r = com_.TakeEcr(testEcr_, reply, 255);
            ++SentCount;
            switch (r) {
            case lrOk:
                ++ReceivedCount;
                break;
            case lrTimeOut:
                ++TimeoutCount;
                break;
            case lrByteTimeOut:
                ++ByteTimeoutCount;
                break;
            case lrBadCrc:
                ++CrcErrorCount;
                break;
            default:
                break;
            }
            com_.FreeEcr();
        }
    } catch (const std::exception& e) {
        std::lock_guard guard(failureLock_);
        failed_ = true;
        failure_ = e.what();
    }
    running_ = false;
}

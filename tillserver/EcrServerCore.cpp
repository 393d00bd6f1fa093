#include "tillserver/EcrServerCore.h"

TEcrServerCore::TEcrServerCore(TSrvSettingsRecord& settings, std::function<void()> save)
    : settings_(settings) {
    engine_.SetSaveHook(std::move(save));
}

TEcrServerCore::~TEcrServerCore() { Stop(); }

void TEcrServerCore::Start(const TServerStartParams& params) {
    engine_.SetListen(params.ListenAddress, params.AllowedPeers);
    engine_.SetIdleTimeoutMs(params.IdleTimeoutMs);
    engine_.SetKeep(params.JournalPath);
    engine_.Start(params.PortName, params.Speed, params.TcpPort, params.CodeTable, settings_);
}

void TEcrServerCore::Stop() {
    engine_.FinishPrinting(TServerEngine::kFinishPrintingMs);
    engine_.Stop();
}

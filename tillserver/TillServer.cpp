#include "tillserver/TillServer.h"

#include "common/FileVersion.h"
#include "common/LogFile.h"
#include "common/SelfMsgs.h"
#include "platform/ModulePath.h"
#include "tillserver/LangTbl.h"

const std::vector<TMenuItemInfo>& MenuItems() {
    static const std::vector<TMenuItemInfo> items{
        {TMenuItem::Access, "miAccess", "&Access", 1, true, true, false},
        {TMenuItem::Offset, "miOffset", "&Offset", 2, true, true, false},
        {TMenuItem::ServerPorts, "miServerPorts", "Server &Ports", 3, true, true, false},
        {TMenuItem::Codetable, "miCodetable", "&Code table", 4, true, true, false},
        {TMenuItem::SearchForEcrs, "miSearchForEcrs", "&Search for ECRs", 11, false, true, false},
        {TMenuItem::TestLine, "miTestLine", "&Test line", 12, false, true, false},
        {TMenuItem::Status, "miStatus", "S&tatus", 5, false, false, true},
        {TMenuItem::Help, "miHelp", "&Help", 6, false, false, false},
        {TMenuItem::StartStop, "miStartStop", "&Start", 7, false, false, true},
        {TMenuItem::Exit, "miExit", "E&xit", 9, true, false, false},
    };
    return items;
}

const char* StartStopCaption(bool running) {
    return running ? "&Stop" : "&Start";
}
int StartStopTag(bool running) {
    return running ? 8 : 7;
}

TTillServer::TTillServer(TSrvConfig& config, TServerCore& core, const std::string& versionText)
    : config_(config), core_(core), versionText_(versionText),
      title_(ProgramTitle(kDisplayName, versionText)) {
    WriteLog(title_ + " executed.");
    ResetTexts();
}

bool TTillServer::ItemEnabled(TMenuItem item) const {
    for (const TMenuItemInfo& info : MenuItems())
        if (info.Item == item) return !(info.OnlyStopped && Running());
    return false;
}

void TTillServer::ResetTexts() {
    settingsText_ = "Server STOPPED";
    languageText_ = "Code table: " + CodeTableName(config_.CodeTable());
}

void TTillServer::Start() {
    if (Running()) return;
    TServerStartParams params;
    {
        std::lock_guard guard(core_.DispatcherLock());
        config_.ReadOptions();
        config_.LoadRecord();
        params.PortName = config_.PortName();
        params.Speed = config_.Record.Speed;
        params.TcpPort = config_.Record.TcpPort;
        params.CodeTable = config_.CodeTable();
        params.ListenAddress = config_.ListenAddress();
        params.AllowedPeers = config_.AllowedPeers();
        params.IdleTimeoutMs = config_.IdleTimeoutMs();
        params.JournalPath = ChangeFileExt(config_.StoreFileName(), ".jnl");
    }
    try {
        core_.Start(params);
    } catch (...) {
        Stop();
        throw;
    }
    settingsText_ = "Port: " + params.PortName + " " + "Speed: " + std::to_string(params.Speed) +
                    "  " + "IP Port: " + std::to_string(params.TcpPort);
    languageText_ = "Code table: " + CodeTableName(params.CodeTable);
    WriteLog(title_ + " started on " + params.PortName + ".");
    emit StateChanged();
}

void TTillServer::Stop() {
    const bool wasRunning = Running();
    core_.Stop();
    ResetTexts();
    if (wasRunning) WriteLog(title_ + " stopped.");
    emit StateChanged();
}

bool TTillServer::SaveSettings() {
    std::lock_guard guard(core_.DispatcherLock());
    return config_.SaveRecord();
}

void TTillServer::SetServerPassword(const std::string& password) {
    {
        std::lock_guard guard(core_.DispatcherLock());
        config_.Record.ServerPassword.Set(password);
    }
    SaveSettings();
}

void TTillServer::SetNextDocSrvID(std::int32_t value) {
    {
        std::lock_guard guard(core_.DispatcherLock());
        config_.Record.NextDocSrvID = value;
    }
    SaveSettings();
}

void TTillServer::SetPorts(const std::string& port, std::uint32_t speed, std::uint16_t tcpPort) {
    {
        std::lock_guard guard(core_.DispatcherLock());
        config_.SetPortName(port);
        config_.Record.Speed = static_cast<std::uint16_t>(speed);
        config_.Record.TcpPort = tcpPort;
    }
    SaveSettings();
}

void TTillServer::SetCodeTable(int number) {
    config_.SetCodeTable(number);
    languageText_ = "Code table: " + CodeTableName(config_.CodeTable());
    emit StateChanged();
}

void TTillServer::SelfMessage(std::int32_t msgId, const std::string& text, bool loopBack) {
    if (msgId != TSelfMessenger::smQuit || loopBack) return;
    std::string stored;
    {
        std::lock_guard guard(core_.DispatcherLock());
        stored = config_.Record.ServerPassword.Get();
    }
    closedByQuit_ = text == stored;
    if (!closedByQuit_) {
        WriteLog("Quit request refused: wrong password");
        return;
    }
    emit QuitAccepted();
}

bool TTillServer::Close(const std::function<bool(const std::string&)>& passwordGranted) {
    SaveSettings();
    if (!closedByQuit_) {
        std::string stored;
        {
            std::lock_guard guard(core_.DispatcherLock());
            stored = config_.Record.ServerPassword.Get();
        }
        if (!passwordGranted(stored)) return false;
    }
    Stop();
    WriteLog(title_ + " closed by user.");
    return true;
}

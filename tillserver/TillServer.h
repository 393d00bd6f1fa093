// The program's main form without its widgets: the title, the start and stop
// of the server with their log lines and status texts, the tray menu's items
// and when they are enabled, what the settings dialogs' results do, the quit
// message of a second copy and the close. The tray front (ui/Main.h) shows
// this; headless, the program runs on it alone.
#pragma once

#include "tillserver/ServerCore.h"
#include "tillserver/SrvConfig.h"

#include <QObject>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TMenuItem {
    Access,
    Offset,
    ServerPorts,
    Codetable,
    SearchForEcrs,
    TestLine,
    Status,
    Help,
    StartStop,
    Exit,
};

struct TMenuItemInfo {
    TMenuItem Item;
    const char* Name;    // "miAccess"
    const char* Caption; // for StartStop the stopped server's; see StartStopCaption
    int Tag;             // the picture
    bool Password;       // asks for the server password
    bool OnlyStopped;    // disabled while the server runs
    bool SeparatorBefore;
};

// The tray menu in its order.
const std::vector<TMenuItemInfo>& MenuItems();
// "&Start" (tag 7) while stopped, "&Stop" (tag 8) while running.
const char* StartStopCaption(bool running);
int StartStopTag(bool running);

class TTillServer : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kDisplayName = "tillserver";

    // versionText: "v" and the four numbers of the program's file version.
    // Logs "<title> executed." and resets the status texts.
    TTillServer(TSrvConfig& config, TServerCore& core, const std::string& versionText);

    const std::string& Title() const { return title_; }
    const std::string& VersionText() const { return versionText_; }
    TSrvConfig& Config() { return config_; }
    TServerCore& Core() { return core_; }

    bool Running() const { return core_.Running(); }
    bool ItemEnabled(TMenuItem item) const;

    // Reads the INI file and the settings record again (what the dialogs
    // wrote takes effect) and starts the server. Raises what failed; the
    // server is then stopped.
    void Start();
    void Stop();

    // The status window's labels: the port, speed and TCP port of a running
    // server or "Server STOPPED", and "Code table: <name>".
    const std::string& SettingsText() const { return settingsText_; }
    const std::string& LanguageText() const { return languageText_; }

    // The settings record to its file, under the dispatcher lock.
    bool SaveSettings();
    // The settings dialogs' results (each saves what it changed).
    void SetServerPassword(const std::string& password); // the first 9 characters
    void SetNextDocSrvID(std::int32_t value);
    void SetPorts(const std::string& port, std::uint32_t speed, std::uint16_t tcpPort);
    void SetCodeTable(int number);

    // A self message: code 2 from another copy with the server password
    // accepts the quit (QuitAccepted); a wrong one is refused with a log line.
    void SelfMessage(std::int32_t msgId, const std::string& text, bool loopBack);
    bool ClosedByQuit() const { return closedByQuit_; }
    // The close needs no password (the system ends the program).
    void AcceptQuit() { closedByQuit_ = true; }

    // Saves the settings; unless the quit was accepted asks passwordGranted
    // with the server password and stays open (false) when it refuses; then
    // stops the server and logs "<title> closed by user.".
    bool Close(const std::function<bool(const std::string& stored)>& passwordGranted);

signals:
    // Started or stopped: menu, tray icon and status labels change.
    void StateChanged();
    void QuitAccepted();

private:
    void ResetTexts();

    TSrvConfig& config_;
    TServerCore& core_;
    std::string versionText_;
    std::string title_;
    std::string settingsText_;
    std::string languageText_;
    bool closedByQuit_ = false;
};

// The main form of tillserver: never shown itself, it owns the tray icon with
// its popup menu, opens the settings dialogs (after the server password),
// the ECR search, the line test and the status window, and ends the program.
// Without a system tray (headless) it has no icon; the server runs all the
// same and a second copy's quit message or a termination signal ends it.
#pragma once

#include "tillserver/TillServer.h"

#include <QObject>
#include <map>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class TSelfMessenger;
class TfmEcrSrvStatus;

class TfmMain : public QObject {
    Q_OBJECT
public:
    TfmMain(TTillServer& server, TSelfMessenger& messenger, QObject* parent = nullptr);
    ~TfmMain() override;

    // Shows the tray icon where there is a tray, starts the server (a
    // failure is shown, the server stays stopped) and takes the quit
    // messages of other copies.
    void Create();

    // Closes the program: asks for the server password unless the quit was
    // accepted, then stops the server, hides the icon and signals Closed.
    void CloseForm();

    QMenu* PopupMenu() const { return menu_.get(); }
    QAction* Action(TMenuItem item) const { return actions_.at(item); }
    QSystemTrayIcon* TrayIcon() const { return tray_.get(); }
    // The status window, made on first use.
    TfmEcrSrvStatus& StatusWindow();
    bool DialogOpen() const { return dialogOpen_; }

signals:
    void Closed();

private:
    void MenuClick(TMenuItem item);
    void UpdateState();
    void StartServer();
    bool AskServerPassword();
    void RunDialog(TMenuItem item);
    void BringToFront();
    void ShowStatus();

    TTillServer& server_;
    TSelfMessenger& messenger_;
    std::unique_ptr<QMenu> menu_;
    std::map<TMenuItem, QAction*> actions_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<TfmEcrSrvStatus> status_;
    bool dialogOpen_ = false;
    bool passwordOpen_ = false;
    bool closed_ = false;
};

// accountingfeed's main window: never shown itself, it owns the tray icon
// with its popup menu, asks for the configuration password where a command
// needs it, opens the dialogs and the status window and ends the program.
// Without a system tray (headless) it has no icon; the export runs all the
// same and a termination signal ends it.
#pragma once

#include "accountingfeed/AccountingFeed.h"

#include <QObject>
#include <map>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class TfmStatus;

class TfmMain : public QObject {
    Q_OBJECT
public:
    explicit TfmMain(TAccountingFeed& feed, QObject* parent = nullptr);
    ~TfmMain() override;

    // Shows the tray icon where there is a tray, then starts as the feed's
    // settings and the switch STOPPED say.
    void Create(bool stopped);

    QMenu* PopupMenu() const { return menu_.get(); }
    QAction* Action(TFeedMenuItem item) const { return actions_.at(item); }
    QSystemTrayIcon* TrayIcon() const { return tray_.get(); }
    // The status window, made with the main window.
    TfmStatus& StatusWindow() { return *status_; }
    bool PasswordDialogOpen() const { return passwordOpen_; }

    void MenuClick(TFeedMenuItem item);

private:
    bool AskConfigPassword();
    void UpdateState();
    void ShowStatus();
    void ShowHelp();

    TAccountingFeed& feed_;
    std::unique_ptr<QMenu> menu_;
    std::map<TFeedMenuItem, QAction*> actions_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<TfmStatus> status_;
    bool passwordOpen_ = false;
};

// The main form of a tray service: the start-up splash (borderless, black,
// the title in lime, "Зареждане..." and the title with the version), placed
// by the program's name and hidden after the automatic start; the tray icon
// (red while stopped, green while running) with its popup menu; the
// administrator password before the items that need it, never more than
// one password dialog at a time (a further click only brings the program
// to the front); the configuration items closed from the moment a start
// begins (checked again after the password) and the stop offered instead
// of the start; the status window; help; start, stop and exit. Headless
// there is no tray icon: the service runs all the same and a termination
// signal ends it through CloseForm.
//
// The shell carries out scPassword, scServer, scLanguage, scStatus,
// scHelp, scStartStop and scExit; a service derives to carry out its own
// commands (RunCommand, after the password) and to give its help text.
#pragma once

#include "common/TrayService.h"
#include "common/ui/ServiceStatus.h"
#include "common/ui/TrayMenu.h"

#include <QWidget>

#include <functional>
#include <map>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QSystemTrayIcon;

class TfmServiceMain : public QWidget {
    Q_OBJECT
public:
    explicit TfmServiceMain(TTrayService& service, QWidget* parent = nullptr);
    ~TfmServiceMain() override;

    // The program's start: the splash shows and the service starts its timer.
    void Create(const std::string& versionText);
    // Closes the program: the administrator password unless the system ends
    // it (askPassword false), then, once the service finished the work under
    // way (TTrayService::FinishWork), a stop by the administrator, the tray
    // icon hidden and Closed. False when the close was refused or waits.
    bool CloseForm(bool askPassword = true);

    TTrayService& Service() { return service_; }
    QMenu* PopupMenu() const;
    // The menu item of a command, null for none.
    QAction* Action(int command) const;
    QSystemTrayIcon* TrayIcon() const { return tray_.get(); }
    // The status window, made on first use.
    TfmServiceStatus& StatusWindow();
    bool PasswordOpen() const { return passwordOpen_; }

    QLabel* lblTitle;
    QLabel* lblLoading;
    QLabel* lblVersion;

signals:
    void Closed();

protected:
    // A command of the service's own (scOwn and up), after the password.
    virtual void RunCommand(const TServiceMenuItem& /*item*/) {}
    // The program is being closed: the close was granted and the stop
    // (reason "by the administrator") follows.
    virtual void Closing() {}
    // The help text: HTML with an anchor "ctx<context>" per help context.
    virtual QString HelpText() const;
    // The menu's margin: the title on a gradient from lime to a quarter of
    // its brightness.
    virtual TTrayMenuMargin MenuMargin() const;
    // The status window (a service with lines or keys of its own derives).
    virtual std::unique_ptr<TfmServiceStatus> MakeStatusWindow();
    // Asks for the administrator password (granted at once when none is
    // set); false while another password dialog is open.
    bool AskPassword();
    // A configuration dialog over the database: connects a connection of
    // its own once, runs `dialog` on it while connected (else the message
    // for no database) and closes it again.
    void WithDatabase(const std::function<void(TIBDatabase&)>& dialog);
    // The keys held when the item being carried out was chosen, before its
    // password was asked.
    Qt::KeyboardModifiers ModifiersAtChoice() const { return modifiersAtChoice_; }
    // The status window follows the service, when it exists.
    void RefreshStatus();

    // Closing the form is closing the program (CloseForm).
    void closeEvent(QCloseEvent* e) override;

private:
    void MenuClick(int command);
    void UpdateState();
    void Loaded();
    void ShowStatus();
    void BringToFront();
    const TServiceMenuItem* Item(int command) const;

    TTrayService& service_;
    std::vector<TServiceMenuItem> items_;
    std::unique_ptr<TTrayMenu> menu_;
    std::map<int, QAction*> actions_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    std::unique_ptr<TfmServiceStatus> status_;
    bool passwordOpen_ = false;
    bool dialogOpen_ = false;
    bool closed_ = false;
    bool finishing_ = false; // the close waits for the service's work under way
    Qt::KeyboardModifiers modifiersAtChoice_;
};

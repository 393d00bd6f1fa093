// backoffice's main window: the menu of every function, five large buttons
// for the daily ones, and a status bar that shows who is logged in where,
// red while there is no connection. Each function runs its form through the
// entry table; the database steps around the forms (backup name, restore
// question, configuration, version) are TBackOffice's.
#pragma once

#include "backoffice/BackOffice.h"
#include "backoffice/ui/ConnectingNotice.h"
#include "backoffice/ui/FormEntries.h"

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

class QAction;
class QToolButton;
class TSelfMessenger;

// A status bar panel drawn by the window: its text at the top left, on the
// button face while connected, white on red while not. Its width is fixed,
// or the given one widened to the whole of its text.
class TStatusPanel : public QWidget {
    Q_OBJECT
public:
    enum class TWidth { Fixed, FitsText };
    TStatusPanel(int width, std::function<bool()> connected, TWidth kind,
                 QWidget* parent = nullptr);
    void SetText(const QString& text);
    QString Text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    QString text_;
    int width_;
    TWidth kind_;
    std::function<bool()> connected_;
};

class TfmMain : public QMainWindow {
    Q_OBJECT
public:
    TfmMain(TBackOffice& core, TSelfMessenger& messenger, TBackOfficeForms forms, QWidget* parent = nullptr);
    ~TfmMain() override;

    // The start-up: caption, self messages, login and version check. False:
    // the program ends without showing the window.
    bool Create();

    // Menu items and buttons by their component names ("miDbBackup", "sbnAccList").
    QAction* Action(const std::string& name) const;
    QToolButton* SpeedButton(const std::string& name) const;
    TStatusPanel* StatusPanel(int index) const { return index == 0 ? sbUser_ : sbDatabase_; }
    QWidget* Monitor() const { return monitor_; }

    void UpdateStatus();
    // Code 1 from a second copy: restored from the task bar and brought to the front.
    void HandleSelfEvent(std::int32_t msgId);

signals:
    // The version of a database connected later was refused: the program ends.
    void Quit();

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    struct TItem;
    void BuildMenu();
    void BuildButtons();
    // Whether a menu item works on the connected database.
    static bool NeedsConnection(const std::string& item);
    // Before such an item: after a lost connection, connects again (the
    // status shows the outcome). False when the item is not to run: still
    // no connection, or the version was refused (Quit is emitted).
    bool Reconnected();
    void RunForm(const TBackOfficeForms::TForm& form);
    void RunReport(TPeriodLayout layout, const TBackOfficeForms::TReport& report);
    void RunAutoOper(int mode);
    void RunThreshold(const char* title, const char* choices, const TBackOfficeForms::TThresholdReport& report);

    void miDbBackupClick();
    void miDbCfgClick();
    void miDbRestoreClick();
    void miUsersClick();
    void miTrasactionsClick();
    void miHelpAboutClick();

    TBackOffice& core_;
    TSelfMessenger& messenger_;
    TBackOfficeForms forms_;
    std::map<std::string, QAction*> actions_;
    std::map<std::string, QToolButton*> buttons_;
    TStatusPanel* sbUser_;
    TStatusPanel* sbDatabase_;
    QPointer<QWidget> monitor_;
    std::unique_ptr<TConnectingNotice> connecting_; // while a connection is made
    int baseWidth_ = 0; // what the menu bar needs
};

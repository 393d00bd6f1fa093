#include "accountingfeed/ui/Main.h"

#include "accountingfeed/ui/EcrsCfg.h"
#include "accountingfeed/ui/ExConfig.h"
#include "accountingfeed/ui/Pictures.h"
#include "accountingfeed/ui/Status.h"
#include "common/LanguageModules.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/LanguageSelection.h"
#include "common/ui/Password.h"
#include "common/ui/TrayMenu.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSystemTrayIcon>
#include <QUrl>

namespace {

// The margin of the menu: the title in bold Arial 13 on aqua at the bottom
// fading to a third of it at the top, 25 pixels wide.
TTrayMenuMargin Margin() {
    return {TAccountingFeed::kTitle, QColor(0, 255, 255), QColor(0, 85, 85), 13, 25};
}

} // namespace

TfmMain::TfmMain(TAccountingFeed& feed, QObject* parent) : QObject(parent), feed_(feed) {
    SetApplicationTitle(TAccountingFeed::kTitle);
    QApplication::setApplicationDisplayName(TAccountingFeed::kTitle);
    menu_ = std::make_unique<TTrayMenu>(Margin());
    for (const TFeedMenuItemInfo& info : FeedMenuItems()) {
        if (info.SeparatorBefore) menu_->addSeparator();
        QAction* action =
            menu_->addAction(FeedMenuPicture(info.Tag), QString::fromUtf8(info.Caption));
        action->setObjectName(info.Name);
        const TFeedMenuItem item = info.Item;
        connect(action, &QAction::triggered, this, [this, item] { MenuClick(item); });
        actions_[item] = action;
    }
    status_ = std::make_unique<TfmStatus>(feed_);
    connect(&feed_, &TAccountingFeed::StateChanged, this, &TfmMain::UpdateState);
    UpdateState();
}

TfmMain::~TfmMain() = default;

void TfmMain::Create(bool stopped) {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(FeedTrayPicture(false));
        tray_->setToolTip(TAccountingFeed::kTitle);
        tray_->setContextMenu(menu_.get());
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick) ShowStatus();
                });
        tray_->show();
    }
    feed_.Start(stopped);
    UpdateState();
}

void TfmMain::UpdateState() {
    const bool running = feed_.Running();
    for (const TFeedMenuItemInfo& info : FeedMenuItems())
        actions_[info.Item]->setEnabled(feed_.ItemEnabled(info.Item));
    QAction* startStop = actions_[TFeedMenuItem::StartStop];
    startStop->setText(QString::fromUtf8(StartStopCaption(running)));
    startStop->setIcon(FeedMenuPicture(StartStopTag(running)));
    if (tray_) tray_->setIcon(FeedTrayPicture(feed_.Connected()));
    status_->RefreshStatusIfVisible();
}

bool TfmMain::AskConfigPassword() {
    passwordOpen_ = true;
    const bool granted = TfmPassword::Execute(feed_.Config().Record.ConfigPassword.Get());
    passwordOpen_ = false;
    return granted;
}

void TfmMain::ShowStatus() {
    status_->show();
    status_->raise();
    status_->activateWindow();
}

void TfmMain::ShowHelp() {
    const QString file = ToQString(ProgramLanguages().HelpFile());
    if (QFileInfo::exists(file) && QDesktopServices::openUrl(QUrl::fromLocalFile(file))) return;
    ShowMsg(nullptr, Ansi("Няма помощен файл: ") + FromQString(file), mkInformation, MB_OK);
}

void TfmMain::MenuClick(TFeedMenuItem item) {
    // While a password is asked, the commands that need one do nothing.
    if (passwordOpen_ && item != TFeedMenuItem::Status && item != TFeedMenuItem::Help) return;
    if (!feed_.ItemEnabled(item)) return;
    TFeedConfig& config = feed_.Config();
    switch (item) {
    case TFeedMenuItem::Password:
        if (AskConfigPassword()) {
            std::string password = config.Record.ConfigPassword.Get();
            if (TfmPWCfg::Execute(password)) config.Record.ConfigPassword.Set(password);
            config.SaveRecord();
        }
        break;
    case TFeedMenuItem::ExportFile:
        if (AskConfigPassword()) {
            TfmConfig::Execute(config.Settings);
            feed_.SettingsChanged();
        }
        break;
    case TFeedMenuItem::ExportECRs:
        if (AskConfigPassword()) {
            std::string password;
            TfmEcrsCfg::Execute("ECRs", config.Settings.EcrMask, password, false);
            feed_.SettingsChanged();
        }
        break;
    case TFeedMenuItem::Language:
        SelectLanguage(1);
        break;
    case TFeedMenuItem::ExportNow:
        feed_.ExportNow();
        break;
    case TFeedMenuItem::Status:
        ShowStatus();
        break;
    case TFeedMenuItem::Help:
        ShowHelp();
        break;
    case TFeedMenuItem::StartStop:
        feed_.StartStop([this] { return AskConfigPassword(); });
        break;
    case TFeedMenuItem::Quit:
        if (AskConfigPassword()) {
            if (tray_) tray_->hide();
            feed_.Quit();
        }
        return;
    }
    UpdateState();
}

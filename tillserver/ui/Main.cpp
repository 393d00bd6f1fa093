#include "tillserver/ui/Main.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/SelfMsgs.h"
#include "common/ui/Dialog.h"
#include "common/ui/Password.h"
#include "common/ui/TrayMenu.h"
#include "platform/MessageBox.h"
#include "tillserver/SrvForms.h"
#include "tillserver/ui/Access.h"
#include "tillserver/ui/EcrSearch.h"
#include "tillserver/ui/EcrSrvStatus.h"
#include "tillserver/ui/Help.h"
#include "tillserver/ui/LangSel.h"
#include "tillserver/ui/Offset.h"
#include "tillserver/ui/Pictures.h"
#include "tillserver/ui/Ports.h"
#include "tillserver/ui/TestLine.h"

#include <QAction>
#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>

TfmMain::TfmMain(TTillServer& server, TSelfMessenger& messenger, QObject* parent)
    : QObject(parent), server_(server), messenger_(messenger) {
    SetApplicationTitle(server_.Title());
    QApplication::setApplicationDisplayName(ToQString(server_.Title()));
    menu_ = std::make_unique<TTrayMenu>(
        TTrayMenuMargin{TTillServer::kDisplayName, QColor(0xFF, 0xFF, 0x00), QColor(0x80, 0x80, 0x00), 15, 22});
    for (const TMenuItemInfo& info : MenuItems()) {
        if (info.SeparatorBefore) menu_->addSeparator();
        QAction* action = menu_->addAction(MenuPicture(info.Tag), info.Caption);
        action->setObjectName(info.Name);
        const TMenuItem item = info.Item;
        connect(action, &QAction::triggered, this, [this, item] { MenuClick(item); });
        actions_[item] = action;
    }
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (dialogOpen_ || passwordOpen_) BringToFront();
    });
    connect(&server_, &TTillServer::StateChanged, this, &TfmMain::UpdateState);
    connect(&server_, &TTillServer::QuitAccepted, this, &TfmMain::CloseForm);
    UpdateState();
}

TfmMain::~TfmMain() {
    messenger_.OnSelfEvent = nullptr;
    FreeHelp();
}

void TfmMain::Create() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = std::make_unique<QSystemTrayIcon>(TrayPicture(false));
        tray_->setToolTip(ToQString(server_.Title()));
        tray_->setContextMenu(menu_.get());
        connect(tray_.get(), &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    if (reason == QSystemTrayIcon::DoubleClick) ShowStatus();
                });
        tray_->show();
    }
    StartServer();
    messenger_.OnSelfEvent = [this](TSelfMessenger&, std::int32_t msgId, const std::string& text,
                                    bool loopBack) { server_.SelfMessage(msgId, text, loopBack); };
    UpdateState();
}

void TfmMain::StartServer() {
    try {
        server_.Start();
    } catch (const std::exception& e) {
        ShowMsg(nullptr, e.what(), mkError, MB_OK);
    }
}

void TfmMain::UpdateState() {
    const bool running = server_.Running();
    for (const TMenuItemInfo& info : MenuItems())
        actions_[info.Item]->setEnabled(server_.ItemEnabled(info.Item));
    QAction* startStop = actions_[TMenuItem::StartStop];
    startStop->setText(StartStopCaption(running));
    startStop->setIcon(MenuPicture(StartStopTag(running)));
    if (tray_) tray_->setIcon(TrayPicture(running));
    if (status_) {
        status_->lblSettings->setText(ToQString(server_.SettingsText()));
        status_->lblLanguage->setText(ToQString(server_.LanguageText()));
    }
}

TfmEcrSrvStatus& TfmMain::StatusWindow() {
    if (!status_) {
        status_ = std::make_unique<TfmEcrSrvStatus>(server_.Core());
        UpdateState();
    }
    return *status_;
}

void TfmMain::ShowStatus() {
    TfmEcrSrvStatus& status = StatusWindow();
    status.show();
    status.raise();
    status.activateWindow();
}

void TfmMain::BringToFront() {
    BringModalToFront();
}

bool TfmMain::AskServerPassword() {
    std::string stored;
    {
        std::lock_guard guard(server_.Core().DispatcherLock());
        stored = server_.Config().Record.ServerPassword.Get();
    }
    passwordOpen_ = true;
    const bool granted = TfmPassword::Execute(stored);
    passwordOpen_ = false;
    return granted;
}

void TfmMain::MenuClick(TMenuItem item) {
    // One dialog at a time: a click while one is open only brings it up.
    if (dialogOpen_ || passwordOpen_) {
        BringToFront();
        return;
    }
    if (!server_.ItemEnabled(item)) return;
    switch (item) {
    case TMenuItem::Status:
        ShowStatus();
        return;
    case TMenuItem::Help:
        ShowHelp(hcMain);
        return;
    case TMenuItem::StartStop:
        if (!server_.Running())
            StartServer();
        else if (AskServerPassword())
            server_.Stop();
        return;
    case TMenuItem::Exit:
        CloseForm();
        return;
    default:
        break;
    }
    for (const TMenuItemInfo& info : MenuItems())
        if (info.Item == item && info.Password && !AskServerPassword()) return;
    dialogOpen_ = true;
    try {
        RunDialog(item);
    } catch (const std::exception& e) {
        ShowMsg(nullptr, e.what(), mkError, MB_OK);
    }
    dialogOpen_ = false;
}

void TfmMain::RunDialog(TMenuItem item) {
    TSrvConfig& config = server_.Config();
    TSrvSettingsRecord& record = config.Record;
    switch (item) {
    case TMenuItem::Access: {
        std::string password;
        if (TfmAccess::Execute(record, password)) server_.SetServerPassword(password);
        break;
    }
    case TMenuItem::Offset: {
        std::int32_t counter = record.NextDocSrvID;
        if (TfmOffset::Execute(counter))
            server_.SetNextDocSrvID(counter);
        else
            server_.SaveSettings();
        break;
    }
    case TMenuItem::ServerPorts: {
        TPortsChoice choice{config.PortName(), record.Speed, record.TcpPort};
        if (TfmPorts::Execute(choice, ListSerialPorts(config.PortName())))
            server_.SetPorts(choice.Port, choice.Speed, choice.TcpPort);
        else
            server_.SaveSettings();
        break;
    }
    case TMenuItem::Codetable: {
        int table = config.CodeTable();
        if (TfmLangSel::Execute(table)) server_.SetCodeTable(table);
        break;
    }
    case TMenuItem::SearchForEcrs: {
        TfmEcrSearch form(config.PortName());
        form.exec();
        break;
    }
    case TMenuItem::TestLine: {
        TfmTestLine form(config.PortName(), record.Speed);
        form.exec();
        break;
    }
    default:
        break;
    }
}

void TfmMain::CloseForm() {
    if (closed_) return;
    // Unless a quit was accepted, the close asks for the server password.
    if (!server_.Close([this](const std::string&) { return AskServerPassword(); })) return;
    closed_ = true;
    if (tray_) tray_->hide();
    emit Closed();
}

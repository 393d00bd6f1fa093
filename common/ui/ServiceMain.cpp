#include "common/ui/ServiceMain.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/ConCfg.h"
#include "common/ui/Dialog.h"
#include "common/ui/Help.h"
#include "common/ui/LanguageSelection.h"
#include "common/ui/Password.h"
#include "common/ui/Pictures.h"
#include "common/ui/PlaceWindow.h"
#include "common/ui/ServiceStatus.h"
#include "common/ui/TrayMenu.h"
#include "platform/CodePage.h"
#include "platform/MessageBox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <utility>

TfmServiceMain::TfmServiceMain(TTrayService& service, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), service_(service) {
    setObjectName("fmMain");
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::WindowText, Qt::white);
    setPalette(palette);
    lblTitle = new QLabel(this);
    lblTitle->setObjectName("lblTitle");
    QFont big("Tahoma");
    big.setBold(true);
    big.setPixelSize(28);
    lblTitle->setFont(big);
    lblTitle->setStyleSheet("color: #00FF00;");
    lblLoading = new QLabel(ToQString(Ansi("Зареждане...")), this);
    lblLoading->setObjectName("lblLoading");
    lblVersion = new QLabel(this);
    lblVersion->setObjectName("lblVersion");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblTitle, 0, Qt::AlignCenter);
    layout->addWidget(lblLoading, 0, Qt::AlignCenter);
    layout->addWidget(lblVersion, 0, Qt::AlignCenter);
    resize(311, 90);

    connect(&service_, &TTrayService::StateChanged, this, &TfmServiceMain::UpdateState);
    connect(&service_, &TTrayService::Loaded, this, &TfmServiceMain::Loaded);
    connect(&service_, &TTrayService::EndProgram, this, [this] {
        closed_ = true;
        if (tray_) tray_->hide();
        emit Closed();
    });
    service_.SetMessageOwner(this);
}

TfmServiceMain::~TfmServiceMain() {
    service_.SetMessageOwner(nullptr);
    FreeProgramHelp();
}

QMenu* TfmServiceMain::PopupMenu() const {
    return menu_.get();
}

QAction* TfmServiceMain::Action(int command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

const TServiceMenuItem* TfmServiceMain::Item(int command) const {
    for (const TServiceMenuItem& item : items_)
        if (item.Command == command) return &item;
    return nullptr;
}

void TfmServiceMain::Create(const std::string& versionText) {
    service_.Create(versionText);
    const QString title = ToQString(service_.Title());
    QApplication::setApplicationDisplayName(title);
    setWindowTitle(title);
    lblTitle->setText(ToQString(service_.Identity().DisplayName));
    lblVersion->setText(title);

    menu_ = std::make_unique<TTrayMenu>(MenuMargin());
    items_ = service_.MenuItems();
    for (const TServiceMenuItem& item : items_) {
        if (item.SeparatorBefore) menu_->addSeparator();
        QAction* action = menu_->addAction(ToQString(item.Caption));
        action->setObjectName(QString::fromStdString(item.Name));
        if (item.Command == scLanguage)
            action->setIcon(QIcon(GetActiveLanguageFlag()));
        else
            action->setIcon(ServiceMenuPicture(item.Tag));
        const int command = item.Command;
        connect(action, &QAction::triggered, this, [this, command] { MenuClick(command); });
        actions_[command] = action;
    }
    connect(menu_.get(), &QMenu::aboutToShow, this, [this] {
        if (passwordOpen_ || dialogOpen_) BringToFront();
    });
    UpdateState();

    PlaceWindow(service_.Identity().PlaceName, this);
    show();
}

void TfmServiceMain::Loaded() {
    hide();
    if (!QSystemTrayIcon::isSystemTrayAvailable() || closed_) return;
    if (!tray_) {
        tray_ = std::make_unique<QSystemTrayIcon>();
        tray_->setContextMenu(menu_.get());
        connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::DoubleClick) ShowStatus();
        });
    }
    tray_->setToolTip(ToQString(service_.Title()));
    UpdateState();
    tray_->show();
}

void TfmServiceMain::UpdateState() {
    const bool active = service_.RunActive();
    for (const TServiceMenuItem& item : items_)
        actions_[item.Command]->setEnabled(service_.ItemEnabled(item));
    if (QAction* startStop = Action(scStartStop)) {
        startStop->setText(ToQString(TTrayService::StartStopCaption(active)));
        startStop->setIcon(ServiceMenuPicture(TTrayService::StartStopTag(active)));
    }
    if (tray_)
        tray_->setIcon(
            ServiceTrayPicture(service_.Running(), ToQString(service_.Identity().DisplayName.substr(0, 1))));
    RefreshStatus();
}

void TfmServiceMain::RefreshStatus() {
    if (status_ && status_->isVisible()) status_->Refresh();
}

TfmServiceStatus& TfmServiceMain::StatusWindow() {
    if (!status_) status_ = MakeStatusWindow();
    return *status_;
}

std::unique_ptr<TfmServiceStatus> TfmServiceMain::MakeStatusWindow() {
    return std::make_unique<TfmServiceStatus>(service_);
}

TTrayMenuMargin TfmServiceMain::MenuMargin() const {
    return {ToQString(service_.Title()), QColor(0x00, 0xFF, 0x00), QColor(0x00, 0x40, 0x00), 18, 26};
}

void TfmServiceMain::ShowStatus() {
    TfmServiceStatus& status = StatusWindow();
    if (status.isVisible())
        status.Refresh();
    else
        status.show();
    status.raise();
    status.activateWindow();
}

void TfmServiceMain::BringToFront() {
    BringModalToFront();
}

bool TfmServiceMain::AskPassword() {
    if (passwordOpen_) {
        BringToFront();
        return false;
    }
    passwordOpen_ = true;
    const bool granted = TfmPassword::Execute(service_.Store().AdminPassword());
    passwordOpen_ = false;
    return granted;
}

void TfmServiceMain::WithDatabase(const std::function<void(TIBDatabase&)>& dialog) {
    TIBDatabase db; // the dialog's own: the run's connection is never touched
    if (service_.ConnectOnce(db))
        dialog(db);
    else
        ShowMsg(this, NoDatabaseText(db.DatabaseName), mkError, MB_OK);
}

QString TfmServiceMain::HelpText() const {
    return "<h2><a name=\"ctx0\"></a>" + ToQString(service_.Title()) + "</h2>";
}

void TfmServiceMain::MenuClick(int command) {
    // One dialog at a time: a click while one is open only brings it up.
    if (passwordOpen_ || dialogOpen_) {
        BringToFront();
        return;
    }
    const TServiceMenuItem* found = Item(command);
    if (!found || !service_.ItemEnabled(*found)) return;
    const TServiceMenuItem item = *found;
    modifiersAtChoice_ = QApplication::keyboardModifiers();
    switch (command) {
    case scStatus:
        ShowStatus();
        return;
    case scHelp:
        ShowProgramHelp(ToQString(service_.Title()) + " - Help", HelpText(), item.HelpContext);
        return;
    case scStartStop:
        if (!service_.RunActive()) {
            // The start's own dialogs (the login, its messages) are this
            // command's: a further click only brings them up.
            dialogOpen_ = true;
            service_.Start(false, false);
            dialogOpen_ = false;
        } else if ((!item.Password || AskPassword()) && service_.RunActive()) {
            service_.Stop(service_.Identity().Reasons.ByAdministrator);
        }
        RefreshStatus();
        return;
    case scExit:
        CloseForm();
        return;
    default:
        break;
    }
    if (item.Password && !AskPassword()) return;
    // A start may have begun while the password was asked.
    if (!service_.ItemEnabled(item)) return;
    dialogOpen_ = true;
    try {
        TServiceStore& store = service_.Store();
        switch (command) {
        case scPassword: {
            std::string password = store.AdminPassword();
            if (TfmPWCfg::Execute(password)) store.SetAdminPassword(password);
            store.Save();
            break;
        }
        case scServer: {
            std::string host = store.ServerHost();
            std::uint16_t port = store.ServerPort();
            if (TfmConCfg::Execute(host, port)) store.SetServer(host, port);
            store.Save();
            break;
        }
        case scLanguage:
            SelectLanguage(1, this);
            break;
        default:
            RunCommand(item);
            break;
        }
    } catch (const std::exception& e) {
        ShowMsg(this, e.what(), mkError, MB_OK);
    }
    dialogOpen_ = false;
    RefreshStatus();
}

bool TfmServiceMain::CloseForm(bool askPassword) {
    if (closed_) return true;
    if (passwordOpen_ || dialogOpen_) {
        BringToFront();
        return false;
    }
    if (askPassword && !AskPassword()) return false;
    if (std::exchange(finishing_, true)) return false; // a close waits already
    service_.FinishWork([this] {
        if (closed_) return;
        Closing();
        service_.Stop(service_.Identity().Reasons.ByAdministrator);
        closed_ = true;
        if (tray_) tray_->hide();
        hide();
        emit Closed();
    });
    return closed_;
}

void TfmServiceMain::closeEvent(QCloseEvent* e) {
    e->ignore();
    CloseForm();
}

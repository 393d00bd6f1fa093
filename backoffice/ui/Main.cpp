#include "backoffice/ui/Main.h"

#include "backoffice/BoMsg.h"
#include "backoffice/ui/About.h"
#include "common/IbDbCfg.h"
#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/SelfMsgs.h"
#include "common/ui/LanguageSelection.h"
#include "platform/CodePage.h"

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <iterator>

// --- TStatusPanel -----------------------------------------------------------------

TStatusPanel::TStatusPanel(int width, std::function<bool()> connected, TWidth kind, QWidget* parent)
    : QWidget(parent), width_(width), kind_(kind), connected_(std::move(connected)) {
    setFixedWidth(width);
    setMinimumHeight(fontMetrics().height() + 4);
}

void TStatusPanel::SetText(const QString& text) {
    text_ = text;
    // The text starts 2 pixels in; a few more keep its last letter clear of the edge.
    if (kind_ == TWidth::FitsText)
        setFixedWidth(std::max(width_, fontMetrics().horizontalAdvance(text) + 6));
    update();
}

void TStatusPanel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool up = connected_ && connected_();
    p.fillRect(rect(), up ? palette().color(QPalette::Button) : QColor(Qt::red));
    p.setPen(up ? palette().color(QPalette::WindowText) : QColor(Qt::white));
    p.drawText(rect().adjusted(2, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, text_);
}

// --- The menu ---------------------------------------------------------------------

using TForms = TBackOfficeForms;

// One row of the menu tree: component, parent ("" for the menu bar), caption
// ("-" a separator), what a click does and whether it can (nullptr: a
// submenu, or an item that is never enabled when `click` is empty too).
struct TfmMain::TItem {
    const char* Name;
    const char* Parent;
    const char* Caption;
    std::function<void(TfmMain&)> Click;
    std::function<bool(const TForms&)> Available;
};

namespace {

template <typename M> std::function<bool(const TForms&)> Has(M TForms::*entry) {
    return [entry](const TForms& f) { return static_cast<bool>(f.*entry); };
}
template <typename A, typename B> std::function<bool(const TForms&)> Has(A TForms::*a, B TForms::*b) {
    return [a, b](const TForms& f) { return static_cast<bool>(f.*a) && static_cast<bool>(f.*b); };
}
std::function<bool(const TForms&)> Always() {
    return [](const TForms&) { return true; };
}

} // namespace

void TfmMain::BuildMenu() {
    auto form = [](TForms::TForm TForms::*entry) {
        return [entry](TfmMain& m) { m.RunForm(m.forms_.*entry); };
    };
    auto report = [](TPeriodLayout layout, TForms::TReport TForms::*entry) {
        return [layout, entry](TfmMain& m) { m.RunReport(layout, m.forms_.*entry); };
    };
    using L = TPeriodLayout;
    const TItem items[] = {
        {"miConfig", "", "&Системни Функции", nullptr, nullptr},
        {"miDB", "miConfig", "&База данни", nullptr, nullptr},
        {"miDbBackup", "miDB", "&Архивиране", &TfmMain::miDbBackupClick, Has(&TForms::Backup)},
        {"N8", "miDB", "-", nullptr, nullptr},
        {"miDbCfg", "miDB", "&Конфигуриране", &TfmMain::miDbCfgClick, Has(&TForms::Config)},
        {"miDbRestore", "miDB", "Въ&зстановяване", &TfmMain::miDbRestoreClick, Has(&TForms::Restore)},
        {"N12", "miDB", "-", nullptr, nullptr},
        {"miDbVer", "miDB", "&Версия на базата данни", [](TfmMain& m) { m.core_.ShowVersion(); }, Always()},
        {"miAccConfig", "miConfig", "&Типове Сметки", form(&TForms::AccTypes), Has(&TForms::AccTypes)},
        {"miEndPeriod", "miConfig", "&Приключване период", form(&TForms::EndPeriod), Has(&TForms::EndPeriod)},
        {"N2", "miConfig", "-", nullptr, nullptr},
        {"miUsers", "miConfig", "Пот&ребители", &TfmMain::miUsersClick, Has(&TForms::Users)},
        {"miLanguageSelection", "miConfig", "Избор на е&зик", [](TfmMain& m) { SelectLanguage(0, &m); }, Always()},
        {"N15", "miConfig", "-", nullptr, nullptr},
        {"miExit", "miConfig", "Из&ход", [](TfmMain& m) { m.close(); }, Always()},
        {"miLists", "", "Сп&исъци", nullptr, nullptr},
        {"miAccList", "miLists", "&Сметки", form(&TForms::AccList), Has(&TForms::AccList)},
        {"miAbonList", "miLists", "&Абонати", form(&TForms::AbonList), Has(&TForms::AbonList)},
        {"miCards", "miLists", "&Карти", nullptr, nullptr},
        {"miNomenCards", "miCards", "&Списък", form(&TForms::Cards), Has(&TForms::Cards)},
        {"mniCardFree", "miCards", "&Освобождаване", nullptr, nullptr},
        {"miOperations", "", "&Операции", nullptr, nullptr},
        {"miFinOp", "miOperations", "&Финансови Операции", form(&TForms::MoneyBonus), Has(&TForms::MoneyBonus)},
        {"miAutoMoneyIn", "miOperations", "Авт. &внасяне по сметка", [](TfmMain& m) { m.RunAutoOper(0); },
         Has(&TForms::Period, &TForms::AutoOper)},
        {"miAutoMoneySet", "miOperations", "Авт. &установяване на салдо", [](TfmMain& m) { m.RunAutoOper(1); },
         Has(&TForms::Period, &TForms::AutoOper)},
        {"miMultiIO", "miOperations", "&Групови операции", form(&TForms::MultiIO), Has(&TForms::MultiIO)},
        {"miDefinePIN", "miOperations", "Дефиниране на ПИН", nullptr, nullptr},
        {"miChangePIN", "miOperations", "Промяна на ПИН", nullptr, nullptr},
        {"miBonusOp", "miOperations", "Операции с &Бонуси", form(&TForms::MoneyBonus), Has(&TForms::MoneyBonus)},
        {"miAutoBonusNul", "miOperations", "Авт. &нулиране на бонуси", [](TfmMain& m) { m.RunAutoOper(2); },
         Has(&TForms::Period, &TForms::AutoOper)},
        {"miMonitor", "", "&Монитор", nullptr, nullptr},
        {"miTrasactions", "miMonitor", "&Транзакции", &TfmMain::miTrasactionsClick, Has(&TForms::Monitor)},
        {"miSprawki", "", "Сп&равки", nullptr, nullptr},
        {"miSprCurrPeriod", "miSprawki", "&Текущ Период", nullptr, nullptr},
        {"miDetailSpr", "miSprCurrPeriod", "&Подробна", report(L::AccType, &TForms::DetailSpr),
         Has(&TForms::Period, &TForms::DetailSpr)},
        {"miKratkaSpr", "miSprCurrPeriod", "&Обобщена", report(L::AccType, &TForms::KratkaSpr),
         Has(&TForms::Period, &TForms::KratkaSpr)},
        {"miIdividSpr", "miSprCurrPeriod", "&Индивидуална", report(L::AccNo, &TForms::DetailSpr),
         Has(&TForms::Period, &TForms::DetailSpr)},
        {"miAccTypeSpr", "miSprCurrPeriod", "&Типове сметки", report(L::TimeInterval, &TForms::AccTypeSpr),
         Has(&TForms::Period, &TForms::AccTypeSpr)},
        {"miNegSaldo", "miSprCurrPeriod", "&Салда над/под...",
         [](TfmMain& m) {
             m.RunThreshold(" САЛДА ", "Салдо, по-голямо от\r\nСалдо, по-малко от", m.forms_.SaldoThresholdSpr);
         },
         Has(&TForms::Threshold, &TForms::SaldoThresholdSpr)},
        {"miKasi", "miSprCurrPeriod", "&Каси", report(L::TimeInterval, &TForms::KasiSpr),
         Has(&TForms::Period, &TForms::KasiSpr)},
        {"miComputerSpr", "miSprCurrPeriod", "Комп. опе&рации", report(L::TimeInterval, &TForms::ComputerSpr),
         Has(&TForms::Period, &TForms::ComputerSpr)},
        {"miSTicketSpr", "miSprCurrPeriod", "К&упони", report(L::TimeInterval, &TForms::STicketSpr),
         Has(&TForms::Period, &TForms::STicketSpr)},
        {"miSprCurrPer_Disc", "miSprawki", "Текущ Период - Отстъпки и &Бонуси", nullptr, nullptr},
        {"miDiscDetailSpr", "miSprCurrPer_Disc", "&Подробна - отстъпки", report(L::AccType, &TForms::DiscDetailSpr),
         Has(&TForms::Period, &TForms::DiscDetailSpr)},
        {"miBonusDetailSpr", "miSprCurrPer_Disc", "Под&робна - бонуси", report(L::AccType, &TForms::BonusDetailSpr),
         Has(&TForms::Period, &TForms::BonusDetailSpr)},
        {"miDiscKratkaSpr", "miSprCurrPer_Disc", "&Обобщена", report(L::AccType, &TForms::DiscKratkaSpr),
         Has(&TForms::Period, &TForms::DiscKratkaSpr)},
        {"miDiscIndividualSpr", "miSprCurrPer_Disc", "&Инидивидуална - отстъпки",
         report(L::AccNo, &TForms::DiscDetailSpr), Has(&TForms::Period, &TForms::DiscDetailSpr)},
        {"miBonusIndividualSpr", "miSprCurrPer_Disc", "И&нидивидуална - бонуси",
         report(L::AccNo, &TForms::BonusDetailSpr), Has(&TForms::Period, &TForms::BonusDetailSpr)},
        {"miBonusTresholdSpr", "miSprCurrPer_Disc", "&Бонус остатък над/под...",
         [](TfmMain& m) {
             m.RunThreshold(" БОНУСИ ", "Бонус остатък, по-голям от\r\nБонус остатък, по-малък от",
                            m.forms_.BonusThresholdSpr);
         },
         Has(&TForms::Threshold, &TForms::BonusThresholdSpr)},
        {"miSprEndedPer", "miSprawki", "&Приключени периоди", form(&TForms::EndedPeriods),
         Has(&TForms::EndedPeriods)},
        {"miSprPregled", "miSprawki", "&Отваряне на Справка", [](TfmMain& m) { m.forms_.Pregled(&m); },
         Has(&TForms::Pregled)},
        {"miHelp", "", "&Помощ", nullptr, nullptr},
        {"N6", "miHelp", "&Съдържание", nullptr, nullptr},
        {"miHelpAbout", "miHelp", "&За програмата", &TfmMain::miHelpAboutClick, Always()},
    };
    std::map<std::string, QMenu*> menus;
    const std::size_t count = std::size(items);
    for (std::size_t i = 0; i < count; ++i) {
        const TItem& item = items[i];
        const QString caption = QString::fromUtf8(item.Caption);
        QMenu* parent = *item.Parent ? menus.at(item.Parent) : nullptr;
        const bool submenu = !item.Click && i + 1 < count && std::string(items[i + 1].Parent) == item.Name;
        QAction* action = nullptr;
        if (submenu) {
            QMenu* menu = parent ? parent->addMenu(caption) : menuBar()->addMenu(caption);
            menu->setObjectName(item.Name);
            menus[item.Name] = menu;
            action = menu->menuAction();
        } else if (caption == "-") {
            action = parent->addSeparator();
        } else {
            action = parent->addAction(caption);
            const bool enabled = item.Click && item.Available && item.Available(forms_);
            action->setEnabled(enabled);
            // Every item's error is shown and logged, and the window goes on;
            // the buttons trigger the items. After a lost connection an item
            // that works on the database connects again first.
            if (item.Click)
                connect(action, &QAction::triggered, this,
                        Guarded(item.Name, [this, click = item.Click, name = std::string(item.Name)] {
                            if (NeedsConnection(name) && !Reconnected()) return;
                            click(*this);
                        }));
        }
        action->setObjectName(item.Name);
        actions_[item.Name] = action;
    }
}

bool TfmMain::NeedsConnection(const std::string& item) {
    // These work without the database, or make their own connection.
    static const char* const kOwnWay[] = {"miExit", "miHelpAbout", "miLanguageSelection", "miSprPregled",
                                          "miDbCfg", "miDbRestore"};
    return std::none_of(std::begin(kOwnWay), std::end(kOwnWay), [&](const char* n) { return item == n; });
}

bool TfmMain::Reconnected() {
    switch (core_.CheckConnection()) {
    case TBackOffice::TCheck::Connected: return true;
    case TBackOffice::TCheck::NotAnswering: return false; // said
    case TBackOffice::TCheck::Lost: break;
    }
    const bool go = core_.RestoreConnection();
    UpdateStatus();
    if (!go) {
        emit Quit(); // the version was refused
        return false;
    }
    return core_.IBDB.Connected();
}

void TfmMain::BuildButtons() {
    struct TButton {
        const char* Name;
        const char* Caption;
        const char* Item;
        QStyle::StandardPixmap Glyph;
    } buttons[] = {
        {"sbnAccList", "Сметки", "miAccList", QStyle::SP_FileDialogDetailedView},
        {"sbnAbonList", "Абонати", "miAbonList", QStyle::SP_DirHomeIcon},
        {"sbnBonusOp", "Бонуси", "miBonusOp", QStyle::SP_DialogYesButton},
        {"sbnFinOp", "Операции", "miFinOp", QStyle::SP_DialogApplyButton},
        {"sbnMonitor", "Монитор", "miTrasactions", QStyle::SP_ComputerIcon},
    };
    auto* panel = new QWidget(this);
    panel->setObjectName("Panel1");
    auto* layout = new QHBoxLayout(panel);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    for (const TButton& b : buttons) {
        auto* button = new QToolButton(panel);
        button->setObjectName(b.Name);
        button->setFixedSize(89, 73);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(style()->standardIcon(b.Glyph));
        button->setIconSize(QSize(32, 32));
        button->setText(QString::fromUtf8(b.Caption));
        QAction* item = actions_.at(b.Item);
        button->setEnabled(item->isEnabled());
        connect(button, &QToolButton::clicked, item, &QAction::trigger);
        layout->addWidget(button);
        buttons_[b.Name] = button;
    }
    setCentralWidget(panel);
}

// --- The window -------------------------------------------------------------------

TfmMain::TfmMain(TBackOffice& core, TSelfMessenger& messenger, TBackOfficeForms forms, QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      core_(core), messenger_(messenger), forms_(std::move(forms)) {
    setObjectName("fmMain");
    BuildMenu();
    BuildButtons();
    auto connected = [this] { return core_.IBDB.Connected() && !core_.ConnectionLost(); };
    core_.OnConnectionLost = [this] { UpdateStatus(); };
    core_.OnConnecting = [this](bool connecting) {
        if (connecting)
            connecting_ = std::make_unique<TConnectingNotice>(core_.IBDB.DatabaseName, isVisible() ? this : nullptr);
        else
            connecting_.reset();
    };
    sbUser_ = new TStatusPanel(200, connected, TStatusPanel::TWidth::Fixed, this);
    sbDatabase_ = new TStatusPanel(50, connected, TStatusPanel::TWidth::FitsText, this);
    statusBar()->setSizeGripEnabled(false);
    statusBar()->addWidget(sbUser_);
    statusBar()->addWidget(sbDatabase_);
    adjustSize();
    // Wide enough for the whole menu bar in one line.
    baseWidth_ = std::max(width(), menuBar()->sizeHint().width() + 16);
    setFixedSize(baseWidth_, height());
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

TfmMain::~TfmMain() {
    core_.OnConnectionLost = nullptr;
    core_.OnConnecting = nullptr;
    if (messenger_.OnSelfEvent) messenger_.OnSelfEvent = nullptr;
    delete monitor_.data();
}

bool TfmMain::Create() {
    setWindowTitle(ToQString(ApplicationTitle().empty() ? kBackOfficeTitle : ApplicationTitle()));
    messenger_.OnSelfEvent = [this](TSelfMessenger&, std::int32_t msgId, const std::string&, bool) {
        HandleSelfEvent(msgId);
    };
    if (core_.Start() == TBackOffice::TStart::Quit) return false;
    UpdateStatus();
    return true;
}

QAction* TfmMain::Action(const std::string& name) const {
    auto it = actions_.find(name);
    return it == actions_.end() ? nullptr : it->second;
}

QToolButton* TfmMain::SpeedButton(const std::string& name) const {
    auto it = buttons_.find(name);
    return it == buttons_.end() ? nullptr : it->second;
}

void TfmMain::showEvent(QShowEvent* e) {
    // Two-line captions under the glyphs.
    buttons_.at("sbnAccList")->setText(QString::fromUtf8("Списък\nСметки"));
    buttons_.at("sbnAbonList")->setText(QString::fromUtf8("Списък\nАбонати"));
    buttons_.at("sbnBonusOp")->setText(QString::fromUtf8("Операции\nс бонуси"));
    buttons_.at("sbnFinOp")->setText(QString::fromUtf8("Финансови\nОперации"));
    QMainWindow::showEvent(e);
}

void TfmMain::UpdateStatus() {
    sbUser_->SetText(ToQString(core_.UserText()));
    sbDatabase_->SetText(ToQString(core_.DatabaseText()));
    // The window widens for a long connection string: it is shown whole.
    statusBar()->layout()->activate();
    setFixedSize(std::max(baseWidth_, statusBar()->sizeHint().width()), height());
}

void TfmMain::HandleSelfEvent(std::int32_t msgId) {
    if (msgId != TSelfMessenger::smRestore) return;
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TfmMain::closeEvent(QCloseEvent* e) {
    // Off the screen at once: ending the connection may wait, up to the
    // limit, for a server that no longer answers.
    if (monitor_) monitor_->hide();
    hide();
    core_.Close();
    e->accept();
}

void TfmMain::RunForm(const TBackOfficeForms::TForm& form) {
    if (form) form(core_.IBDB, this);
}

void TfmMain::RunReport(TPeriodLayout layout, const TBackOfficeForms::TReport& report) {
    TPeriodChoice choice;
    // The report form is made only when the period dialog ends with OK.
    if (forms_.Period && report && forms_.Period(core_.IBDB, layout, choice, this))
        report(core_.IBDB, layout, choice, this);
}

void TfmMain::RunAutoOper(int mode) {
    TPeriodChoice choice;
    if (forms_.Period && forms_.AutoOper && forms_.Period(core_.IBDB, TPeriodLayout::OnlyAccType, choice, this))
        forms_.AutoOper(core_.IBDB, mode, choice, this);
}

void TfmMain::RunThreshold(const char* title, const char* choices,
                           const TBackOfficeForms::TThresholdReport& report) {
    TThresholdChoice choice;
    if (forms_.Threshold && report && forms_.Threshold(Ansi(title), Ansi(choices), choice, this))
        report(core_.IBDB, choice, this);
}

void TfmMain::miDbBackupClick() {
    std::string file;
    if (forms_.Backup && core_.PrepareBackup(file)) forms_.Backup(core_.IBDB, file, this);
}

void TfmMain::miDbRestoreClick() {
    std::string pattern;
    if (!forms_.Restore || !core_.PrepareRestore(pattern)) return;
    // A restore opens the database again: its version is checked as after
    // every connect.
    bool reconnected = false;
    {
        struct TWatch {
            TIBDatabase& Db;
            const void* Owner;
            ~TWatch() { Db.RemoveAfterConnect(Owner); }
        } watch{core_.IBDB, this};
        core_.IBDB.AddAfterConnect(this, [&reconnected] { reconnected = true; });
        forms_.Restore(core_.IBDB, pattern, this);
    }
    UpdateStatus();
    if (reconnected && core_.IBDB.Connected() && !core_.AfterConnect()) {
        UpdateStatus();
        emit Quit();
    }
}

void TfmMain::miDbCfgClick() {
    if (!forms_.Config) return;
    TDbConfigEdit s{core_.ServerName,      core_.Protocol,
                    core_.Login.Role.Get(), core_.Login.Password.Get(),
                    core_.Login.UserName.Get(), core_.DatabaseName};
    if (forms_.Config(core_.IBDB, s, this)) {
        core_.ServerName = s.ServerName;
        core_.Protocol = static_cast<backoffice::TIbProtocol>(s.Protocol);
        core_.Login.Role.Set(s.Role);
        core_.Login.Password.Set(s.Password);
        core_.Login.UserName.Set(s.UserName);
        core_.DatabaseName = s.DatabaseName;
        core_.SaveSettings();
        // A connection that fails is shown; the status shows it too.
        bool refused = false;
        RunGuarded("miDbCfgClick", [&] { refused = !core_.Reconnect(); });
        UpdateStatus();
        if (refused) emit Quit();
        return;
    }
    UpdateStatus();
}

void TfmMain::miUsersClick() {
    std::string user, role, password;
    GetDatabaseLogin(core_.IBDB, user, role, password);
    forms_.Users(core_.IBDB, core_.ServerName, core_.Protocol, user, password, core_.DatabaseName, this);
    UpdateStatus();
}

void TfmMain::miTrasactionsClick() {
    if (!backoffice::CheckConnected(core_.IBDB)) return;
    if (!monitor_) monitor_ = forms_.Monitor(core_.IBDB, this);
    if (!monitor_) return;
    if (monitor_->isVisible()) {
        if (monitor_->isMinimized()) monitor_->showNormal();
        monitor_->raise();
        monitor_->activateWindow();
    } else {
        monitor_->show();
    }
}

void TfmMain::miHelpAboutClick() {
    TAboutBox box(this);
    box.exec();
}

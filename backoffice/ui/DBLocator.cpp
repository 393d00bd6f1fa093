#include "backoffice/ui/DBLocator.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/db/DBControls.h"
#include "platform/MessageBox.h"

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace {

// Every live locator and their one timer; the locator searching right now,
// whose own scroll handler must not overwrite what it writes.
struct TLocatorList {
    std::vector<TDBLocator*> Locators;
    QTimer* Timer = nullptr;
    TDBLocator* Searching = nullptr;
};

TLocatorList& List() {
    static TLocatorList list;
    return list;
}

} // namespace

TDBLocator::TDBLocator(QWidget* parent, TMonotonicClock& clock) : QLineEdit(parent), clock_(clock) {
    TLocatorList& list = List();
    list.Locators.push_back(this);
    if (!list.Timer) {
        list.Timer = new QTimer();
        list.Timer->setInterval(300);
        QObject::connect(list.Timer, &QTimer::timeout, [] { TickAll(); });
    }
    if (!list.Timer->isActive()) list.Timer->start();
    link_.OnScroll = [this] { DataSetScrolled(); };
    link_.OnActiveChange = [this] { DataSetScrolled(); };
}

TDBLocator::~TDBLocator() {
    TLocatorList& list = List();
    std::erase(list.Locators, this);
    if (list.Searching == this) list.Searching = nullptr;
    if (list.Locators.empty() && list.Timer) {
        delete list.Timer;
        list.Timer = nullptr;
    }
}

bool TDBLocator::TimerRunning() { return List().Timer && List().Timer->isActive(); }

void TDBLocator::SetDataSet(TDataSet* dataSet) {
    link_.SetDataSet(dataSet);
    DataSetScrolled();
}

TDBLocator::TKeyKind TDBLocator::ClassifyKey(int vk) {
    if (vk == 8 || vk == 32 || vk == 46 || (vk >= 48 && vk <= 57) || (vk >= 65 && vk <= 90) || (vk >= 96 && vk <= 122) ||
        (vk >= 186 && vk <= 255))
        return TKeyKind::Typing;
    if (vk == 13 || (vk >= 16 && vk <= 20) || vk == 27 || (vk >= 33 && vk <= 39) || vk == 44 || (vk >= 91 && vk <= 93) ||
        vk == 123 || vk == 144 || vk == 145)
        return TKeyKind::Neutral;
    return TKeyKind::Other;
}

int TDBLocator::VirtualKey(const QKeyEvent& e) {
    const int key = e.key();
    const bool keypad = e.modifiers() & Qt::KeypadModifier;
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) return 96 + (key - Qt::Key_0);
    if (keypad) {
        switch (key) {
        case Qt::Key_Asterisk: return 106;
        case Qt::Key_Plus: return 107;
        case Qt::Key_Minus: return 109;
        case Qt::Key_Period: return 110;
        case Qt::Key_Slash: return 111;
        default: break;
        }
    }
    switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Clear: return 12;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Pause: return 19;
    case Qt::Key_CapsLock: return 20;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Print: return 44;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    case Qt::Key_Meta: return 91;
    case Qt::Key_Menu: return 93;
    case Qt::Key_NumLock: return 144;
    case Qt::Key_ScrollLock: return 145;
    case Qt::Key_Semicolon: return 186;
    case Qt::Key_Equal: return 187;
    case Qt::Key_Comma: return 188;
    case Qt::Key_Minus: return 189;
    case Qt::Key_Period: return 190;
    case Qt::Key_Slash: return 191;
    case Qt::Key_QuoteLeft: return 192;
    case Qt::Key_BracketLeft: return 219;
    case Qt::Key_Backslash: return 220;
    case Qt::Key_BracketRight: return 221;
    case Qt::Key_Apostrophe: return 222;
    default: break;
    }
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;
    // Letters of other alphabets, and keys known only by their text.
    const QString text = e.text();
    if (text.size() == 1) {
        const QChar c = text.at(0);
        if (c.isDigit()) return 48 + std::clamp(c.digitValue(), 0, 9);
        if (c.isLetter()) return c.toUpper().unicode() < 128 ? c.toUpper().unicode() : 65;
        if (c.isPrint()) return 186; // punctuation
    }
    return 0;
}

void TDBLocator::keyPressEvent(QKeyEvent* e) {
    const int vk = VirtualKey(*e);
    switch (ClassifyKey(vk)) {
    case TKeyKind::Typing: pending_ = true; break;
    case TKeyKind::Neutral: break;
    case TKeyKind::Other:
        pending_ = false;
        ShowMsg(window(), "Other key:" + std::to_string(vk), -1, MB_OK);
        break;
    }
    lastKeyMs_ = clock_.NowMs();
    if (OnKeyDown) {
        QPointer<TDBLocator> self(this);
        OnKeyDown(*this, *e);
        if (!self) return;
    }
    QLineEdit::keyPressEvent(e);
}

void TDBLocator::TickAll() {
    // A search may close a form and with it other locators: walk a copy.
    std::vector<TDBLocator*> locators = List().Locators;
    for (TDBLocator* l : locators)
        if (std::find(List().Locators.begin(), List().Locators.end(), l) != List().Locators.end()) l->Tick();
}

void TDBLocator::Tick() {
    if (!pending_ || !hasFocus() || searching_ || clock_.NowMs() - lastKeyMs_ < TimeOut) return;
    searching_ = true;
    TDataSet* ds = DataSet();
    QPointer<TDBLocator> self(this);
    if (ds && ds->Active() && !DataField.empty()) {
        List().Searching = this;
        bool found = false;
        RunDataAction(this, [&] { found = ds->Locate(DataField, FromQString(text()), LocateOptoins); });
        if (!self) return;
        if (found) {
            const int typed = static_cast<int>(text().size());
            TField* field = ds->FindField(DataField);
            setText(field ? ToQString(field->AsString()) : text());
            setSelection(typed, static_cast<int>(text().size()) - typed);
            emit RecFound();
        } else {
            for (TDBLocator* other : std::vector<TDBLocator*>(List().Locators))
                if (other != this && other->DataSet() == ds) other->clear();
            emit RecNotFound();
        }
    }
    if (!self) return;
    searching_ = false;
    pending_ = false;
    if (List().Searching == this) List().Searching = nullptr;
}

void TDBLocator::DataSetScrolled() {
    TDataSet* ds = DataSet();
    if (!ds || !ds->Active() || DataField.empty() || List().Searching == this) return;
    TField* field = ds->FindField(DataField);
    setText(field ? ToQString(field->AsString()) : QString());
}

#include "backoffice/ui/DBLocator.h"

#include "common/MerovoMsg.h"
#include "common/QtText.h"
#include "common/ui/VirtualKey.h"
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
    return VirtualKeyOf(e);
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
            // The partners show the found record also when it was the
            // current one already, so that the dataset did not move.
            for (TDBLocator* other : std::vector<TDBLocator*>(List().Locators))
                if (other != this && other->DataSet() == ds) other->DataSetScrolled();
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

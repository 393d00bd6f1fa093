// The record locator: an edit box bound to one field of a dataset. The
// operator types the beginning of a value; once no key has come for TimeOut
// milliseconds the dataset moves to the first record whose field starts with
// the text, and the box shows the whole value with the completed part
// selected. Locators on one dataset stay in step: when the dataset moves,
// each shows the new record's value of its own field; a search that finds
// nothing clears the others. The forms react through RecFound and
// RecNotFound (their OK button on or off).
//
// Keys are told apart by their Windows virtual key numbers: typing keys start
// a search, neutral ones (Enter, Left, Up, Right, Esc...) change nothing, any
// other key (Down, Insert...) cancels a pending search with the simple box
// "Other key:" and the number. Keys a form acts on never reach a locator
// when the form sees keys first (TDBForm).
//
// All locators share one 300 ms timer that runs while any of them lives; the
// quiet time is measured on a TMonotonicClock, so tests step a fake one and
// call TickAll.
#pragma once

#include "platform/IBDataSet.h"
#include "platform/MonotonicClock.h"

#include <QLineEdit>
#include <functional>
#include <string>

class QKeyEvent;

class TDBLocator : public QLineEdit {
    Q_OBJECT
public:
    explicit TDBLocator(QWidget* parent = nullptr, TMonotonicClock& clock = SystemClock());
    ~TDBLocator() override;

    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const { return link_.DataSet(); }
    std::string DataField;
    TLocateOptions LocateOptoins = loCaseInsensitive | loPartialKey;
    int TimeOut = 500; // milliseconds of quiet before the search (the forms set 100)
    // The form's own key handler, called after the locator's.
    std::function<void(TDBLocator& sender, QKeyEvent& key)> OnKeyDown;

    enum class TKeyKind { Typing, Neutral, Other };
    static TKeyKind ClassifyKey(int virtualKey);
    // The Windows virtual key number of a key event; a letter of any
    // alphabet counts as a letter key.
    static int VirtualKey(const QKeyEvent& e);

    bool SearchPending() const { return pending_; }
    // One tick of the shared timer for every locator.
    static void TickAll();
    static bool TimerRunning();

signals:
    void RecFound();
    void RecNotFound();

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void Tick();
    void DataSetScrolled();

    TMonotonicClock& clock_;
    TDataLink link_;
    bool pending_ = false;
    bool searching_ = false;
    std::int64_t lastKeyMs_ = 0;
};

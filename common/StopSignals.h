// The termination signals of a program (SIGTERM, SIGINT, SIGHUP) turned into
// a call on its Qt event loop, so that a program ends through its own close
// routine, saving what it keeps, as it would when the system shuts down. One
// object at a time; it puts the default actions back when it goes.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

class TStopSignals : public QObject {
    Q_OBJECT
public:
    // onStop runs on the thread that made the object, once per signal.
    explicit TStopSignals(std::function<void(int signal)> onStop, QObject* parent = nullptr);
    ~TStopSignals() override;

private:
    void Drain();

    std::function<void(int)> onStop_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

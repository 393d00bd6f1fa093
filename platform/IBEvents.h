// Database events: the names a database posts (POST_EVENT in its triggers),
// delivered to a handler on the thread that registered them, the Qt main
// thread. The client library calls back on a thread of its own; the call is
// handed over through the Qt event loop, so the handler runs between other
// events and never concurrently with the program's work. The client
// library's first delivery after each registration only reports the counts
// as they stand and is not passed on. Registration is renewed after every
// delivery and cancelled when the database closes. An event connection
// that dies (the server stopped or cut it) counts as a lost connection of
// the database: Lost, its watchers told, the registration ended.
#pragma once

#include "platform/IBClient.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QObject;

class TIBEvents {
public:
    // name, and how many times it was posted since the last delivery.
    using THandler = std::function<void(const std::string& name, int count)>;

    explicit TIBEvents(TIBDatabase& database);
    ~TIBEvents(); // unregisters
    TIBEvents(const TIBEvents&) = delete;
    TIBEvents& operator=(const TIBEvents&) = delete;

    // Up to 15 names, set before RegisterEvents.
    std::vector<std::string> Events;
    THandler OnEventAlert;
    // Told once the registration ended because the connection was found
    // lost by it (not when the database was known lost before); registering
    // again after the next connect brings the alerts back.
    std::function<void()> OnConnectionLost;

    // Raises EIBError when the database refuses the registration.
    void RegisterEvents();
    void UnRegisterEvents(); // never throws
    bool Registered() const { return registered_; }

    // Called by the database before it detaches.
    void DatabaseClosing() { UnRegisterEvents(); }
    void DatabaseGone() { database_ = nullptr; }

private:
    void Queue();
    void EventConnectionLost();
    void Delivered(std::uint64_t cookie, std::vector<std::uint8_t> updated);

    TIBDatabase* database_;
    bool registered_ = false;
    bool baseline_ = true;
    std::int32_t eventId_ = 0;
    std::uint64_t cookie_ = 0; // identifies this registration to the callback
    std::vector<std::uint8_t> eventBuffer_;
    std::unique_ptr<QObject> receiver_; // queued deliveries die with it
};

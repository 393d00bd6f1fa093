// Database events over isc_que_events; see IBEvents.h.
#include "platform/IBEvents.h"

#include "platform/IBApi.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <map>
#include <mutex>

namespace {

// The client library may call back after a registration was cancelled, so
// the callback gets a number that is looked up here, never a pointer.
std::mutex g_lock;
std::map<std::uint64_t, std::pair<QObject*, std::function<void(std::uint64_t, std::vector<std::uint8_t>)>>> g_live;
std::uint64_t g_nextCookie = 1;

void EventCallback(void* arg, ISC_USHORT length, const ISC_UCHAR* updated) {
    auto cookie = reinterpret_cast<std::uintptr_t>(arg);
    std::lock_guard<std::mutex> guard(g_lock);
    auto it = g_live.find(cookie);
    if (it == g_live.end()) return;
    // Nothing delivered for a live registration: its event connection died
    // (an empty copy tells Delivered so).
    std::vector<std::uint8_t> copy;
    if (updated != nullptr && length != 0) copy.assign(updated, updated + length);
    auto deliver = it->second.second;
    QObject* receiver = it->second.first;
    CallLater(receiver, [deliver, cookie, copy = std::move(copy)]() mutable {
        deliver(cookie, std::move(copy));
    });
}

// Event parameter block: version 1, then per name its length, the name and
// a four-byte count.
std::vector<std::uint8_t> BuildEventBlock(const std::vector<std::string>& names) {
    std::vector<std::uint8_t> epb{1};
    for (const std::string& n : names) {
        if (n.empty() || n.size() > 255) throw EIBError("invalid event name");
        epb.push_back(static_cast<std::uint8_t>(n.size()));
        epb.insert(epb.end(), n.begin(), n.end());
        AppendVaxInteger(epb, 0, 4);
    }
    return epb;
}

} // namespace

TIBEvents::TIBEvents(TIBDatabase& database) : database_(&database), receiver_(std::make_unique<QObject>()) {
    database_->AddEvents(this);
}

TIBEvents::~TIBEvents() {
    UnRegisterEvents();
    if (database_) database_->RemoveEvents(this);
}

void TIBEvents::RegisterEvents() {
    if (registered_) return;
    if (Events.empty() || Events.size() > 15) throw EIBError("between 1 and 15 event names are needed");
    if (!database_ || !database_->Connected()) throw EIBError("the database is not connected");
    eventBuffer_ = BuildEventBlock(Events);
    {
        std::lock_guard<std::mutex> guard(g_lock);
        cookie_ = g_nextCookie++;
        g_live[cookie_] = {receiver_.get(),
                           [this](std::uint64_t cookie, std::vector<std::uint8_t> u) { Delivered(cookie, std::move(u)); }};
    }
    baseline_ = true;
    registered_ = true;
    try {
        Queue();
    } catch (...) {
        UnRegisterEvents();
        throw;
    }
}

void TIBEvents::Queue() {
    database_->CheckNotLost();
    ISC_STATUS_ARRAY status;
    ISC_LONG id = 0;
    AwaitServer(database_, [&] {
        isc_que_events(status, database_->HandlePtr(), &id, static_cast<ISC_USHORT>(eventBuffer_.size()),
                       eventBuffer_.data(), EventCallback, reinterpret_cast<void*>(static_cast<std::uintptr_t>(cookie_)));
    });
    CheckStatus(status, database_);
    eventId_ = id;
}

void TIBEvents::UnRegisterEvents() {
    if (!registered_) return;
    {
        std::lock_guard<std::mutex> guard(g_lock);
        g_live.erase(cookie_);
    }
    registered_ = false;
    // An attachment known gone is not asked: the server may never answer it.
    if (database_ && database_->Connected() && !database_->Lost()) {
        ISC_STATUS_ARRAY status;
        ISC_LONG id = eventId_;
        AwaitServer(database_, [&] { isc_cancel_events(status, database_->HandlePtr(), &id); });
    }
    eventId_ = 0;
}

// On the main thread: counts since the previous delivery, then the
// registration is renewed with the new counts.
void TIBEvents::Delivered(std::uint64_t cookie, std::vector<std::uint8_t> updated) {
    // A delivery of an earlier registration may still have been queued.
    if (!registered_ || cookie != cookie_) return;
    if (updated.empty()) {
        EventConnectionLost();
        return;
    }
    if (updated.size() != eventBuffer_.size()) return;
    std::vector<std::pair<std::string, int>> posted;
    for (std::size_t p = 1; p < updated.size();) {
        std::size_t len = updated[p];
        if (p + 1 + len + 4 > updated.size()) break;
        std::string name(reinterpret_cast<const char*>(&updated[p + 1]), len);
        std::int64_t now = ReadVaxInteger(&updated[p + 1 + len], 4);
        std::int64_t before = ReadVaxInteger(&eventBuffer_[p + 1 + len], 4);
        if (now != before && !baseline_) posted.emplace_back(name, static_cast<int>(now - before));
        p += 1 + len + 4;
    }
    eventBuffer_ = std::move(updated);
    baseline_ = false;
    const bool known = database_ && database_->Lost();
    try {
        Queue();
    } catch (const EIBError&) {
        UnRegisterEvents();
        // Queue's error told the watchers when the connection is gone.
        if (!known && database_ && database_->Lost() && OnConnectionLost) OnConnectionLost();
    }
    if (OnEventAlert)
        for (const auto& [name, count] : posted) OnEventAlert(name, count);
}

void TIBEvents::EventConnectionLost() {
    TIBDatabase* db = database_;
    const bool known = !db || db->Lost();
    // The attachment went with it (the server stopped or cut it): the
    // program's next statement would find the same.
    if (!known) db->SetLost(EIBError("the database's event connection was lost", {isc_code_network_error}));
    // Ended before anyone is told: a watcher may close the database.
    UnRegisterEvents();
    if (known) return;
    const std::function<void()> told = OnConnectionLost;
    NotifyConnectionLost(db);
    if (told) told();
}

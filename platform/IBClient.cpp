// The database client layer over the isc_* API; see IBClient.h.
#include "platform/IBClient.h"

#include "platform/CodePage.h"
#include "platform/IBApi.h"
#include "platform/IBEvents.h"
#include "platform/MessageBox.h"
#include "platform/NumText.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

namespace {
constexpr std::int64_t kPow10[] = {1LL,
                                   10LL,
                                   100LL,
                                   1000LL,
                                   10000LL,
                                   100000LL,
                                   1000000LL,
                                   10000000LL,
                                   100000000LL,
                                   1000000000LL,
                                   10000000000LL,
                                   100000000000LL,
                                   1000000000000LL,
                                   10000000000000LL,
                                   100000000000000LL,
                                   1000000000000000LL,
                                   10000000000000000LL,
                                   100000000000000000LL,
                                   1000000000000000000LL};
} // namespace

// raw at scale `from` (decimals) to `to` decimals, rounding half away from zero.
std::optional<std::int64_t> RescaleDecimals(std::int64_t raw, int from, int to) {
    if (to == from) return raw;
    if (to > from) {
        int up = to - from;
        if (up > 18) return raw == 0 ? std::optional<std::int64_t>(0) : std::nullopt;
        std::int64_t r;
        if (__builtin_mul_overflow(raw, kPow10[up], &r)) return std::nullopt;
        return r;
    }
    int down = from - to;
    if (down > 18) return 0;
    return RoundShift(raw, down);
}

// Exact decimal text ("-12.345", blanks around it) to an integer at `decimals`.
std::optional<std::int64_t> ParseScaled(std::string_view text, int decimals) {
    std::size_t i = 0, n = text.size();
    while (i < n && text[i] == ' ') ++i;
    while (n > i && text[n - 1] == ' ') --n;
    bool neg = false;
    if (i < n && (text[i] == '-' || text[i] == '+')) neg = text[i++] == '-';
    __int128 v = 0;
    int fracDigits = 0, digits = 0;
    bool point = false, roundUp = false, past = false;
    for (; i < n; ++i) {
        char c = text[i];
        if (c == '.' && !point) {
            point = true;
            continue;
        }
        if (c < '0' || c > '9') return std::nullopt;
        ++digits;
        if (point && fracDigits >= decimals) {
            if (!past) roundUp = c >= '5';
            past = true;
            continue;
        }
        v = v * 10 + (c - '0');
        if (v > static_cast<__int128>(std::numeric_limits<std::int64_t>::max()) * 10) return std::nullopt;
        if (point) ++fracDigits;
    }
    if (digits == 0) return std::nullopt;
    for (; fracDigits < decimals; ++fracDigits) v *= 10;
    if (roundUp) ++v;
    if (neg) v = -v;
    if (v > std::numeric_limits<std::int64_t>::max() || v < std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    return static_cast<std::int64_t>(v);
}

// An integer at `decimals` as text without trailing zeros: "12.3", "-0.05", "7".
std::string ScaledToText(std::int64_t raw, int decimals) {
    bool neg = raw < 0;
    unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(raw) : static_cast<unsigned long long>(raw);
    std::string digits = std::to_string(u);
    if (decimals > 0) {
        if (static_cast<int>(digits.size()) <= decimals)
            digits.insert(0, static_cast<std::size_t>(decimals - static_cast<int>(digits.size()) + 1), '0');
        digits.insert(digits.size() - static_cast<std::size_t>(decimals), ".");
        while (digits.back() == '0') digits.pop_back();
        if (digits.back() == '.') digits.pop_back();
    }
    return neg && digits != "0" ? "-" + digits : digits;
}

namespace {

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

bool SameAscii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && UpperAscii(a) == UpperAscii(b);
}


EIBError ClientError(const std::string& message) { return EIBError(message); }

// TDateTime (days since 30.12.1899) <-> ISC date (days since 17.11.1858) and
// time (ten-thousandths of a second).
constexpr std::int32_t kIscDateOffset = 15018;

void EncodeMoment(TDateTime dt, std::int32_t& date, std::uint32_t& time) {
    double days = std::trunc(dt.Value);
    double frac = std::fabs(dt.Value - days);
    auto t = static_cast<std::int64_t>(std::llround(frac * 864000000.0));
    if (t >= 864000000) {
        t -= 864000000;
        days += dt.Value < 0 ? -1 : 1;
    }
    date = static_cast<std::int32_t>(days) + kIscDateOffset;
    time = static_cast<std::uint32_t>(t);
}

TDateTime DecodeMoment(std::int32_t date, std::uint32_t time) {
    double days = date - kIscDateOffset;
    double frac = time / 864000000.0;
    return TDateTime(days < 0 ? days - frac : days + frac);
}

} // namespace

// --- Status vectors -----------------------------------------------------------

EIBError StatusError(const ISC_STATUS* status, TIBDatabase* database) {
    std::vector<std::int64_t> codes;
    for (const ISC_STATUS* p = status; *p != isc_arg_end;) {
        ISC_STATUS kind = *p++;
        if (kind == isc_arg_gds) {
            if (*p != 0) codes.push_back(*p);
            ++p;
        } else if (kind == isc_arg_cstring) {
            p += 2;
        } else if (kind == isc_arg_warning) {
            break; // warnings follow the error
        } else {
            ++p;
        }
    }
    int sqlCode = static_cast<int>(isc_sqlcode(status));
    std::string message;
    char buffer[1024];
    const ISC_STATUS* pv = status;
    while (fb_interpret(buffer, sizeof buffer, &pv) > 0) {
        if (!message.empty()) message += "\r\n";
        message += buffer;
    }
    if (message.empty()) message = "database error";
    const int noAnswer = database ? database->NoAnswerCut() : 0;
    if (noAnswer > 0) {
        // Whatever the cut call says, the attachment is gone.
        message = "the database server did not answer within " + std::to_string(noAnswer) + " seconds (" +
                  message + ")";
        if (std::find(codes.begin(), codes.end(), isc_network_error) == codes.end()) codes.push_back(isc_network_error);
    }
    EIBError e(message, std::move(codes), sqlCode);
    e.SetNoAnswerSeconds(noAnswer);
    if (IsConnectionLost(e)) {
        if (database) database->SetLost(e);
        NotifyConnectionLost(database);
    }
    return e;
}

// --- Lost connections ------------------------------------------------------------

bool IsConnectionLost(const EIBError& e) {
    return e.HasAnyCode({isc_att_shutdown, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
                         isc_network_error, isc_conn_lost, isc_shutdown, isc_bad_db_handle});
}

bool IsRefusedForGood(const EIBError& e) {
    // The primary code names the refusal; the codes after it only detail it.
    static constexpr std::int64_t kValueRefusals[] = {
        // a value that does not convert or does not fit its column
        isc_arith_except, isc_convert_error, isc_string_truncation, isc_numeric_out_of_range,
        isc_exception_integer_overflow, isc_exception_float_overflow, isc_exception_integer_divide_by_zero,
        isc_date_range_exceeded, isc_transliteration_failed, isc_malformed_string,
        // a constraint the row breaks
        isc_not_valid, isc_not_valid_for, isc_check_constraint, isc_no_dup, isc_unique_key_violation,
        isc_foreign_key,
        // a trigger's own exception
        isc_except, isc_except2,
    };
    return !IsConnectionLost(e) && std::find(std::begin(kValueRefusals), std::end(kValueRefusals),
                                             e.IBErrorCode()) != std::end(kValueRefusals);
}

bool FailsForGood(const std::exception& e) {
    if (const auto* db = dynamic_cast<const EIBError*>(&e)) return !db->IsServerError() || IsRefusedForGood(*db);
    return dynamic_cast<const std::bad_alloc*>(&e) == nullptr;
}

namespace {

struct TWatcher {
    const void* owner;
    std::function<void()> handler;
    const TIBDatabase* database; // nullptr: every database
};
std::mutex watchersMutex;
std::vector<TWatcher> watchers;
thread_local bool probing = false; // Alive's own failure tells no one

} // namespace

void AddConnectionLostWatcher(const void* owner, std::function<void()> handler, const TIBDatabase* database) {
    std::lock_guard lock(watchersMutex);
    watchers.push_back({owner, std::move(handler), database});
}

void RemoveConnectionLostWatcher(const void* owner) {
    std::lock_guard lock(watchersMutex);
    std::erase_if(watchers, [owner](const TWatcher& w) { return w.owner == owner; });
}

void NotifyConnectionLost(const TIBDatabase* database) {
    if (probing) return;
    std::vector<std::function<void()>> handlers;
    {
        std::lock_guard lock(watchersMutex);
        for (const TWatcher& w : watchers)
            if (!w.database || w.database == database) handlers.push_back(w.handler);
    }
    for (const auto& h : handlers) h();
}

bool TIBDatabase::Alive() {
    if (!Connected() || Lost()) return false;
    probing = true;
    bool alive = true;
    try {
        DBSQLDialect();
    } catch (const std::exception&) {
        alive = false;
    }
    probing = false;
    return alive;
}

// --- Waiting for the server -----------------------------------------------------

// How long a served call's two threads spin for each other before sleeping.
constexpr std::chrono::microseconds kSpin{50};

// The thread on which a served database's calls wait for the server: one
// call at a time, in the order they came.
class TServerCaller {
public:
    struct TCall {
        TCall(void (*run)(void*), void* context) : Run(run), Context(context) {}
        void (*Run)(void*);
        void* Context;
        // Under the caller's lock.
        bool Started = false;
        std::atomic<bool> Done{false}; // also read without the lock, while spinning
        std::chrono::steady_clock::time_point Start;
    };

    TServerCaller() : thread_([this] { Serve(); }) {}
    ~TServerCaller() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    TServerCaller(const TServerCaller&) = delete;
    TServerCaller& operator=(const TServerCaller&) = delete;

    void Post(TCall& call) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(&call);
            posted_.fetch_add(1, std::memory_order_release);
        }
        wake_.notify_all();
    }
    // True when the call is done, waiting up to `time` for it.
    bool WaitFor(TCall& call, std::chrono::milliseconds time) {
        if (SpinUntil([&] { return call.Done.load(std::memory_order_acquire); })) return true;
        std::unique_lock lock(mutex_);
        return done_.wait_for(lock, time, [&] { return call.Done.load(); });
    }
    // When the call began; nullopt while it waits behind another.
    std::optional<std::chrono::steady_clock::time_point> Started(const TCall& call) {
        std::lock_guard lock(mutex_);
        return call.Started ? std::optional(call.Start) : std::nullopt;
    }

private:
    // Calls come in runs (the rows of a list, one after the other): a short
    // spin on either side saves the sleep and the wake-up of each.
    template <typename P> static bool SpinUntil(P ready) {
        const auto until = std::chrono::steady_clock::now() + kSpin;
        do {
            for (int i = 0; i < 64; ++i)
                if (ready()) return true;
        } while (std::chrono::steady_clock::now() < until);
        return ready();
    }

    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty() && !stop_) {
                lock.unlock();
                SpinUntil([this] { return posted_.load(std::memory_order_acquire) > 0; });
                lock.lock();
            }
            wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            if (queue_.empty()) return;
            TCall* call = queue_.front();
            queue_.pop_front();
            posted_.fetch_sub(1, std::memory_order_relaxed);
            call->Started = true;
            call->Start = std::chrono::steady_clock::now();
            lock.unlock();
            call->Run(call->Context);
            lock.lock();
            call->Done.store(true, std::memory_order_release);
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<TCall*> queue_;
    std::atomic<int> posted_{0}; // the queue's length, read while spinning
    bool stop_ = false;
    std::thread thread_; // last: it starts serving at once
};

namespace {

// Most calls are answered before this: the event loop serves only the slow ones.
constexpr std::chrono::milliseconds kServeEventsAfter{30};
constexpr std::chrono::milliseconds kWatchInterval{100};
// How long a wait sleeps between two looks at the windows.
constexpr std::chrono::milliseconds kPaintInterval{10};

int g_waits = 0; // waits under way on the main thread (ServeWhileWaiting)

// Whole seconds, rounded, from then to now.
int SecondsSince(std::chrono::steady_clock::time_point then) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - then);
    return static_cast<int>((ms.count() + 500) / 1000);
}

// While a call waits, only the windows are drawn. The program's own work
// is held for the program's event loop: a timer is not run by the wait's
// loop (X11ExcludeTimers; one that fires all the same is dropped and fires
// again, being still registered), a socket notifier is switched off until
// the wait ends, a deferred delete is asked again then. Calls posted with
// CallLater are timers. The user's input is dropped, not kept for later:
// what was clicked on a window that did not seem to answer must not run
// once the server answers. A window the window manager closes stays open.
class THoldProgramWork : public QObject {
public:
    THoldProgramWork() { QCoreApplication::instance()->installEventFilter(this); }
    ~THoldProgramWork() override {
        QCoreApplication::instance()->removeEventFilter(this);
        for (const QPointer<QSocketNotifier>& n : notifiers_)
            if (n) n->setEnabled(true);
        for (const QPointer<QObject>& o : deletes_)
            if (o) o->deleteLater();
    }
    THoldProgramWork(const THoldProgramWork&) = delete;
    THoldProgramWork& operator=(const THoldProgramWork&) = delete;

protected:
    bool eventFilter(QObject* receiver, QEvent* e) override {
        switch (e->type()) {
        case QEvent::Timer:
            return true;
        case QEvent::SockAct:
        case QEvent::SockClose:
            if (auto* n = qobject_cast<QSocketNotifier*>(receiver); n && n->isEnabled()) {
                n->setEnabled(false);
                notifiers_.emplace_back(n);
            }
            return true;
        case QEvent::DeferredDelete:
            deletes_.emplace_back(receiver);
            return true;
        default:
            break;
        }
        if (!e->spontaneous()) return false;
        switch (e->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::InputMethod:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::Close: return true;
        default: return false;
        }
    }

private:
    std::vector<QPointer<QSocketNotifier>> notifiers_;
    std::vector<QPointer<QObject>> deletes_;
};

} // namespace

bool InsideWait() {
    return g_waits > 0;
}

std::shared_ptr<TAnswerProbe> AskServer(const std::string& databaseName, const TIBParams& params, int timeout) {
    auto probe = std::make_shared<TAnswerProbe>();
    std::thread([probe, databaseName, params, timeout] {
        probing = true; // the probe's own failure is nobody's lost connection
        TIBDatabase db;
        db.DatabaseName = databaseName;
        db.Params = params;
        db.ConnectTimeout = timeout;
        try {
            db.Open();
            db.Close();
            probe->Result = TAnswerProbe::Answered;
        } catch (const EIBError& e) {
            // Any word of the server's (a refused login, a shut-down
            // database) is an answer.
            const bool silent = !e.IsServerError() || IsConnectionLost(e) ||
                                e.HasAnyCode({isc_code_connect_reject, isc_code_network_error});
            probe->Result = silent ? TAnswerProbe::Silent : TAnswerProbe::Answered;
        }
    }).detach();
    return probe;
}

void ServeWhileWaiting(const std::function<bool(std::chrono::milliseconds)>& waitDone,
                       const std::function<void()>& watch) {
    ++g_waits;
    {
        THoldProgramWork hold;
        TRefuseMessageBoxes noBoxes;
        auto nextWatch = std::chrono::steady_clock::now() + kWatchInterval;
        for (;;) {
            QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers |
                                            QEventLoop::ExcludeSocketNotifiers);
            if (waitDone(kPaintInterval)) break;
            if (watch && std::chrono::steady_clock::now() >= nextWatch) {
                watch();
                nextWatch = std::chrono::steady_clock::now() + kWatchInterval;
            }
        }
    }
    --g_waits;
}

void CallLater(QObject* context, std::function<void()> call) {
    if (QThread::currentThread() != context->thread()) {
        QMetaObject::invokeMethod(
            context,
            [context, call = std::move(call)]() mutable { CallLater(context, std::move(call)); },
            Qt::QueuedConnection);
        return;
    }
    auto* timer = new QTimer(context);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, call = std::move(call)] {
        timer->deleteLater();
        call();
    });
    timer->start(0);
}

void TIBDatabase::AwaitServed(void (*run)(void*), void* context) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread()) {
        run(context);
        return;
    }
    // Nothing of the program runs inside a wait: a call that comes meanwhile
    // is a fault of the program (a second fetch on a cursor being read).
    if (waiting_ > 0)
        throw std::logic_error("a call on the database " + DatabaseName +
                               " while another of its calls waits");
    if (!caller_) caller_ = std::make_unique<TServerCaller>();
    TServerCaller::TCall call(run, context);
    caller_->Post(call);
    if (caller_->WaitFor(call, kServeEventsAfter)) return;

    ++waiting_;
    // The time the call has had since it began or since the server last
    // said that it answers; the probe out now.
    std::optional<std::chrono::steady_clock::time_point> since, began;
    std::shared_ptr<TAnswerProbe> probe;
    auto watch = [&] {
        if (AnswerTimeout <= 0 || handle_ == 0 || noAnswerCut_ > 0) return;
        const auto now = std::chrono::steady_clock::now();
        if (!since) since = began = caller_->Started(call);
        if (!since) return; // behind another call
        if (!probe) {
            if (now - *since >= std::chrono::seconds(AnswerTimeout))
                probe = AskServer(DatabaseName, Params, ConnectTimeout > 0 ? ConnectTimeout : AnswerTimeout);
            return;
        }
        switch (probe->Result.load()) {
        case TAnswerProbe::Asking:
            return;
        case TAnswerProbe::Answered:
            since = now;
            probe.reset();
            return;
        case TAnswerProbe::Silent: {
            // The call and every later one on the attachment fail at once,
            // saying how long the owner waited (the probe's connect included).
            noAnswerCut_ = std::max(AnswerTimeout, SecondsSince(*began));
            ISC_STATUS_ARRAY status;
            fb_cancel_operation(status, &handle_, fb_cancel_abort);
            return;
        }
        }
    };
    // What runs meanwhile tells its own lost connections, whoever waits.
    const bool outerProbing = probing;
    probing = false;
    ServeWhileWaiting([&](std::chrono::milliseconds time) { return caller_->WaitFor(call, time); },
                      watch);
    probing = outerProbing;
    --waiting_;
}

std::int64_t ReadVaxInteger(const std::uint8_t* p, int length) {
    std::uint64_t v = 0;
    for (int i = 0; i < length; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    if (length < 8 && length > 0 && (p[length - 1] & 0x80)) v |= ~0ULL << (8 * length);
    return static_cast<std::int64_t>(v);
}

void AppendVaxInteger(std::vector<std::uint8_t>& out, std::uint32_t value, int length) {
    for (int i = 0; i < length; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

bool EIBError::HasCode(std::int64_t code) const {
    return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool EIBError::HasAnyCode(std::initializer_list<std::int64_t> codes) const {
    return std::any_of(codes.begin(), codes.end(), [this](std::int64_t c) { return HasCode(c); });
}

// --- Parameters -----------------------------------------------------------------

std::string TIBParams::Value(std::string_view name) const {
    for (const auto& [n, v] : items_)
        if (SameAscii(n, name)) return v;
    return {};
}

bool TIBParams::Has(std::string_view name) const {
    return std::any_of(items_.begin(), items_.end(), [&](const auto& i) { return SameAscii(i.first, name); });
}

void TIBParams::SetValue(std::string_view name, std::string value) {
    for (auto& [n, v] : items_)
        if (SameAscii(n, name)) {
            v = std::move(value);
            return;
        }
    items_.emplace_back(std::string(name), std::move(value));
}

void TIBParams::Remove(std::string_view name) {
    std::erase_if(items_, [&](const auto& i) { return SameAscii(i.first, name); });
}

// --- Database -------------------------------------------------------------------

TIBDatabase::TIBDatabase() = default;

TIBDatabase::~TIBDatabase() {
    Close();
    for (TIBTransaction* t : std::vector<TIBTransaction*>(transactions_)) t->DatabaseGone();
    for (TIBEvents* e : std::vector<TIBEvents*>(events_)) e->DatabaseGone();
}

namespace {

void AppendDpbText(std::vector<std::uint8_t>& dpb, std::uint8_t tag, const std::string& value) {
    if (value.size() > 255) throw ClientError("connection parameter too long");
    dpb.push_back(tag);
    dpb.push_back(static_cast<std::uint8_t>(value.size()));
    dpb.insert(dpb.end(), value.begin(), value.end());
}

void AppendDpbNumber(std::vector<std::uint8_t>& dpb, std::uint8_t tag, const std::string& value) {
    std::int64_t n = 0;
    if (!TryStrToInt64(value, n) || n < 0 || n > 0xFFFFFFFFLL) throw ClientError("invalid connection parameter " + value);
    dpb.push_back(tag);
    dpb.push_back(4);
    AppendVaxInteger(dpb, static_cast<std::uint32_t>(n), 4);
}

} // namespace

std::vector<std::uint8_t> TIBDatabase::BuildDpb(bool creating) const {
    std::vector<std::uint8_t> dpb{isc_dpb_version1};
    bool charset = false;
    for (const auto& [name, value] : Params.Items()) {
        std::string n = UpperAscii(name);
        if (n == "USER_NAME") AppendDpbText(dpb, isc_dpb_user_name, value);
        else if (n == "PASSWORD") AppendDpbText(dpb, isc_dpb_password, value);
        else if (n == "SQL_ROLE_NAME") AppendDpbText(dpb, isc_dpb_sql_role_name, value);
        else if (n == "LC_CTYPE") {
            AppendDpbText(dpb, isc_dpb_lc_ctype, value);
            charset = true;
        } else if (n == "FORCE_WRITE") AppendDpbNumber(dpb, isc_dpb_force_write, value);
        else if (n == "NUM_BUFFERS") AppendDpbNumber(dpb, isc_dpb_num_buffers, value);
        else if (n == "PAGE_SIZE") {
            if (creating) AppendDpbNumber(dpb, isc_dpb_page_size, value);
        } else throw ClientError("unknown connection parameter " + name);
    }
    if (!charset) AppendDpbText(dpb, isc_dpb_lc_ctype, "WIN1251");
    if (ConnectTimeout > 0) AppendDpbNumber(dpb, isc_dpb_connect_timeout, std::to_string(ConnectTimeout));
    AppendDpbNumber(dpb, isc_dpb_sql_dialect, std::to_string(SQLDialect));
    if (creating) AppendDpbText(dpb, isc_dpb_set_db_charset, "WIN1251");
    return dpb;
}

namespace {

// The client library takes SIGINT and SIGTERM for itself at its first
// attachment and then cuts every connection when one comes, before the
// program can end its work in the database. The program's own handlers (or
// the default ones) are put back after each attach.
class TKeepStopSignals {
public:
    TKeepStopSignals() {
        for (std::size_t k = 0; k < 3; ++k)
            sigaction(kSignals[k], nullptr, &saved_[k]);
    }
    ~TKeepStopSignals() {
        for (std::size_t k = 0; k < 3; ++k)
            sigaction(kSignals[k], &saved_[k], nullptr);
    }
    TKeepStopSignals(const TKeepStopSignals&) = delete;
    TKeepStopSignals& operator=(const TKeepStopSignals&) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction saved_[3] {};
};

} // namespace

void TIBDatabase::Open() {
    if (Connected()) return;
    if (connecting_) throw ClientError("the database is being connected");
    std::vector<std::uint8_t> dpb = BuildDpb(false);
    ISC_STATUS_ARRAY status;
    isc_db_handle h = 0;
    connecting_ = true;
    // The client library's socket is its own: it is known as the one the
    // attach opened.
    const std::set<ino_t> sockets = DeadServerProbe.Off() ? std::set<ino_t>() : TcpSockets();
    Await([&] {
        TKeepStopSignals keep;
        isc_attach_database(status, 0, DatabaseName.c_str(), &h, static_cast<short>(dpb.size()),
                            reinterpret_cast<const ISC_SCHAR*>(dpb.data()));
    });
    connecting_ = false;
    CheckStatus(status, this);
    // Another thread's socket opened meanwhile gets the probes too: the
    // kernel's probes do a live peer no harm.
    if (!ProbeNewTcpSockets(sockets, DeadServerProbe)) {
        const int err = errno;
        ISC_STATUS_ARRAY detach;
        isc_detach_database(detach, &h);
        throw ClientError(std::string("the database connection cannot be probed: ") + std::strerror(err));
    }
    handle_ = h;
    lost_.reset();
    noAnswerCut_ = 0;
    for (const auto& entry : std::vector(afterConnect_)) entry.second();
}

void TIBDatabase::AddAfterConnect(const void* owner, std::function<void()> handler) {
    RemoveAfterConnect(owner);
    afterConnect_.emplace_back(owner, std::move(handler));
}

void TIBDatabase::RemoveAfterConnect(const void* owner) {
    std::erase_if(afterConnect_, [owner](const auto& e) { return e.first == owner; });
}

void TIBDatabase::CreateDatabase() {
    if (Connected()) throw ClientError("the database is connected");
    std::vector<std::uint8_t> dpb = BuildDpb(true);
    ISC_STATUS_ARRAY status;
    isc_db_handle h = 0;
    TKeepStopSignals keep;
    AwaitServer(this, [&] { isc_create_database(status, 0, DatabaseName.c_str(), &h, static_cast<short>(dpb.size()),
                            reinterpret_cast<const ISC_SCHAR*>(dpb.data()), 0); });
    CheckStatus(status, this);
    handle_ = h;
    lost_.reset();
}

void TIBDatabase::ReleaseClients() {
    for (TIBEvents* e : std::vector<TIBEvents*>(events_)) e->DatabaseClosing();
    for (TIBTransaction* t : std::vector<TIBTransaction*>(transactions_)) t->DatabaseClosing();
}

void TIBDatabase::DropDatabase() {
    if (!Connected()) throw ClientError("the database is not connected");
    ReleaseClients();
    ISC_STATUS_ARRAY status;
    isc_db_handle h = handle_;
    AwaitServer(this, [&] { isc_drop_database(status, &h); });
    CheckStatus(status, this);
    handle_ = 0;
}

void TIBDatabase::Close() {
    if (!Connected()) return;
    ReleaseClients();
    ISC_STATUS_ARRAY status;
    isc_db_handle h = handle_;
    AwaitServer(this, [&] { isc_detach_database(status, &h); });
    handle_ = 0; // a lost connection is closed either way
    lost_.reset();
    noAnswerCut_ = 0;
}

void TIBDatabase::SetLost(const EIBError& e) {
    if (Connected() && !lost_) lost_ = std::make_shared<const EIBError>(e);
}

void TIBDatabase::CheckNotLost() const {
    if (lost_) throw EIBError(*lost_);
}

std::vector<std::uint8_t> InfoItemValue(const std::vector<std::uint8_t>& answer, std::uint8_t item) {
    if (answer.size() < 3 || answer[0] != item) throw ClientError("database information item not answered");
    // The length is the server's word: a value that would run past the
    // answer is refused, not copied.
    const auto length = static_cast<std::size_t>(static_cast<std::uint16_t>(ReadVaxInteger(&answer[1], 2)));
    if (length > answer.size() - 3) throw ClientError("database information answer longer than its buffer");
    return std::vector<std::uint8_t>(answer.begin() + 3, answer.begin() + 3 + static_cast<long>(length));
}

std::vector<std::uint8_t> TIBDatabase::Info(std::uint8_t item) {
    if (!Connected()) throw ClientError("the database is not connected");
    CheckNotLost();
    ISC_STATUS_ARRAY status;
    char items[] = {static_cast<char>(item), isc_info_end};
    std::vector<std::uint8_t> answer(256);
    isc_db_handle h = handle_;
    AwaitServer(this, [&] { isc_database_info(status, &h, sizeof items, items, static_cast<short>(answer.size()),
                          reinterpret_cast<ISC_SCHAR*>(answer.data())); });
    CheckStatus(status, this);
    return InfoItemValue(answer, item);
}

std::int64_t TIBDatabase::InfoInteger(std::uint8_t item) {
    std::vector<std::uint8_t> v = Info(item);
    return ReadVaxInteger(v.data(), static_cast<int>(v.size()));
}

bool TIBDatabase::ForcedWrites() { return InfoInteger(isc_info_forced_writes) != 0; }
int TIBDatabase::SweepInterval() { return static_cast<int>(InfoInteger(isc_info_sweep_interval)); }
int TIBDatabase::DBSQLDialect() { return static_cast<int>(InfoInteger(isc_info_db_sql_dialect)); }

void TIBDatabase::ExecuteImmediate(TIBTransaction& transaction, const std::string& sql) {
    if (!Connected()) throw ClientError("the database is not connected");
    if (!transaction.InTransaction()) throw ClientError("the transaction is not active");
    CheckNotLost();
    ISC_STATUS_ARRAY status;
    AwaitServer(this, [&] { isc_dsql_execute_immediate(status, HandlePtr(), transaction.HandlePtr(), 0, sql.c_str(),
                                   static_cast<unsigned short>(SQLDialect), nullptr); });
    CheckStatus(status, this);
}

void TIBDatabase::AddTransaction(TIBTransaction* t) { transactions_.push_back(t); }
void TIBDatabase::RemoveTransaction(TIBTransaction* t) { std::erase(transactions_, t); }
void TIBDatabase::AddEvents(TIBEvents* e) { events_.push_back(e); }
void TIBDatabase::RemoveEvents(TIBEvents* e) { std::erase(events_, e); }

// --- Transaction ----------------------------------------------------------------

TIBTransaction::TIBTransaction(TIBDatabase& database, std::vector<std::string> params)
    : Params(std::move(params)), database_(&database) {
    database_->AddTransaction(this);
}

TIBTransaction::~TIBTransaction() {
    if (InTransaction()) {
        CloseCursors();
        if (!AttachmentLost()) {
            ISC_STATUS_ARRAY status;
            AwaitServer(database_, [&] { isc_rollback_transaction(status, &handle_); });
        }
        handle_ = 0;
    }
    for (TIBSQL* s : std::vector<TIBSQL*>(statements_)) s->TransactionGone();
    if (database_) database_->RemoveTransaction(this);
}

bool TIBTransaction::AttachmentLost() const { return database_ && database_->Lost(); }

TIBDatabase& TIBTransaction::Database() const {
    if (!database_) throw ClientError("the transaction has no database");
    return *database_;
}

namespace {
// A transaction parameter as its word in the table: upper case, no "isc_tpb_".
std::string TpbWord(const std::string& param) {
    std::string w = UpperAscii(param);
    if (w.starts_with("ISC_TPB_")) w.erase(0, 8);
    return w;
}
} // namespace

std::vector<std::uint8_t> TIBTransaction::BuildTpb() const {
    static const std::pair<const char*, std::uint8_t> words[] = {
        {"CONSISTENCY", isc_tpb_consistency},
        {"CONCURRENCY", isc_tpb_concurrency},
        {"SHARED", isc_tpb_shared},
        {"PROTECTED", isc_tpb_protected},
        {"EXCLUSIVE", isc_tpb_exclusive},
        {"WAIT", isc_tpb_wait},
        {"NOWAIT", isc_tpb_nowait},
        {"READ", isc_tpb_read},
        {"WRITE", isc_tpb_write},
        {"READ_COMMITTED", isc_tpb_read_committed},
        {"REC_VERSION", isc_tpb_rec_version},
        {"NO_REC_VERSION", isc_tpb_no_rec_version},
        {"NO_AUTO_UNDO", isc_tpb_no_auto_undo},
    };
    std::vector<std::uint8_t> tpb;
    if (Params.empty()) return tpb;
    tpb.push_back(isc_tpb_version3);
    for (const std::string& p : Params) {
        const std::string w = TpbWord(p);
        auto it = std::find_if(std::begin(words), std::end(words), [&](const auto& x) { return w == x.first; });
        if (it == std::end(words)) throw ClientError("unknown transaction parameter " + p);
        tpb.push_back(it->second);
    }
    return tpb;
}

void TIBTransaction::StartTransaction() {
    if (InTransaction()) throw ClientError("the transaction is already active");
    TIBDatabase& db = Database();
    if (!db.Connected()) throw ClientError("the database is not connected");
    db.CheckNotLost();
    std::vector<std::uint8_t> tpb = BuildTpb();
    ISC_STATUS_ARRAY status;
    isc_tr_handle h = 0;
    AwaitServer(&db, [&] { isc_start_transaction(status, &h, 1, db.HandlePtr(), static_cast<unsigned short>(tpb.size()),
                              tpb.empty() ? nullptr : tpb.data()); });
    CheckStatus(status, &db);
    handle_ = h;
}

void TIBTransaction::CheckActive(const char* what) const {
    if (!InTransaction()) throw ClientError(std::string(what) + ": the transaction is not active");
}

void TIBTransaction::CloseCursors() {
    for (TIBSQL* s : statements_)
        if (s->Open()) s->Close();
}

void TIBTransaction::Commit() {
    CheckActive("Commit");
    CloseCursors();
    if (database_) database_->CheckNotLost();
    ISC_STATUS_ARRAY status;
    AwaitServer(database_, [&] { isc_commit_transaction(status, &handle_); });
    CheckCommitStatus(status);
    handle_ = 0;
}

void TIBTransaction::CheckCommitStatus(const ISC_STATUS* status) const {
    if (status[0] != 1 || status[1] == 0) return;
    EIBError e = StatusError(status, database_);
    // Asked for and never answered: the server may have stored the work.
    if (IsConnectionLost(e)) e.SetOutcomeUnknown();
    throw e;
}

void TIBTransaction::Rollback() {
    CheckActive("Rollback");
    CloseCursors();
    if (AttachmentLost()) {
        handle_ = 0; // nothing of it is left on the server to roll back
        return;
    }
    ISC_STATUS_ARRAY status;
    AwaitServer(database_, [&] { isc_rollback_transaction(status, &handle_); });
    handle_ = 0; // a transaction of a lost connection is over either way
    CheckStatus(status, database_);
}

// A transaction the server retains keeps the oldest snapshot of the
// database where it first began, so no record version written since can be
// collected for as long as the program runs. A read committed transaction
// with no cursor open loses nothing by being ended and begun again: it sees
// every committed change either way.
bool TIBTransaction::BeginsAfreshOnRetaining() const {
    const bool readCommitted =
        std::ranges::any_of(Params, [](const std::string& p) { return TpbWord(p) == "READ_COMMITTED"; });
    return readCommitted && std::ranges::none_of(statements_, [](const TIBSQL* s) { return s->Open(); });
}

void TIBTransaction::EndRetaining(bool commit) {
    CheckActive(commit ? "CommitRetaining" : "RollbackRetaining");
    if (database_) database_->CheckNotLost();
    if (BeginsAfreshOnRetaining()) {
        commit ? Commit() : Rollback();
        StartTransaction();
        return;
    }
    ISC_STATUS_ARRAY status;
    AwaitServer(database_, [&] { commit ? isc_commit_retaining(status, &handle_) : isc_rollback_retaining(status, &handle_); });
    if (commit)
        CheckCommitStatus(status);
    else
        CheckStatus(status, database_);
}

void TIBTransaction::CommitRetaining() { EndRetaining(true); }
void TIBTransaction::RollbackRetaining() { EndRetaining(false); }

void TIBTransaction::AddStatement(TIBSQL* s) { statements_.push_back(s); }
void TIBTransaction::RemoveStatement(TIBSQL* s) { std::erase(statements_, s); }

void TIBTransaction::DatabaseClosing() {
    if (InTransaction()) {
        CloseCursors();
        if (!AttachmentLost()) {
            ISC_STATUS_ARRAY status;
            AwaitServer(database_, [&] { isc_rollback_transaction(status, &handle_); });
        }
        handle_ = 0;
    }
    for (TIBSQL* s : statements_) s->ReleaseHandle();
}

void TIBTransaction::DatabaseGone() { database_ = nullptr; }

// --- Values ---------------------------------------------------------------------

std::optional<std::int64_t> TIBValue::ScaledTo(int scale) const {
    int decimals = -scale;
    switch (kind_) {
    case Kind::Null: return 0;
    case Kind::Int: return RescaleDecimals(int_, -valueScale_, decimals);
    case Kind::Bool: return RescaleDecimals(int_, 0, decimals);
    case Kind::Float: {
        double v = std::round(float_ * static_cast<double>(kPow10[std::clamp(decimals, 0, 18)]));
        if (!(std::fabs(v) < 9.2e18)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    case Kind::Text: return ParseScaled(text_, decimals);
    case Kind::Blob: return ParseScaled(ReadBlob(), decimals);
    case Kind::Moment: return std::nullopt;
    }
    return std::nullopt;
}

std::int64_t TIBValue::AsInt64() const {
    std::optional<std::int64_t> v = ScaledTo(0);
    if (!v) throw ClientError("value of " + name_ + " is not an integer");
    return *v;
}

std::int64_t TIBValue::AsScaled(int scale) const {
    std::optional<std::int64_t> v = ScaledTo(scale);
    if (!v) throw ClientError("value of " + name_ + " is not a number");
    return *v;
}

int TIBValue::AsInteger() const {
    std::int64_t v = AsInt64();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw ClientError("value of " + name_ + " out of the integer range");
    return static_cast<int>(v);
}

double TIBValue::AsDouble() const {
    switch (kind_) {
    case Kind::Null: return 0;
    case Kind::Int: return static_cast<double>(int_) / static_cast<double>(kPow10[std::clamp(valueScale_, -18, 0) * -1]);
    case Kind::Bool: return static_cast<double>(int_);
    case Kind::Float: return float_;
    case Kind::Moment: return AsDateTime().Value;
    case Kind::Text:
    case Kind::Blob: {
        double d = 0;
        if (!TryStrToFloat(AsString(), d)) throw ClientError("value of " + name_ + " is not a number");
        return d;
    }
    }
    return 0;
}

Currency TIBValue::AsCurrency() const {
    if (kind_ == Kind::Float) return Currency::FromDouble(float_);
    std::optional<std::int64_t> v = ScaledTo(-4);
    if (!v) throw ClientError("value of " + name_ + " is not an amount");
    return Currency::FromRaw(*v);
}

std::string TIBValue::AsString() const {
    switch (kind_) {
    case Kind::Null: return {};
    case Kind::Int: return ScaledToText(int_, -valueScale_);
    case Kind::Bool: return int_ ? "True" : "False";
    case Kind::Float: return FloatToStr(float_);
    case Kind::Text: return text_;
    case Kind::Blob: return ReadBlob();
    case Kind::Moment:
        if (momentType_ == TIBFieldType::Date) return DateToStr(AsDateTime());
        if (momentType_ == TIBFieldType::Time) return TimeToStr(AsDateTime());
        return DateTimeToStr(AsDateTime());
    }
    return {};
}

TDateTime TIBValue::AsDateTime() const {
    switch (kind_) {
    case Kind::Null: return TDateTime(0);
    case Kind::Moment: return DecodeMoment(date_, time_);
    case Kind::Float: return TDateTime(float_);
    default: throw ClientError("value of " + name_ + " is not a date");
    }
}

bool TIBValue::AsBoolean() const {
    if (kind_ == Kind::Bool) return int_ != 0;
    return AsInt64() != 0;
}

void TIBValue::Clear() {
    kind_ = Kind::Null;
    text_.clear();
}

void TIBValue::SetInt64(std::int64_t v) {
    kind_ = Kind::Int;
    int_ = v;
    valueScale_ = 0;
}

void TIBValue::SetDouble(double v) {
    kind_ = Kind::Float;
    float_ = v;
}

void TIBValue::SetCurrency(Currency v) {
    kind_ = Kind::Int;
    int_ = v.Raw();
    valueScale_ = -4;
}

void TIBValue::SetString(std::string v) {
    kind_ = Kind::Text;
    text_ = std::move(v);
}

void TIBValue::SetDateTime(TDateTime v) {
    kind_ = Kind::Moment;
    momentType_ = TIBFieldType::Timestamp;
    EncodeMoment(v, date_, time_);
}

void TIBValue::SetBoolean(bool v) {
    kind_ = Kind::Bool;
    int_ = v ? 1 : 0;
}

std::string TIBValue::ReadBlob() const {
    if (!blobRead_) {
        if (!owner_) throw ClientError("blob of " + name_ + " cannot be read");
        const_cast<TIBValue*>(this)->text_ = owner_->ReadBlob(int_);
        blobRead_ = true;
    }
    return text_;
}

// --- Statement ------------------------------------------------------------------

std::string ReplaceNamedParams(std::string_view sql, std::vector<std::string>& names) {
    names.clear();
    std::string out;
    out.reserve(sql.size());
    auto isNameChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    };
    std::size_t i = 0, n = sql.size();
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j + 1, n);
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            std::size_t j = sql.find('\n', i);
            j = j == std::string_view::npos ? n : j;
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t j = sql.find("*/", i + 2);
            j = j == std::string_view::npos ? n : j + 2;
            out.append(sql.substr(i, j - i));
            i = j;
        } else if (c == ':' && i + 1 < n && isNameChar(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            names.push_back(UpperAscii(sql.substr(i + 1, j - i - 1)));
            out += '?';
            i = j;
        } else if (c == '?') {
            names.push_back({}); // a positional parameter has no name
            out += c;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

namespace {

XSQLDA* Da(std::vector<std::uint8_t>& storage) { return reinterpret_cast<XSQLDA*>(storage.data()); }

void AllocDa(std::vector<std::uint8_t>& storage, int count) {
    int n = std::max(count, 1);
    storage.assign(XSQLDA_LENGTH(n), 0);
    XSQLDA* da = Da(storage);
    da->version = SQLDA_VERSION1;
    da->sqln = static_cast<ISC_SHORT>(n);
}

TIBFieldType FieldTypeOf(const XSQLVAR& v) {
    switch (v.sqltype & ~1) {
    case SQL_SHORT: return TIBFieldType::SmallInt;
    case SQL_LONG: return TIBFieldType::Integer;
    case SQL_INT64: return TIBFieldType::BigInt;
    case SQL_FLOAT: return TIBFieldType::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT: return TIBFieldType::Double;
    case SQL_TEXT: return TIBFieldType::Char;
    case SQL_VARYING: return TIBFieldType::VarChar;
    case SQL_TIMESTAMP: return TIBFieldType::Timestamp;
    case SQL_TYPE_DATE: return TIBFieldType::Date;
    case SQL_TYPE_TIME: return TIBFieldType::Time;
    case SQL_BLOB: return TIBFieldType::Blob;
    case SQL_BOOLEAN: return TIBFieldType::Boolean;
    case SQL_NULL: return TIBFieldType::Null;
    default: return TIBFieldType::Unknown;
    }
}

// Room for one value of the variable's type.
std::size_t BufferSize(const XSQLVAR& v) {
    return (v.sqltype & ~1) == SQL_VARYING ? static_cast<std::size_t>(v.sqllen) + 2
                                            : static_cast<std::size_t>(std::max<ISC_SHORT>(v.sqllen, 8));
}

} // namespace

TIBSQL::TIBSQL(TIBTransaction& transaction) : transaction_(&transaction) { transaction_->AddStatement(this); }

TIBSQL::~TIBSQL() {
    ReleaseHandle();
    if (transaction_) transaction_->RemoveStatement(this);
}

TIBTransaction& TIBSQL::Transaction() const {
    if (!transaction_) throw ClientError("the statement has no transaction");
    return *transaction_;
}

void TIBSQL::SetTransaction(TIBTransaction& transaction) {
    if (&transaction == transaction_) return;
    Close();
    bool otherDb = !transaction_ || !transaction_->HasDatabase() || !transaction.HasDatabase() ||
                   &transaction_->Database() != &transaction.Database();
    if (otherDb) ReleaseHandle();
    if (transaction_) transaction_->RemoveStatement(this);
    transaction_ = &transaction;
    transaction_->AddStatement(this);
}

void TIBSQL::SetSQL(std::string_view text) {
    if (text == sql_) {
        if (open_) Close();
        return;
    }
    Unprepare();
    sql_ = std::string(text);
}

void TIBSQL::SetParamCheck(bool on) {
    if (on == paramCheck_) return;
    Unprepare();
    paramCheck_ = on;
}

TIBDatabase* TIBSQL::Db() const {
    return transaction_ && transaction_->HasDatabase() ? &transaction_->Database() : nullptr;
}

void TIBSQL::FreeCursor() {
    if (!open_) return;
    open_ = false;
    eof_ = true;
    TIBDatabase* db = Db();
    if (db && db->Lost()) return;
    ISC_STATUS_ARRAY status;
    isc_stmt_handle h = handle_;
    AwaitServer(db, [&] { isc_dsql_free_statement(status, &h, DSQL_close); });
    // Closing never raises, but a connection found gone here is gone for
    // the statement's next run too: it must not meet a cursor that the
    // client still holds open.
    if (status[0] == 1 && status[1] != 0) StatusError(status, db);
}

void TIBSQL::Close() { FreeCursor(); }

void TIBSQL::Unprepare() {
    FreeCursor();
    if (!rowsAffected_) rowsAffected_ = 0; // the statement whose count it was is gone
    prepared_ = false;
    params_.clear();
    fields_.clear();
    paramOrder_.clear();
}

void TIBSQL::ReleaseHandle() {
    Unprepare();
    if (handle_ != 0) {
        TIBDatabase* db = Db();
        if (!db || !db->Lost()) {
            ISC_STATUS_ARRAY status;
            isc_stmt_handle h = handle_;
            AwaitServer(db, [&] { isc_dsql_free_statement(status, &h, DSQL_drop); });
        }
        handle_ = 0;
    }
}

void TIBSQL::TransactionGone() {
    ReleaseHandle();
    transaction_ = nullptr;
}

void TIBSQL::Prepare() {
    if (Prepared()) return;
    TIBTransaction& tr = Transaction();
    TIBDatabase& db = tr.Database();
    if (!db.Connected()) throw ClientError("the database is not connected");
    if (!tr.InTransaction()) throw ClientError("Prepare: the transaction is not active");
    if (sql_.empty()) throw ClientError("the statement has no text");
    db.CheckNotLost();
    Unprepare();
    ISC_STATUS_ARRAY status;
    if (handle_ == 0) {
        isc_stmt_handle h = 0;
        AwaitServer(&db, [&] { isc_dsql_allocate_statement(status, db.HandlePtr(), &h); });
        CheckStatus(status, &db);
        handle_ = h;
    }
    if (paramCheck_) {
        preparedText_ = ReplaceNamedParams(sql_, paramOrder_);
    } else {
        preparedText_ = sql_;
        paramOrder_.clear();
    }

    AllocDa(outDa_, 1);
    isc_stmt_handle h = handle_;
    AwaitServer(&db, [&] { isc_dsql_prepare(status, tr.HandlePtr(), &h, 0, preparedText_.c_str(), static_cast<unsigned short>(db.SQLDialect),
                         Da(outDa_)); });
    CheckStatus(status, &db);
    if (Da(outDa_)->sqld > Da(outDa_)->sqln) {
        AllocDa(outDa_, Da(outDa_)->sqld);
        AwaitServer(&db, [&] { isc_dsql_describe(status, &h, 1, Da(outDa_)); });
        CheckStatus(status, &db);
    }
    AllocDa(inDa_, 1);
    AwaitServer(&db, [&] { isc_dsql_describe_bind(status, &h, 1, Da(inDa_)); });
    CheckStatus(status, &db);
    if (Da(inDa_)->sqld > Da(inDa_)->sqln) {
        AllocDa(inDa_, Da(inDa_)->sqld);
        AwaitServer(&db, [&] { isc_dsql_describe_bind(status, &h, 1, Da(inDa_)); });
        CheckStatus(status, &db);
    }

    char item[] = {isc_info_sql_stmt_type};
    char answer[16] = {};
    AwaitServer(&db, [&] { isc_dsql_sql_info(status, &h, sizeof item, item, sizeof answer, answer); });
    CheckStatus(status, &db);
    int st = answer[0] == isc_info_sql_stmt_type
                 ? static_cast<int>(ReadVaxInteger(reinterpret_cast<std::uint8_t*>(answer + 3),
                                                   static_cast<int>(ReadVaxInteger(reinterpret_cast<std::uint8_t*>(answer + 1), 2))))
                 : 0;
    switch (st) {
    case isc_info_sql_stmt_select:
    case isc_info_sql_stmt_select_for_upd: type_ = TIBStatementType::Select; break;
    case isc_info_sql_stmt_insert: type_ = TIBStatementType::Insert; break;
    case isc_info_sql_stmt_update: type_ = TIBStatementType::Update; break;
    case isc_info_sql_stmt_delete: type_ = TIBStatementType::Delete; break;
    case isc_info_sql_stmt_ddl: type_ = TIBStatementType::DDL; break;
    case isc_info_sql_stmt_exec_procedure: type_ = TIBStatementType::ExecProcedure; break;
    default: type_ = TIBStatementType::Other; break;
    }

    // Output columns.
    XSQLDA* out = Da(outDa_);
    outBuf_.assign(static_cast<std::size_t>(out->sqld), {});
    outInd_.assign(static_cast<std::size_t>(out->sqld), 0);
    fields_.assign(static_cast<std::size_t>(out->sqld), TIBValue());
    for (int i = 0; i < out->sqld; ++i) {
        XSQLVAR& v = out->sqlvar[i];
        auto k = static_cast<std::size_t>(i);
        outBuf_[k].assign(BufferSize(v), 0);
        v.sqldata = outBuf_[k].data();
        v.sqlind = &outInd_[k];
        v.sqltype = static_cast<ISC_SHORT>(v.sqltype | 1);
        std::string name(v.aliasname, static_cast<std::size_t>(v.aliasname_length));
        fields_[k].Describe(FieldTypeOf(v), v.sqlscale, v.sqllen, v.sqlsubtype, std::move(name));
        fields_[k].owner_ = this;
    }

    // Input parameters: one value per distinct name.
    XSQLDA* in = Da(inDa_);
    if (static_cast<std::size_t>(in->sqld) != paramOrder_.size() && paramCheck_)
        throw ClientError("parameters of the statement do not match its text");
    paramOrder_.resize(static_cast<std::size_t>(in->sqld));
    inBuf_.assign(static_cast<std::size_t>(in->sqld), {});
    inInd_.assign(static_cast<std::size_t>(in->sqld), 0);
    for (int i = 0; i < in->sqld; ++i) {
        auto k = static_cast<std::size_t>(i);
        std::string& name = paramOrder_[k];
        if (name.empty()) name = std::to_string(i + 1); // positional "?"
        auto it = std::find_if(params_.begin(), params_.end(), [&](const TIBValue& p) { return p.name_ == name; });
        if (it == params_.end()) {
            const XSQLVAR& v = in->sqlvar[i];
            params_.emplace_back();
            params_.back().Describe(FieldTypeOf(v), v.sqlscale, v.sqllen, v.sqlsubtype, name);
        }
    }
    inDaDescribed_ = inDa_;
    prepared_ = true;
}

TIBValue& TIBSQL::ParamByName(std::string_view name) {
    Prepare();
    std::string key = UpperAscii(name);
    for (TIBValue& p : params_)
        if (p.name_ == key) return p;
    throw ClientError("parameter " + std::string(name) + " not found in " + sql_);
}

int TIBSQL::FieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (SameAscii(fields_[i].name_, name)) return static_cast<int>(i);
    return -1;
}

const TIBValue& TIBSQL::FieldByName(std::string_view name) const {
    int i = FieldIndex(name);
    if (i < 0) throw ClientError("field " + std::string(name) + " not found");
    return fields_[static_cast<std::size_t>(i)];
}

namespace {

template <typename T>
void PutRaw(std::vector<char>& buf, T value) {
    buf.assign(sizeof(T), 0);
    std::memcpy(buf.data(), &value, sizeof(T));
}

template <typename T>
T GetRaw(const std::vector<char>& buf, std::size_t offset = 0) {
    T value;
    std::memcpy(&value, buf.data() + offset, sizeof(T));
    return value;
}

} // namespace

// Puts each parameter's value into its variable, converted to the described
// type where the conversion is exact here; texts go to the server as texts.
void TIBSQL::BindParams() {
    XSQLDA* in = Da(inDa_);
    const XSQLDA* described = reinterpret_cast<const XSQLDA*>(inDaDescribed_.data());
    TIBDatabase& db = transaction_->Database();
    for (int i = 0; i < in->sqld; ++i) {
        auto k = static_cast<std::size_t>(i);
        XSQLVAR& v = in->sqlvar[i];
        const XSQLVAR& o = described->sqlvar[i];
        v.sqltype = static_cast<ISC_SHORT>(o.sqltype | 1);
        v.sqllen = o.sqllen;
        v.sqlscale = o.sqlscale;
        v.sqlsubtype = o.sqlsubtype;
        v.sqlind = &inInd_[k];
        std::vector<char>& buf = inBuf_[k];
        const TIBValue& p = *std::find_if(params_.begin(), params_.end(),
                                          [&](const TIBValue& x) { return x.name_ == paramOrder_[k]; });
        auto fail = [&](const char* what) {
            return ClientError("parameter " + p.name_ + ": " + what);
        };
        auto setText = [&](const std::string& text, ISC_SHORT subtype) {
            if (text.size() > 32767) throw fail("text too long");
            buf.assign(text.begin(), text.end());
            buf.push_back(0);
            v.sqltype = SQL_TEXT | 1;
            v.sqllen = static_cast<ISC_SHORT>(text.size());
            v.sqlscale = 0;
            v.sqlsubtype = subtype;
        };
        if (p.kind_ == TIBValue::Kind::Null) {
            inInd_[k] = -1;
            buf.assign(BufferSize(o), 0);
            v.sqldata = buf.data();
            continue;
        }
        inInd_[k] = 0;
        using K = TIBValue::Kind;
        switch (o.sqltype & ~1) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            if (p.kind_ == K::Text) {
                setText(p.text_, 0);
                break;
            }
            if (p.kind_ == K::Moment) throw fail("a date is not a number");
            std::optional<std::int64_t> scaled = p.ScaledTo(o.sqlscale);
            if (!scaled) throw fail("value out of range");
            PutRaw<ISC_INT64>(buf, *scaled);
            v.sqltype = SQL_INT64 | 1;
            v.sqllen = 8;
            break;
        }
        case SQL_FLOAT:
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            if (p.kind_ == K::Text) {
                setText(p.text_, 0);
                break;
            }
            PutRaw<double>(buf, p.AsDouble());
            v.sqltype = SQL_DOUBLE | 1;
            v.sqllen = 8;
            v.sqlscale = 0;
            break;
        case SQL_TEXT:
        case SQL_VARYING: setText(p.AsString(), o.sqlsubtype); break;
        case SQL_TIMESTAMP:
        case SQL_TYPE_DATE:
        case SQL_TYPE_TIME: {
            if (p.kind_ == K::Text) {
                setText(p.text_, 0);
                break;
            }
            std::int32_t date;
            std::uint32_t time;
            if (p.kind_ == K::Moment) {
                date = p.date_;
                time = p.time_;
            } else if (p.kind_ == K::Float) {
                EncodeMoment(TDateTime(p.float_), date, time);
            } else {
                throw fail("not a date");
            }
            if ((o.sqltype & ~1) == SQL_TIMESTAMP) PutRaw<ISC_TIMESTAMP>(buf, ISC_TIMESTAMP{date, time});
            else if ((o.sqltype & ~1) == SQL_TYPE_DATE) PutRaw<ISC_DATE>(buf, date);
            else PutRaw<ISC_TIME>(buf, time);
            break;
        }
        case SQL_BLOB: {
            std::string bytes = p.AsString();
            ISC_STATUS_ARRAY status;
            isc_blob_handle bh = 0;
            ISC_QUAD id{};
            AwaitServer(&db, [&] { isc_create_blob2(status, db.HandlePtr(), transaction_->HandlePtr(), &bh, &id, 0, nullptr); });
            CheckStatus(status, &db);
            for (std::size_t off = 0; off < bytes.size(); off += 32768) {
                auto len = static_cast<unsigned short>(std::min<std::size_t>(32768, bytes.size() - off));
                AwaitServer(&db, [&] { isc_put_segment(status, &bh, len, bytes.data() + off); });
                if (status[0] == 1 && status[1] != 0) {
                    EIBError e = StatusError(status, &db);
                    AwaitServer(&db, [&] { isc_cancel_blob(status, &bh); });
                    throw e;
                }
            }
            AwaitServer(&db, [&] { isc_close_blob(status, &bh); });
            CheckStatus(status, &db);
            PutRaw<ISC_QUAD>(buf, id);
            break;
        }
        case SQL_BOOLEAN:
            if (p.kind_ == K::Text) {
                setText(p.text_, 0);
                break;
            }
            PutRaw<FB_BOOLEAN>(buf, p.AsBoolean() ? FB_TRUE : FB_FALSE);
            break;
        case SQL_NULL: buf.assign(8, 0); break;
        default:
            if (p.kind_ != K::Text) throw fail("type not supported");
            setText(p.text_, 0);
            break;
        }
        v.sqldata = buf.data();
    }
}

void TIBSQL::ExecQuery() {
    Prepare();
    TIBTransaction& tr = Transaction();
    if (!tr.InTransaction()) throw ClientError("ExecQuery: the transaction is not active");
    const bool reopening = open_;
    if (open_) Close();
    tr.Database().CheckNotLost();
    BindParams();
    XSQLDA* in = Da(inDa_)->sqld > 0 ? Da(inDa_) : nullptr;
    XSQLDA* out = Da(outDa_);
    ISC_STATUS_ARRAY status;
    isc_stmt_handle h = handle_;
    rowsAffected_ = -1;
    if (type_ == TIBStatementType::Select) {
        AwaitServer(Db(), [&] { isc_dsql_execute(status, tr.HandlePtr(), &h, 1, in); });
        // The client sends the closing of the old cursor with this run (or
        // with the first fetch); an attachment that the server has thrown
        // out meanwhile answers with the cursor still open. The
        // attachment's real state decides the error: asked, it raises the
        // loss when it is gone.
        if (status[0] == 1 && status[1] != 0) {
            EIBError e = StatusError(status, Db());
            if (reopening && e.HasCode(isc_dsql_cursor_open_err)) tr.Database().DBSQLDialect();
            throw e;
        }
        open_ = true;
        eof_ = false;
        FetchRow();
        return;
    }
    if (out->sqld > 0) {
        AwaitServer(Db(), [&] { isc_dsql_execute2(status, tr.HandlePtr(), &h, 1, in, out); });
        CheckStatus(status, Db());
        DecodeRow();
        eof_ = false;
    } else {
        AwaitServer(Db(), [&] { isc_dsql_execute(status, tr.HandlePtr(), &h, 1, in); });
        CheckStatus(status, Db());
        eof_ = true;
    }
    rowsAffected_.reset(); // asked when a caller wants it
}

std::int64_t TIBSQL::RowsAffected() const {
    if (!rowsAffected_) rowsAffected_ = QueryRowsAffected();
    return *rowsAffected_;
}

bool TIBSQL::Next() {
    if (!open_) {
        eof_ = true;
        return false;
    }
    FetchRow();
    return !eof_;
}

void TIBSQL::FetchRow() {
    if (TIBDatabase* db = Db(); db && db->Lost()) {
        FreeCursor();
        db->CheckNotLost();
    }
    ISC_STATUS_ARRAY status;
    isc_stmt_handle h = handle_;
    ISC_STATUS rc = 0;
    AwaitServer(Db(), [&] { rc = isc_dsql_fetch(status, &h, 1, Da(outDa_)); });
    if (rc == 100) {
        FreeCursor();
        eof_ = true;
        return;
    }
    if (status[0] == 1 && status[1] != 0) {
        EIBError e = StatusError(status, Db());
        FreeCursor();
        // The client sends a run with the first fetch: see ExecQuery.
        if (e.HasCode(isc_dsql_cursor_open_err)) Transaction().Database().DBSQLDialect();
        throw e;
    }
    DecodeRow();
}

void TIBSQL::DecodeRow() {
    XSQLDA* out = Da(outDa_);
    using K = TIBValue::Kind;
    for (int i = 0; i < out->sqld; ++i) {
        auto k = static_cast<std::size_t>(i);
        const XSQLVAR& v = out->sqlvar[i];
        const std::vector<char>& buf = outBuf_[k];
        TIBValue& f = fields_[k];
        f.blobRead_ = false;
        f.text_.clear();
        f.valueScale_ = 0;
        if (outInd_[k] < 0) {
            f.kind_ = K::Null;
            continue;
        }
        switch (v.sqltype & ~1) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64:
            f.kind_ = K::Int;
            f.int_ = (v.sqltype & ~1) == SQL_SHORT  ? GetRaw<ISC_SHORT>(buf)
                     : (v.sqltype & ~1) == SQL_LONG ? GetRaw<ISC_LONG>(buf)
                                                    : GetRaw<ISC_INT64>(buf);
            f.valueScale_ = v.sqlscale;
            break;
        case SQL_FLOAT:
            f.kind_ = K::Float;
            f.float_ = GetRaw<float>(buf);
            break;
        case SQL_DOUBLE:
        case SQL_D_FLOAT:
            f.kind_ = K::Float;
            f.float_ = GetRaw<double>(buf);
            break;
        case SQL_TEXT:
            f.kind_ = K::Text;
            f.text_.assign(buf.data(), static_cast<std::size_t>(v.sqllen));
            break;
        case SQL_VARYING: {
            f.kind_ = K::Text;
            auto len = static_cast<std::size_t>(GetRaw<ISC_USHORT>(buf));
            f.text_.assign(buf.data() + 2, std::min(len, buf.size() - 2));
            break;
        }
        case SQL_TIMESTAMP: {
            auto ts = GetRaw<ISC_TIMESTAMP>(buf);
            f.kind_ = K::Moment;
            f.momentType_ = TIBFieldType::Timestamp;
            f.date_ = ts.timestamp_date;
            f.time_ = ts.timestamp_time;
            break;
        }
        case SQL_TYPE_DATE:
            f.kind_ = K::Moment;
            f.momentType_ = TIBFieldType::Date;
            f.date_ = GetRaw<ISC_DATE>(buf);
            f.time_ = 0;
            break;
        case SQL_TYPE_TIME:
            f.kind_ = K::Moment;
            f.momentType_ = TIBFieldType::Time;
            f.date_ = kIscDateOffset;
            f.time_ = GetRaw<ISC_TIME>(buf);
            break;
        case SQL_BLOB: {
            auto q = GetRaw<ISC_QUAD>(buf);
            f.kind_ = K::Blob;
            f.int_ = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(q.gds_quad_high)) << 32) |
                                               q.gds_quad_low);
            break;
        }
        case SQL_BOOLEAN:
            f.kind_ = K::Bool;
            f.int_ = GetRaw<FB_BOOLEAN>(buf) ? 1 : 0;
            break;
        default: f.kind_ = K::Null; break;
        }
    }
}

std::string TIBSQL::ReadBlob(std::int64_t blobId) {
    TIBTransaction& tr = Transaction();
    if (!tr.InTransaction()) throw ClientError("blob read: the transaction is not active");
    tr.Database().CheckNotLost();
    ISC_QUAD id;
    id.gds_quad_high = static_cast<ISC_LONG>(static_cast<std::uint64_t>(blobId) >> 32);
    id.gds_quad_low = static_cast<ISC_ULONG>(static_cast<std::uint64_t>(blobId) & 0xFFFFFFFFu);
    ISC_STATUS_ARRAY status;
    isc_blob_handle bh = 0;
    AwaitServer(Db(), [&] { isc_open_blob2(status, tr.Database().HandlePtr(), tr.HandlePtr(), &bh, &id, 0, nullptr); });
    CheckStatus(status, Db());
    std::string bytes;
    char chunk[32768];
    for (;;) {
        unsigned short got = 0;
        ISC_STATUS rc = 0;
        AwaitServer(Db(), [&] { rc = isc_get_segment(status, &bh, &got, sizeof chunk, chunk); });
        if (rc == 0 || status[1] == isc_segment) {
            bytes.append(chunk, got);
            continue;
        }
        if (status[1] == isc_segstr_eof) break;
        EIBError e = StatusError(status, Db());
        AwaitServer(Db(), [&] { isc_close_blob(status, &bh); });
        throw e;
    }
    AwaitServer(Db(), [&] { isc_close_blob(status, &bh); });
    return bytes;
}

// --- Statement cache ------------------------------------------------------------

TIBSQL& TIBStatementCache::Get(std::string_view sql) {
    auto it = statements_.find(sql);
    if (it == statements_.end()) {
        auto q = std::make_unique<TIBSQL>(transaction_);
        q->SetSQL(sql);
        it = statements_.emplace(std::string(sql), std::move(q)).first;
    }
    it->second->Close();
    return *it->second;
}

void TIBStatementCache::CloseAll() {
    for (auto& [sql, q] : statements_) q->Close();
}

std::int64_t TIBSQL::QueryRowsAffected() const {
    char item[] = {isc_info_sql_records};
    std::uint8_t answer[64] = {};
    ISC_STATUS_ARRAY status;
    isc_stmt_handle h = handle_;
    AwaitServer(Db(), [&] { isc_dsql_sql_info(status, &h, sizeof item, item, sizeof answer, reinterpret_cast<ISC_SCHAR*>(answer)); });
    CheckStatus(status, Db());
    if (answer[0] != isc_info_sql_records) return 0;
    std::int64_t counts[17] = {};
    for (std::size_t p = 3; p + 3 <= sizeof answer && answer[p] != isc_info_end;) {
        std::uint8_t kind = answer[p];
        auto len = static_cast<int>(ReadVaxInteger(&answer[p + 1], 2));
        if (kind < 17) counts[kind] = ReadVaxInteger(&answer[p + 3], len);
        p += 3 + static_cast<std::size_t>(len);
    }
    switch (type_) {
    case TIBStatementType::Insert: return counts[isc_info_req_insert_count];
    case TIBStatementType::Update: return counts[isc_info_req_update_count];
    case TIBStatementType::Delete: return counts[isc_info_req_delete_count];
    default:
        return counts[isc_info_req_insert_count] + counts[isc_info_req_update_count] +
               counts[isc_info_req_delete_count];
    }
}


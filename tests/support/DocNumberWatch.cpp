#include "tests/support/DocNumberWatch.h"

#include <ibase.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <stdexcept>

namespace {

std::atomic<TDocNumberWatch*> g_watch{nullptr};
thread_local bool t_looking = false; // the watch's own statements pass

void LookBeforeStatement() {
    if (TDocNumberWatch* watch = g_watch.load()) watch->Look();
}

// The client library's own entry, behind the one this file defines.
template <typename F> F Next(const char* name) {
    void* f = ::dlsym(RTLD_NEXT, name);
    if (!f) std::abort();
    return reinterpret_cast<F>(f);
}

std::int64_t Generator(TIBTransaction& tr) {
    TIBSQL q(tr);
    q.SetSQL("SELECT GEN_ID(DOC_ID_GEN, 0) FROM RDB$DATABASE");
    q.ExecQuery();
    return q.Fields(0).AsInt64();
}

} // namespace

// The program's calls of these three reach the client library through here.
extern "C" {

ISC_STATUS isc_dsql_prepare(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short length,
                            const ISC_SCHAR* sql, unsigned short dialect, XSQLDA* da) {
    static const auto next = Next<decltype(&isc_dsql_prepare)>("isc_dsql_prepare");
    LookBeforeStatement();
    return next(status, tr, stmt, length, sql, dialect, da);
}

ISC_STATUS isc_dsql_execute(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short version,
                            const XSQLDA* in) {
    static const auto next = Next<decltype(&isc_dsql_execute)>("isc_dsql_execute");
    LookBeforeStatement();
    return next(status, tr, stmt, version, in);
}

ISC_STATUS isc_dsql_execute2(ISC_STATUS* status, isc_tr_handle* tr, isc_stmt_handle* stmt, unsigned short version,
                             const XSQLDA* in, const XSQLDA* out) {
    static const auto next = Next<decltype(&isc_dsql_execute2)>("isc_dsql_execute2");
    LookBeforeStatement();
    return next(status, tr, stmt, version, in, out);
}

} // extern "C"

TDocNumberWatch::TDocNumberWatch(TTestDatabase& database) {
    t_looking = true; // the connect and the first read are the watch's own
    try {
        database.Connect(db_);
        TIBTransaction tr(db_, kTpbReadCommitted);
        tr.StartTransaction();
        first_ = last_ = Generator(tr);
        tr.Commit();
    } catch (...) {
        t_looking = false;
        throw;
    }
    t_looking = false;
    TDocNumberWatch* none = nullptr;
    if (!g_watch.compare_exchange_strong(none, this)) throw std::logic_error("one DOC_ID_GEN watch at a time");
}

TDocNumberWatch::~TDocNumberWatch() {
    g_watch.store(nullptr);
    t_looking = true;
    try {
        db_.Close();
    } catch (...) {
        // the test's database is gone already
    }
    t_looking = false;
}

std::vector<std::string> TDocNumberWatch::Faults() const {
    std::lock_guard guard(lock_);
    return faults_;
}

std::int64_t TDocNumberWatch::Taken() const {
    std::lock_guard guard(lock_);
    return last_ - first_;
}

void TDocNumberWatch::Look() noexcept {
    if (t_looking) return;
    t_looking = true;
    std::lock_guard guard(lock_);
    try {
        TIBTransaction tr(db_, kTpbReadCommitted);
        tr.StartTransaction();
        const std::int64_t now = Generator(tr);
        tr.Commit();
        for (std::int64_t n = last_ + 1; n <= now; ++n)
            if (!HasRow(n)) faults_.push_back("number " + std::to_string(n) + " taken without its row");
        last_ = now;
    } catch (const std::exception& e) {
        faults_.push_back(std::string("no look: ") + e.what());
    }
    t_looking = false;
}

// Read without record versions: the row of a posting still open is a
// conflict, and so is there.
bool TDocNumberWatch::HasRow(std::int64_t number) {
    TIBTransaction tr(db_, kTpbReadCommittedNoRecVersion);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("SELECT (SELECT COUNT(*) FROM DocH WHERE DocUniqID = :N) + "
             "(SELECT COUNT(*) FROM OrderH WHERE DocUniqID = :N) FROM RDB$DATABASE");
    q.ParamByName("N").SetInt64(number);
    try {
        q.ExecQuery();
    } catch (const EIBError& e) {
        if (e.HasAnyCode({isc_code_lock_conflict, isc_code_read_conflict})) return true;
        throw;
    }
    const bool found = q.Fields(0).AsInt64() > 0;
    q.Close();
    tr.Commit();
    return found;
}

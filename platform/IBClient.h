// The database client layer: a thin RAII wrapper over the Firebird client
// library's isc_* API, with the objects the programs use in place of the
// database components they were written against:
//   TIBDatabase     one attachment (connect string, login parameters, dialect)
//   TIBTransaction  a transaction with its parameter words, ended by
//                   Commit/Rollback (optionally retaining its context)
//   TIBSQL          one statement: prepared once, ":Name" parameters bound as
//                   real parameters, rows fetched one by one
//   TIBValue        a parameter or a column: typed values and NULL
// Errors: every failure raises EIBError. A server error carries the whole
// status vector (every ISC code and the SQLCODE); a client-side failure (a
// value that does not convert, an unknown parameter) carries no codes.
// Texts are Windows-1251 bytes: the connection's character set is WIN1251.
// Destructors never throw: an active transaction rolls back, a database
// disconnects. The client library's header stays inside the .cpp files, so
// that the services (backup, restore, users) can be added beside this unit.
// Everything but the event callbacks (IBEvents.h) belongs to one thread.
#pragma once

#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/SocketProbe.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// ISC codes the programs test.
inline constexpr std::int64_t isc_code_deadlock = 335544336;
inline constexpr std::int64_t isc_code_io_error = 335544344;      // file or server not ready
inline constexpr std::int64_t isc_code_lock_conflict = 335544345; // lock conflict on no wait transaction
inline constexpr std::int64_t isc_code_update_conflict = 335544451;
inline constexpr std::int64_t isc_code_login = 335544472;         // user name and password not accepted
inline constexpr std::int64_t isc_code_network_error = 335544721;
inline constexpr std::int64_t isc_code_connect_reject = 335544421; // also: no answer within ConnectTimeout
inline constexpr std::int64_t isc_code_read_conflict = 335545096; // a read without record versions met an open change
inline constexpr std::int64_t isc_code_shutdown = 335544528;      // the database is shut down (gfix -shut)

class EIBError : public std::runtime_error {
public:
    explicit EIBError(const std::string& message, std::vector<std::int64_t> codes = {}, int sqlCode = 0)
        : std::runtime_error(message), codes_(std::move(codes)), sqlCode_(sqlCode) {}

    // Every ISC code of the status vector, in order; empty for a client-side failure.
    const std::vector<std::int64_t>& Codes() const { return codes_; }
    // The first code, 0 when there is none.
    std::int64_t IBErrorCode() const { return codes_.empty() ? 0 : codes_.front(); }
    int SQLCode() const { return sqlCode_; }
    bool HasCode(std::int64_t code) const;
    bool HasAnyCode(std::initializer_list<std::int64_t> codes) const;
    bool IsServerError() const { return !codes_.empty(); }
    // The layer cut the attachment because the server did not answer a call
    // within TIBDatabase::AnswerTimeout: the seconds that call had waited (the
    // probe of the server included); 0 otherwise.
    int NoAnswerSeconds() const { return noAnswerSeconds_; }
    void SetNoAnswerSeconds(int seconds) { noAnswerSeconds_ = seconds; }
    // A commit whose answer never came: the connection went after it was
    // asked for, so the server may have stored the work or not.
    bool OutcomeUnknown() const { return outcomeUnknown_; }
    void SetOutcomeUnknown() { outcomeUnknown_ = true; }

private:
    std::vector<std::int64_t> codes_;
    int sqlCode_;
    int noAnswerSeconds_ = 0;
    bool outcomeUnknown_ = false;
};

// Whether the error says the attachment is gone: cut by the server or an
// administrator, the database shut down, the network or the server away.
// Every further call on that attachment fails until it is opened again.
bool IsConnectionLost(const EIBError& e);

// Whether the database refuses the failed statement's own values for good:
// a value that does not convert or does not fit its column (arithmetic
// overflow, truncation, a date out of range, a text of another character
// set), a NOT NULL, CHECK, unique or foreign key constraint it breaks, or
// an exception a trigger raises on it. The same values fail so again
// whatever the server's state. Any other server error may pass (a full
// disk, an I/O error, a lock conflict or time-out, a server short of memory
// or of a resource, missing rights, a lost connection) and is false.
bool IsRefusedForGood(const EIBError& e);
// The same for any failure of work on the database: a client-side failure
// (no codes: a value that does not convert) and an error of the program's
// own parsing are the work's own and come again; a lack of memory and
// every server error that IsRefusedForGood does not name may pass.
bool FailsForGood(const std::exception& e);

class TIBDatabase;
class QObject;

// The Qt main thread's wait for the server (a served call, a service's
// Run): until waitDone (given up to a few milliseconds to wait) says the
// work is done, the windows are drawn and the user's input is dropped;
// the program's timers, socket notifiers and deferred deletes are held for
// its event loop, where they run once the wait is over. watch runs about
// every 100 ms: the wait's own work (its limit, the lines it shows).
void ServeWhileWaiting(const std::function<bool(std::chrono::milliseconds)>& waitDone,
                       const std::function<void()>& watch);
// A wait is under way on the main thread.
bool InsideWait();
// Runs call on context's thread from its event loop, never inside a wait;
// from any thread. In place of a queued call, which a wait cannot hold.
void CallLater(QObject* context, std::function<void()> call);

// Watchers told, on the thread of the failing call and before it raises,
// of an error that IsConnectionLost: with a database, only of that
// database's own errors (its attachment and what runs on it); without one,
// of every such error, whatever database or service it came from (such a
// watcher asks its own with TIBDatabase::Alive). One per owner; a watcher
// must not throw.
void AddConnectionLostWatcher(const void* owner, std::function<void()> handler,
                              const TIBDatabase* database = nullptr);
void RemoveConnectionLostWatcher(const void* owner);

// Login and attachment parameters as "name=value" pairs (user_name,
// password, sql_role_name, lc_ctype, force_write, num_buffers; for
// CreateDatabase also page_size). Names compare without regard to case.
class TIBParams {
public:
    std::string Value(std::string_view name) const; // "" when absent
    bool Has(std::string_view name) const;
    void SetValue(std::string_view name, std::string value);
    void Remove(std::string_view name);
    void Clear() { items_.clear(); }
    std::size_t Count() const { return items_.size(); }
    const std::vector<std::pair<std::string, std::string>>& Items() const { return items_; }

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

// Whether the server answers a connection of its own, asked on a thread of
// its own with the connect limited to `timeout` seconds: a call that waits
// long is on a busy server, or on one that no longer answers anybody. Any
// word of the server's (a refused login, a missing file) is an answer.
struct TAnswerProbe {
    enum TResult { Asking, Answered, Silent };
    std::atomic<TResult> Result{Asking};
};
std::shared_ptr<TAnswerProbe> AskServer(const std::string& databaseName, const TIBParams& params,
                                        int timeout);

class TIBTransaction;
class TIBEvents;
class TServerCaller;

class TIBDatabase {
public:
    TIBDatabase();
    ~TIBDatabase(); // disconnects
    TIBDatabase(const TIBDatabase&) = delete;
    TIBDatabase& operator=(const TIBDatabase&) = delete;

    // The connect string: "server:path", "LocalHost:/path", a bare path.
    std::string DatabaseName;
    TIBParams Params;
    int SQLDialect = 3;
    // Seconds an attach may wait for a remote server to answer before it
    // fails (isc_connect_reject, 335544421): one that takes the TCP
    // connection and never answers. 0: the client library's own limit
    // (minutes).
    int ConnectTimeout = 0;
    // While a call on the database waits for the server (the attach
    // included), the Qt main thread's windows are drawn and nothing else of
    // the program runs (ServeWhileWaiting): its timers, socket notifiers,
    // deferred deletes and CallLater calls run once the call has returned,
    // and the user's input is dropped, so that nothing clicked meanwhile
    // runs once the server answers. The call runs on a thread of the
    // database's own. Off: every call blocks its thread.
    bool ServeEventsWhileWaiting = false;
    // With ServeEventsWhileWaiting: seconds a call may wait for the server
    // before the server is asked, on a connection of its own, whether it
    // still answers. A server that answers (it is busy) is given the same
    // time again; one that does not within ConnectTimeout (or this limit
    // when that is 0) has the attachment cut: the call fails as a lost
    // connection whose EIBError::NoAnswerSeconds is this limit. 0: no limit.
    int AnswerTimeout = 0;
    // The kernel's probes of the attachment's socket (platform/SocketProbe.h),
    // given at every Open: a server whose machine died or whose cable was
    // pulled then fails the call that waits on it, and every later one, as
    // a lost connection within about DeadServerProbe.TimeoutMs, on any
    // thread, while a busy server's kernel answers the probes. Off: the
    // client library's own (a dead server is waited for without end).
    TSocketProbe DeadServerProbe;

    // Attaches with Params; the character set is WIN1251 unless lc_ctype
    // names another. Raises EIBError; does nothing when connected, and
    // refuses (EIBError without codes) while an Open of it is waiting.
    void Open();
    // Ends the transactions (rolling back the active ones), cancels the
    // event registrations and detaches. Never throws.
    void Close();
    bool Connected() const { return handle_ != 0; }
    // The attachment is known to be gone: a call on it failed so
    // (IsConnectionLost). Until Close, every further call on it raises that
    // error again without asking the server (which may never answer an
    // attachment it has thrown out), and a rollback only forgets its
    // transaction.
    bool Lost() const { return lost_ != nullptr; }
    // The error that made it Lost; nullptr while it is not.
    const EIBError* LostError() const { return lost_.get(); }
    // Connected and answering an information request now; never throws and
    // tells no connection-lost watcher.
    bool Alive();
    // A call on it waits for the server while the event loop goes on
    // (ServeEventsWhileWaiting).
    bool Waiting() const { return waiting_ > 0; }

    // Called after every successful Open (a reconnect included), in the
    // order added, so that a window that keeps registrations on the
    // database (event alerts) can make them again. One per owner.
    void AddAfterConnect(const void* owner, std::function<void()> handler);
    void RemoveAfterConnect(const void* owner);

    // Creates the database file named by DatabaseName (dialect SQLDialect,
    // default character set WIN1251, page_size from Params) and stays
    // attached to it. DropDatabase deletes the attached database's file.
    void CreateDatabase();
    void DropDatabase();

    // Database information items. Raise EIBError when not connected.
    bool ForcedWrites();
    int SweepInterval();
    int DBSQLDialect();

    // Runs one statement that needs no parameters and returns no rows
    // (DDL, SET GENERATOR...) in the given transaction.
    void ExecuteImmediate(TIBTransaction& transaction, const std::string& sql);

    // For the layer's own objects.
    std::uint32_t* HandlePtr() { return &handle_; }
    void AddTransaction(TIBTransaction* t);
    void RemoveTransaction(TIBTransaction* t);
    void AddEvents(TIBEvents* e);
    void RemoveEvents(TIBEvents* e);
    // The layer found the attachment gone (Lost); CheckNotLost raises that error.
    void SetLost(const EIBError& e);
    void CheckNotLost() const;
    // Seconds the cut call had waited when the attachment was cut (at least
    // the AnswerTimeout); 0 when it was not.
    int NoAnswerCut() const { return noAnswerCut_; }
    // Runs one call of the client library that waits for the server on this
    // attachment, as ServeEventsWhileWaiting says.
    template <typename F> void Await(F&& call) {
        if (ServeEventsWhileWaiting)
            AwaitServed([](void* c) { (*static_cast<std::remove_reference_t<F>*>(c))(); }, &call);
        else
            call();
    }

private:
    void AwaitServed(void (*call)(void*), void* context);
    std::vector<std::uint8_t> BuildDpb(bool creating) const;
    std::vector<std::uint8_t> Info(std::uint8_t item);
    std::int64_t InfoInteger(std::uint8_t item);
    void ReleaseClients();

    std::uint32_t handle_ = 0;
    std::shared_ptr<const EIBError> lost_;
    bool connecting_ = false;
    int waiting_ = 0;     // served calls waiting now (nested ones included)
    int noAnswerCut_ = 0; // see NoAnswerCut
    std::unique_ptr<TServerCaller> caller_;
    std::vector<TIBTransaction*> transactions_;
    std::vector<TIBEvents*> events_;
    std::vector<std::pair<const void*, std::function<void()>>> afterConnect_;
};

// Transaction parameter words as the programs name them.
inline const std::vector<std::string> kTpbReadCommitted = {"read_committed", "rec_version", "nowait"};
inline const std::vector<std::string> kTpbConcurrency = {"concurrency", "nowait"};
inline const std::vector<std::string> kTpbReadCommittedNoRecVersion = {"read_committed", "no_rec_version",
                                                                       "nowait"};

class TIBSQL;

class TIBTransaction {
public:
    // Params: words such as "read_committed", "rec_version", "nowait",
    // "concurrency", "consistency", "wait", "read", "write", "shared"
    // (an "isc_tpb_" prefix is allowed); empty: the server's default
    // (concurrency, wait, write). An unknown word raises at StartTransaction.
    explicit TIBTransaction(TIBDatabase& database, std::vector<std::string> params = {});
    ~TIBTransaction(); // rolls back when active
    TIBTransaction(const TIBTransaction&) = delete;
    TIBTransaction& operator=(const TIBTransaction&) = delete;

    std::vector<std::string> Params;

    TIBDatabase& Database() const;
    bool HasDatabase() const { return database_ != nullptr; }
    bool InTransaction() const { return handle_ != 0; }

    void StartTransaction(); // raises when already active
    void Commit();
    void Rollback();
    // Keep the transaction usable; one that is read committed with no cursor
    // open is ended and begun again rather than retained by the server.
    void CommitRetaining();
    void RollbackRetaining();

    std::uint32_t* HandlePtr() { return &handle_; }
    void AddStatement(TIBSQL* s);
    void RemoveStatement(TIBSQL* s);
    // Called by the database: ends the transaction and releases the statements.
    void DatabaseClosing();
    void DatabaseGone();

private:
    void CheckActive(const char* what) const;
    void CheckCommitStatus(const std::intptr_t* status) const;
    bool AttachmentLost() const;
    void CloseCursors();
    bool BeginsAfreshOnRetaining() const;
    void EndRetaining(bool commit);
    std::vector<std::uint8_t> BuildTpb() const;

    TIBDatabase* database_;
    std::uint32_t handle_ = 0;
    std::vector<TIBSQL*> statements_;
};

enum class TIBFieldType {
    Unknown,
    SmallInt,
    Integer,
    BigInt, // also NUMERIC/DECIMAL of any precision: see Scale()
    Float,
    Double,
    Char,
    VarChar,
    Timestamp,
    Date,
    Time,
    Blob,
    Boolean,
    Null,
};

// One parameter or column. Reading NULL gives 0, "" or 0.0 (test IsNull).
// A value that does not convert raises EIBError.
class TIBValue {
public:
    const std::string& Name() const { return name_; }
    TIBFieldType Type() const { return type_; }
    int Scale() const { return scale_; } // 0, or minus the number of decimals
    int Size() const { return size_; }   // declared bytes of a text
    int SubType() const { return subType_; } // of a blob: 1 text, 0 binary
    bool IsNull() const { return kind_ == Kind::Null; }
    // A blob column's id in the current row, for TIBSQL::ReadBlob; 0 for NULL.
    std::int64_t BlobId() const { return kind_ == Kind::Blob ? int_ : 0; }

    std::int64_t AsInt64() const;
    int AsInteger() const;
    double AsDouble() const;
    Currency AsCurrency() const; // exact for scaled numbers
    // The value as a whole count of 10^scale units (scale 0 or negative),
    // rounded half away from zero: exact for scaled numbers of any scale.
    std::int64_t AsScaled(int scale) const;
    std::string AsString() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;

    // Parameters. The value is converted to the parameter's type when the
    // statement runs; text is sent as it is, for the server to convert.
    void Clear(); // NULL
    void SetInt64(std::int64_t v);
    void SetInteger(int v) { SetInt64(v); }
    void SetDouble(double v);
    void SetCurrency(Currency v);
    void SetString(std::string v);
    void SetDateTime(TDateTime v);
    void SetBoolean(bool v);
    void SetNull(bool null) {
        if (null) Clear();
    }

private:
    friend class TIBSQL;
    enum class Kind { Null, Int, Float, Text, Moment, Blob, Bool };

    void Describe(TIBFieldType type, int scale, int size, int subType, std::string name) {
        type_ = type;
        scale_ = scale;
        size_ = size;
        subType_ = subType;
        name_ = std::move(name);
    }
    // The value as scaled integer at the given scale (rounded half away).
    std::optional<std::int64_t> ScaledTo(int scale) const;
    std::string ReadBlob() const;

    std::string name_;
    TIBFieldType type_ = TIBFieldType::Unknown;
    int scale_ = 0;
    int size_ = 0;
    int subType_ = 0;

    Kind kind_ = Kind::Null;
    std::int64_t int_ = 0; // Int (at valueScale_), Bool, Blob id
    int valueScale_ = 0;
    double float_ = 0;
    std::string text_;
    std::int32_t date_ = 0;   // Moment: days since 17.11.1858
    std::uint32_t time_ = 0;  // Moment: ten-thousandths of a second since midnight
    TIBFieldType momentType_ = TIBFieldType::Timestamp;
    mutable bool blobRead_ = false;
    TIBSQL* owner_ = nullptr;
};

enum class TIBStatementType { Unknown, Select, Insert, Update, Delete, DDL, ExecProcedure, Other };

class TIBSQL {
public:
    explicit TIBSQL(TIBTransaction& transaction);
    ~TIBSQL();
    TIBSQL(const TIBSQL&) = delete;
    TIBSQL& operator=(const TIBSQL&) = delete;

    // Setting the same text again keeps the prepared statement.
    void SetSQL(std::string_view text);
    const std::string& SQL() const { return sql_; }
    // Off: ":" has no meaning to the layer (PSQL bodies with ":variable").
    void SetParamCheck(bool on);

    TIBTransaction& Transaction() const;
    void SetTransaction(TIBTransaction& transaction);

    void Prepare(); // done by ExecQuery and ParamByName when needed
    bool Prepared() const { return handle_ != 0 && prepared_; }
    TIBStatementType StatementType() const { return type_; }

    std::size_t ParamCount() const { return params_.size(); }
    TIBValue& Params(std::size_t index) { return params_.at(index); }
    // Every occurrence of the name in the text (compared upper-cased) takes
    // this one value. Raises when the statement has no such parameter.
    TIBValue& ParamByName(std::string_view name);

    // Runs the statement with the parameters' values. A SELECT opens its
    // cursor and fetches the first row; an EXECUTE PROCEDURE with outputs
    // gives its one row. Starts nothing: the transaction must be active.
    void ExecQuery();
    bool Open() const { return open_; }
    bool Eof() const { return eof_; }
    // The next row; false (and Eof) past the last one.
    bool Next();
    void Close(); // closes the cursor; the statement stays prepared

    std::size_t FieldCount() const { return fields_.size(); }
    const TIBValue& Fields(std::size_t index) const { return fields_.at(index); }
    const TIBValue& FieldByName(std::string_view name) const; // raises when missing
    int FieldIndex(std::string_view name) const;              // -1 when missing

    // Rows inserted, updated or deleted by the last ExecQuery (-1 for a
    // SELECT). Asked of the server on the first call after an execution (a
    // round trip that only the callers who need the count pay), so ask it
    // before the statement runs again; raises EIBError when the server fails.
    std::int64_t RowsAffected() const;

    // For the layer: blob reads of the current row, and release on database close.
    std::string ReadBlob(std::int64_t blobId);
    void ReleaseHandle();
    void TransactionGone();

private:
    struct TVarBuffer;
    TIBDatabase* Db() const; // the statement's database, nullptr without one
    void Unprepare();
    void FreeCursor();
    void BindParams();
    void FetchRow();
    void DecodeRow();
    std::int64_t QueryRowsAffected() const;

    TIBTransaction* transaction_;
    std::string sql_;
    std::string preparedText_; // the text with "?" in place of the names
    std::vector<std::string> paramOrder_; // name of each "?" in order
    bool paramCheck_ = true;
    std::uint32_t handle_ = 0;
    bool prepared_ = false;
    TIBStatementType type_ = TIBStatementType::Unknown;
    bool open_ = false;
    bool eof_ = true;
    // The count of the last execution once asked; unknown (nullopt) until then.
    mutable std::optional<std::int64_t> rowsAffected_ = 0;
    std::vector<TIBValue> params_; // one per distinct name
    std::vector<TIBValue> fields_;
    std::vector<std::uint8_t> inDa_, inDaDescribed_, outDa_; // XSQLDA storage
    std::vector<std::vector<char>> inBuf_, outBuf_;
    std::vector<short> inInd_, outInd_;
};

// Statements on one transaction kept prepared by their text, for a program
// that runs the same few texts over and over: each is prepared once per
// connection instead of at every change of a shared statement's text.
class TIBStatementCache {
public:
    explicit TIBStatementCache(TIBTransaction& transaction) : transaction_(transaction) {}

    // The statement of this text, its cursor closed; the parameters keep
    // the values last set.
    TIBSQL& Get(std::string_view sql);
    // Closes every open cursor (after a failure); the statements stay prepared.
    void CloseAll();

private:
    TIBTransaction& transaction_;
    std::map<std::string, std::unique_ptr<TIBSQL>, std::less<>> statements_;
};

// Exact decimal numbers as the layer converts them: an integer counting
// units of 10^-decimals. Rounding is half away from zero.
// From `from` decimals to `to` decimals; nullopt when it overflows.
std::optional<std::int64_t> RescaleDecimals(std::int64_t raw, int from, int to);
// A decimal text ("-12.345", blanks around it) at `decimals`; nullopt for
// anything else or a value beyond the range.
std::optional<std::int64_t> ParseScaled(std::string_view text, int decimals);
// The number as text with "." and without trailing zeros: "12.3", "-0.05", "7".
std::string ScaledToText(std::int64_t raw, int decimals);

// Replaces each ":Name" outside strings, quoted names and comments by "?";
// names of the placeholders in order, upper-cased. Exposed for tests.
std::string ReplaceNamedParams(std::string_view sql, std::vector<std::string>& names);

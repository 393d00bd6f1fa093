#include "common/IBDBDefs.h"

#include "common/LogFile.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/NumText.h"

#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace {

std::atomic<bool> g_databaseLog{true};

// Table unknown: a database without table Config.
constexpr std::int64_t isc_code_relation_unknown = 335544580;

void Pause(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

} // namespace

void ReadDBSettings(const TIniFile& ini, std::string& server, TIbProtocol& protocol, std::string& path,
                    const std::string& defaultPath) {
    server = ini.ReadString("Database", "ServerName", "");
    if (server.empty()) server = "LOCALHOST";
    path = ini.ReadString("Database", "DatabaseName", defaultPath);
    try {
        protocol = StrToProtocol(ini.ReadString("Database", "Protocol", ""));
    } catch (const EConvertError&) {
        protocol = pkLocal;
    }
}

void ReadDefaultLogin(const TIniFile& ini, std::string& userName, std::string& password) {
    userName = ini.ReadString("Database", "DefaultUser", "");
    password = ini.ReadString("Database", "DefaultPassword", "");
}

int ReadConnectTimeout(const TIniFile& ini) {
    const long long seconds = ini.ReadInteger("Database", "ConnectTimeout", kDefaultConnectTimeout);
    return seconds > 0 && seconds <= 3600 ? static_cast<int>(seconds) : kDefaultConnectTimeout;
}

void ConnectDatabase(TIBDatabase& db, int tries, int pauseMs) {
    std::string server, path;
    bool remote = false;
    SplitDatabaseName(db.DatabaseName, server, path, remote);
    if (remote) {
        db.Open();
        return;
    }
    for (int attempt = 1; attempt < tries && !db.Connected(); ++attempt) {
        try {
            db.Open();
        } catch (const EIBError& e) {
            if (!e.IsServerError() || e.HasCode(isc_code_login)) throw;
            Pause(pauseMs);
        }
    }
    if (!db.Connected()) db.Open();
}

std::optional<std::int64_t> GetDBVersion(TIBDatabase& db, const std::string& programKey) {
    try {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT * FROM Config WHERE DB_Options = :Pgm;");
        try {
            q.ParamByName("Pgm").SetString(AnsiUpperCase(programKey));
            q.ExecQuery();
        } catch (const EIBError& e) {
            if (e.HasCode(isc_code_relation_unknown)) return 0;
            throw;
        }
        std::int64_t version = q.Eof() ? 0 : FieldAsInt64(q.FieldByName("DB_Version"));
        q.Close();
        tr.Commit();
        return version;
    } catch (const std::exception& e) {
        WriteLogException("GetDBVersion", e);
        return std::nullopt;
    }
}

void SetDatabaseLog(bool on) { g_databaseLog = on; }
bool DatabaseLog() { return g_databaseLog; }

namespace {

// One row through the log's own statement, in a transaction of its own:
// one left open between rows would hold the database's oldest snapshot,
// for as long as the program runs when rows are rare.
void InsertLogRow(TDBLogQuery& log, const char* sql, const std::function<void(TIBSQL&)>& bind) {
    TIBSQL& q = log.Query;
    q.Close();
    if (!log.Transaction.InTransaction()) log.Transaction.StartTransaction();
    q.SetSQL(sql);
    bind(q);
    q.ExecQuery();
    q.Close();
    log.Transaction.Commit();
}

} // namespace

void InsertLogLine(TIBSQL& query, int ecr, int id, int blockNo, int st, int cop, int errc, const std::string& buff,
                   int docLine, int docSrvID) {
    if (!DatabaseLog()) return;
    query.Close();
    if (!query.Transaction().InTransaction()) query.Transaction().StartTransaction();
    query.SetSQL("INSERT INTO Log(Ecr,ID,BlockNo,St,Cop,Errc,Buff,DocLine,DocSrvID) "
                 "VALUES(:Ecr,:ID,:BlockNo,:St,:Cop,:Errc,:BUF,:DocLine,:DocSrvID)");
    query.ParamByName("Ecr").SetInteger(ecr);
    query.ParamByName("ID").SetInteger(id);
    query.ParamByName("BlockNo").SetInteger(blockNo);
    query.ParamByName("St").SetInteger(st);
    query.ParamByName("Cop").SetInteger(cop);
    query.ParamByName("Errc").SetInteger(errc);
    query.ParamByName("BUF").SetString(buff);
    query.ParamByName("DocLine").SetInteger(docLine);
    query.ParamByName("DocSrvID").SetInteger(docSrvID);
    query.ExecQuery();
    query.Close();
}

void AddLogLine(TDBLogQuery& log, int ecr, int id, int blockNo, int st, int cop, int errc,
                const std::string& buff, int docLine, int docSrvID) {
    if (!DatabaseLog()) return;
    try {
        InsertLogLine(log.Query, ecr, id, blockNo, st, cop, errc, buff, docLine, docSrvID);
        log.Transaction.Commit(); // as InsertLogRow: no transaction left open between rows
    } catch (const std::exception& e) {
        WriteLog("EXCEPTION in function AddLogLine\r\nBUFF:" + buff + "\r\n" + "Exception:" + e.what(), 0);
    }
}

Currency TrnLineTotal(Currency cena, Currency qty, bool priceHasDecimals) {
    // Price at the ECR's precision, then the product at that precision again.
    int shift = priceHasDecimals ? 2 : 4; // ten-thousandths to hundredths or units
    std::int64_t p = RoundShift(cena.Raw(), shift);
    __int128 product = static_cast<__int128>(p) * qty.Raw();
    __int128 half = product < 0 ? -5000 : 5000;
    auto t = static_cast<std::int64_t>((product + half) / 10000);
    return Currency::FromRaw(priceHasDecimals ? t * 100 : t * Currency::kScale);
}

void AddTrnLine(TIBSQL& query, int ecr, bool priceHasDecimals, int docSrvID, int docLine, std::int64_t plu,
                Currency cena, Currency qty, int trnCode, int trnVAT) {
    try {
        query.Close();
        TIBTransaction& tr = query.Transaction();
        if (!tr.InTransaction()) tr.StartTransaction();
        query.SetSQL("INSERT INTO TrnLines(DocSrvID,DocLine,ECR,Plu,Cena,Qty,Total,TrnCode,NadbOtst,TrnVAT) "
                     "VALUES(:DocSrvID,:DocLine,:ECR,:Plu,:Cena,:Qty,:Total,:TrnCode,0,:TrnVAT)");
        query.ParamByName("DocSrvID").SetInteger(docSrvID);
        query.ParamByName("DocLine").SetInteger(docLine);
        query.ParamByName("ECR").SetInteger(ecr);
        query.ParamByName("Plu").SetInt64(plu);
        query.ParamByName("Cena").SetCurrency(cena.Rounded(2));
        query.ParamByName("Qty").SetCurrency(qty.Rounded(3));
        query.ParamByName("Total").SetCurrency(TrnLineTotal(cena, qty, priceHasDecimals));
        query.ParamByName("TrnCode").SetInteger(trnCode);
        query.ParamByName("TrnVAT").SetInteger(trnVAT);
        query.ExecQuery();
        query.Close();
        tr.CommitRetaining();
    } catch (const std::exception&) {
        WriteLog("EXCEPTION in function AddTrnLine", 0);
        throw;
    }
}

void TryExecQuery(TIBSQL& query, int pauseMs, int tries, bool logErrors) {
    if (tries < 0) tries = 10;
    if (pauseMs < 0) pauseMs = 0;
    for (;;) {
        try {
            query.ExecQuery();
            return;
        } catch (const EIBError& e) {
            if (e.HasAnyCode(
                    {isc_code_lock_conflict, isc_code_update_conflict, isc_code_read_conflict})) {
                --tries;
                Pause(pauseMs);
                if (tries <= 0) throw;
                continue;
            }
            if (logErrors) {
                WriteLogException("TryExecQuery", e, {}, 0);
                WriteLog(query.SQL(), 0);
            }
            throw;
        }
    }
}

std::int64_t InsertNumberedDocument(TIBSQL& insert) {
    insert.ExecQuery();
    const std::int64_t id = insert.FieldByName("DocUniqID").AsInt64();
    insert.Close();
    return id;
}

bool CheckECRsInDB(TIBDatabase& db, const TEcrSet& wanted, TEcrSet& missing) {
    missing = TEcrSet();
    try {
        TIBTransaction tr(db, kTpbReadCommitted);
        tr.StartTransaction();
        TIBSQL q(tr);
        q.SetSQL("SELECT K.LogNo FROM Kasi K");
        q.ExecQuery();
        std::array<bool, 104> found{};
        for (; !q.Eof(); q.Next()) {
            std::int64_t n = q.Fields(0).AsInt64();
            if (n >= 0 && n <= 103) found[static_cast<std::size_t>(n)] = true;
        }
        tr.Commit();
        for (int n = 1; n <= 99; ++n)
            if (wanted.Contains(n) && !found[static_cast<std::size_t>(n)]) missing.Include(n);
        return true;
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in CheckECRsInDB: \r\n") + e.what(), 0);
        missing = TEcrSet();
        return false;
    }
}

std::int64_t FieldAsInt64(const TIBValue& field) {
    if (field.Type() == TIBFieldType::BigInt && field.Scale() == 0) return field.AsInt64();
    return StrToInt64Def(field.AsString(), 0);
}

std::optional<TDateTime> ServerNow(TIBDatabase& db) {
    if (!db.Connected()) return Now();
    try {
        TIBTransaction tr(db);
        tr.StartTransaction();
        std::optional<TDateTime> now = ServerNowIn(tr);
        tr.Commit();
        return now;
    } catch (const std::exception& e) {
        WriteLogException("ServerNow", e);
        return std::nullopt;
    }
}

std::optional<TDateTime> ServerNowIn(TIBTransaction& transaction) {
    if (!transaction.InTransaction()) return Now();
    try {
        TIBSQL q(transaction);
        q.SetSQL("SELECT FIRST 1 CURRENT_TIMESTAMP AS VREME FROM RDB$DATABASE;");
        q.ExecQuery();
        return q.FieldByName("Vreme").AsDateTime();
    } catch (const std::exception& e) {
        WriteLogException("ServerNowIn", e);
        return std::nullopt;
    }
}

void AddEventLine(TDBLogQuery& log, int docSrvID, int ecrID, int errCode, int docType, std::int64_t accID,
                  std::optional<int> cardID, Currency suma, std::int64_t personID) {
    try {
        InsertLogRow(log,
                     "INSERT INTO EventCard(TransID, DocSrvID, AccID, AccMemID, Suma, EcrID, CardID, DocType, "
                     "ErrCode) VALUES(Gen_ID(tb_Doc_Id, 1), :DocSrvID, :AccID, :AccMemID, :Suma, :EcrID, :CardID, "
                     ":DocType, :ErrCode)",
                     [&](TIBSQL& q) {
                         q.ParamByName("DocSrvID").SetInteger(docSrvID);
                         if (accID == 0) q.ParamByName("AccID").Clear();
                         else q.ParamByName("AccID").SetInt64(accID);
                         q.ParamByName("AccMemID").SetInt64(personID % 100);
                         q.ParamByName("Suma").SetCurrency(suma);
                         q.ParamByName("EcrID").SetInteger(ecrID);
                         if (cardID) q.ParamByName("CardID").SetInteger(*cardID);
                         else q.ParamByName("CardID").Clear();
                         q.ParamByName("DocType").SetInteger(docType);
                         q.ParamByName("ErrCode").SetInteger(errCode);
                     });
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in function AddEventLine\r\nException:") + e.what(), 0);
    }
}

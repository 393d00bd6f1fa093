// The core's start: the transactions and queries, the log switches that run
// after every connect, and the ECR states from Kasi.
#include "salesposter/SalesposterCore.h"

#include "common/KasiDefs.h"
#include "common/LogFile.h"
#include "common/PrmProc.h"
#include "common/ServerProtocol.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/NumText.h"

TSalesposterCore::TSalesposterCore(TIBDatabase& db)
    : db_(db),
      trnNomen_(db, kTpbReadCommitted),
      trnDocOrd_(db, kTpbReadCommitted),
      trnKasi_(db, kTpbReadCommitted),
      trnPurge_(db, kTpbReadCommitted),
      log_(db),
      qryKasi_(trnKasi_),
      qryByPlu_(trnNomen_),
      qryPluCod_(trnNomen_),
      qryBarCod_(trnNomen_),
      qryForbid_(trnNomen_),
      qryPBN_(trnDocOrd_),
      qryProcess_(trnDocOrd_),
      ibsql_(trnDocOrd_),
      sql0Nadb_(trnDocOrd_),
      sql1Nadb_(trnDocOrd_),
      qryZReport_(trnKasi_),
      qryLogKept_(trnDocOrd_),
      docOrd_(trnDocOrd_) {
    qryKasi_.SetSQL("SELECT DecPoint,Model FROM Kasi WHERE LogNo = :LogNo;");
    qryByPlu_.SetSQL("SELECT Ime, Stn, Grp, Vat FROM Nomen WHERE PluCod = :Plu;");
    qryPluCod_.SetSQL("SELECT * FROM Nomen WHERE PluCod=:PLU and Enabled='Y'");
    qryBarCod_.SetSQL("SELECT N.PluCod,N.Ime,N.Cena,N.Grp,N.Vat,N.Stn,N.ArtGrupa,N.CialoQty "
                      "FROM NomenBarCodes NB LEFT OUTER JOIN Nomen N ON NB.Plu=N.PluCod "
                      "WHERE NB.BarCode=:BAR and N.Enabled='Y'");
    qryForbid_.SetSQL("SELECT Ecr FROM ForbidArt WHERE (Ecr=:Ecr) AND (Plu=:Plu)");
    qryPBN_.SetSQL("SELECT * FROM TrnLines WHERE (DocSrvID = :DocSrvID) "
                   "AND ((TrnCode = 135 /* PBN */ ) OR (TrnCode = 140 /* PSO */)) AND Ecr=:Ecr");
    qryZReport_.SetSQL("UPDATE Kasi SET ObrabNulirane = :Z, NulDocUniqID = gen_id(DOC_ID_GEN,0) "
                       "WHERE (LogNo = :Ecr AND (ObrabNulirane <> :Z or ObrabNulirane is null));");
}

TSalesposterCore::~TSalesposterCore() = default;

void TSalesposterCore::Send(std::uint8_t cop, std::uint8_t ecr, std::uint8_t err, const std::string& buff) {
    std::string msg;
    if (!PackMsg(msg, SET_SALES, cop, ecr, err, {}, buff)) {
        WriteLog("Ecr:" + std::to_string(ecr) + " answer longer than a message, not sent: " + buff);
        return;
    }
    if (send_) send_(msg);
    WritePendingLogRow();
}

void TSalesposterCore::DatabaseReady(const TParamList& params) {
    halted_ = false;
    try {
        BeginWork();
        std::string value;
        if (params.Find("NOLOG", value)) SetDatabaseLog(false);
        int days = 0;
        logDays_ = -1;
        if ((params.Find("DELLOG", value) || params.Find("LOGDAY", value)) && TryStrToInt(value, days) && days >= 0) {
            logDays_ = days;
            try {
                PurgeLogByAge(log_.Query, days);
            } catch (const std::exception& e) {
                WriteLog(std::string("EXCEPTION ! LOGDAY:\r\n") + e.what());
            }
        }
        int count = 0;
        if (params.Find("LOGREC", value) && TryStrToInt(value, count) && count >= 0) {
            try {
                PurgeLogByCount(log_.Query, count);
            } catch (const std::exception& e) {
                WriteLog(std::string("EXCEPTION ! LOGREC:\r\n") + e.what());
            }
        }
        PurgeStagedRecords();
        for (TIBSQL* q : {&qryByPlu_, &qryPBN_, &qryPluCod_, &qryBarCod_, &qryForbid_})
            q->Prepare();
        LoadBarcodeTemplates(trnNomen_, templates_);
        EndWork();
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in dbDolmix.AfterConnect\r\n") + e.what());
        throw;
    }
}

void TSalesposterCore::BeginWork() {
    if (!trnNomen_.InTransaction() && !trnDocOrd_.InTransaction()) workBegan_ = std::chrono::steady_clock::now();
    for (TIBTransaction* t : {&trnNomen_, &trnDocOrd_})
        if (!t->InTransaction()) t->StartTransaction();
}

// What a record staged or posted is committed by then. A commit that fails
// (the connection gone) is logged; the next record's first statement then
// halts the service.
void TSalesposterCore::EndWork() noexcept {
    for (TIBTransaction* t : {&trnNomen_, &trnDocOrd_}) {
        try {
            if (t->InTransaction()) t->Commit();
        } catch (const std::exception& e) {
            try {
                WriteLog("EXCEPTION at the end of a record's work\r\n" + ExceptionMessage(e));
            } catch (...) {
            }
        }
    }
}

// The server hands a record over again only until it hears that it is
// staged, which is at the latest at this service's next run: a month of
// rows is far more than any replay needs.
void TSalesposterCore::PurgeStagedRecords() {
    try {
        TIBSQL& q = docOrd_.Get("DELETE FROM StagedRecords WHERE Staged < :Before");
        q.ParamByName("Before").SetDateTime(Date() - kStagedRecordsDays);
        q.ExecQuery();
        q.Close();
        trnDocOrd_.CommitRetaining();
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in PurgeStagedRecords:\r\n") + e.what());
    }
}

bool TSalesposterCore::PurgeStep() {
    struct TPurge {
        const char* Sql;
        TDateTime Before;
    };
    std::vector<TPurge> purges{{"DELETE FROM StagedRecords WHERE Staged < :Before ROWS ", Date() - kStagedRecordsDays}};
    if (logDays_ >= 0) purges.push_back({"DELETE FROM Log WHERE Vreme < :Before ROWS ", Date() - logDays_});
    bool more = false;
    for (const TPurge& purge : purges) {
        try {
            trnPurge_.StartTransaction();
            TIBSQL q(trnPurge_);
            q.SetSQL(purge.Sql + std::to_string(kPurgeBatch));
            q.ParamByName("Before").SetDateTime(purge.Before);
            q.ExecQuery();
            more = more || q.RowsAffected() == kPurgeBatch;
            q.Close();
            trnPurge_.Commit();
        } catch (const std::exception& e) {
            if (trnPurge_.InTransaction()) {
                try {
                    trnPurge_.Rollback();
                } catch (const std::exception&) {
                }
            }
            WriteLog(std::string("EXCEPTION in PurgeStep:\r\n") + e.what());
        }
    }
    return more;
}

void TSalesposterCore::PurgeLogByAge(TIBSQL& query, int days) {
    query.Close();
    if (!query.Transaction().InTransaction()) query.Transaction().StartTransaction();
    query.SetSQL("DELETE FROM Log WHERE VREME < :DoVreme");
    query.ParamByName("DoVreme").SetDateTime(Date() - days);
    query.ExecQuery();
    query.Transaction().Commit();
}

void TSalesposterCore::PurgeLogByCount(TIBSQL& query, int count) {
    query.Close();
    if (!query.Transaction().InTransaction()) query.Transaction().StartTransaction();
    query.SetSQL("SELECT MAX(LogID) AS MaxID FROM LOG");
    query.ExecQuery();
    const std::int64_t maxId = query.FieldByName("MaxID").AsInt64();
    query.Close();
    query.SetSQL("DELETE FROM Log WHERE LogID < :MinID");
    query.ParamByName("MinID").SetInt64(maxId - count);
    query.ExecQuery();
    query.Transaction().Commit();
}

void TSalesposterCore::InitEcrs() {
    if (!trnKasi_.InTransaction()) trnKasi_.StartTransaction();
    try {
        for (int logNo = 1; logNo <= 99; ++logNo) {
            auto& state = states_[static_cast<std::size_t>(logNo)];
            state.reset();
            qryKasi_.Close();
            qryKasi_.ParamByName("LogNo").SetInteger(logNo);
            qryKasi_.ExecQuery();
            if (qryKasi_.Eof()) continue;
            const std::int64_t decPoint = qryKasi_.FieldByName("DecPoint").AsInt64();
            const std::int64_t model = qryKasi_.FieldByName("Model").AsInt64();
            if (decPoint < 0 || decPoint > 255 || model < 1 || model > kModelCount)
                throw ERangeError("Range check error");
            state = std::make_unique<TCustomEcr>(logNo);
            state->DecPoint = static_cast<std::uint8_t>(decPoint);
            state->ModelKind = ModelKind(static_cast<int>(model));
        }
        qryKasi_.Close();
    } catch (const std::exception& e) {
        WriteLog(std::string("EXCEPTION in InitEcrs\r\n") + e.what());
        qryKasi_.Close();
        trnKasi_.Rollback();
        throw;
    }
    trnKasi_.Rollback(); // nothing was changed
}

std::string TSalesposterCore::UndescribedEcrs(const TEcrSet& selected) const {
    std::string list;
    for (int ecr = 1; ecr <= 99; ++ecr) {
        if (!selected.Contains(ecr) || states_[static_cast<std::size_t>(ecr)]) continue;
        if (!list.empty()) list += ",";
        list += std::to_string(ecr);
    }
    return list;
}

TCustomEcr& TSalesposterCore::RequireState(int ecr) {
    TCustomEcr* s = State(ecr);
    if (!s) throw ERangeError("No state for ECR " + std::to_string(ecr));
    return *s;
}

#include "backoffice/registers/CardTie.h"

#include "platform/CodePage.h"

namespace backoffice {

namespace {

// A savepoint of the transaction: undone when the scope ends without Release.
class TSavepoint {
public:
    explicit TSavepoint(TIBTransaction& tr) : tr_(tr) { Run("SAVEPOINT CardTie"); }
    ~TSavepoint() {
        if (released_) return;
        try {
            Run("ROLLBACK TO SAVEPOINT CardTie");
        } catch (const EIBError&) {
            // The error that ended the scope is the one to report.
        }
    }
    TSavepoint(const TSavepoint&) = delete;
    TSavepoint& operator=(const TSavepoint&) = delete;

    void Release() {
        Run("RELEASE SAVEPOINT CardTie");
        released_ = true;
    }

private:
    void Run(const char* sql) { tr_.Database().ExecuteImmediate(tr_, sql); }

    TIBTransaction& tr_;
    bool released_ = false;
};

void Release(TIBTransaction& tr, std::int64_t accId, int accMemId) {
    TIBSQL q(tr);
    q.SetSQL("UPDATE Cards c SET c.AccID = NULL, c.AccMemID = NULL WHERE c.AccID = :ParAccID AND "
             "c.AccMemID = "
             ":ParAccMemID");
    q.ParamByName("ParAccID").SetInt64(accId);
    q.ParamByName("ParAccMemID").SetInteger(accMemId);
    q.ExecQuery();
}

} // namespace

std::string CardTakenText() {
    return Ansi("Картата е заета");
}

void TieFreeCard(TIBTransaction& tr, std::int64_t accId, int accMemId, int cardId) {
    TIBSQL q(tr);
    q.SetSQL("UPDATE Cards c SET c.AccID = :ParAccID, c.AccMemID = :ParAccMemID WHERE c.CardID = "
             ":ParCardID AND "
             "c.AccID IS NULL");
    q.ParamByName("ParAccID").SetInt64(accId);
    q.ParamByName("ParAccMemID").SetInteger(accMemId);
    q.ParamByName("ParCardID").SetInteger(cardId);
    q.ExecQuery();
    if (q.RowsAffected() == 0) throw ERegisterRefusal(CardTakenText());
}

void ReleaseCard(TIBTransaction& tr, std::int64_t accId, int accMemId) {
    TSavepoint savepoint(tr);
    Release(tr, accId, accMemId);
    savepoint.Release();
}

void ChangeCard(TIBTransaction& tr, std::int64_t accId, int accMemId, int cardId) {
    TSavepoint savepoint(tr);
    Release(tr, accId, accMemId);
    TieFreeCard(tr, accId, accMemId, cardId);
    savepoint.Release();
}

int CardOf(TIBTransaction& tr, std::int64_t accId, int accMemId) {
    TIBSQL q(tr);
    q.SetSQL("SELECT * FROM Cards c WHERE c.AccID = :ParAccID AND c.AccMemID = :ParAccMemID;");
    q.ParamByName("ParAccID").SetInt64(accId);
    q.ParamByName("ParAccMemID").SetInteger(accMemId);
    q.ExecQuery();
    const int card = q.Eof() ? 0 : q.FieldByName("CardID").AsInteger();
    q.Close();
    return card;
}

} // namespace backoffice

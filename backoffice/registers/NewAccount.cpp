#include "backoffice/registers/NewAccount.h"

#include "platform/CodePage.h"
#include "platform/Currency.h"
#include "platform/DateTime.h"
#include "platform/Errors.h"
#include "platform/NumText.h"

namespace backoffice {

namespace {

bool IsAmount(const std::string& text) {
    return Currency::Parse(text).has_value();
}

bool IsDate(const std::string& text) {
    TDateTime d;
    return TryStrToDate(text, d);
}

bool Blank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

// An amount parameter; NULL for an empty text when `emptyIsNull`.
void SetAmount(TIBValue& p, const std::string& text, bool emptyIsNull) {
    if (emptyIsNull && Blank(text)) {
        p.Clear();
        return;
    }
    std::optional<Currency> v = Currency::Parse(text);
    if (!v) throw EConvertError("'" + text + "' is not a valid amount");
    p.SetCurrency(*v);
}

void SetDateOrNull(TIBValue& p, const std::string& text) {
    TDateTime d;
    if (Blank(text))
        p.Clear();
    else if (TryStrToDate(text, d))
        p.SetDateTime(d);
    else
        throw EConvertError("'" + text + "' is not a valid date");
}

void SetTextOrNull(TIBValue& p, const std::string& text) {
    if (text.empty())
        p.Clear();
    else
        p.SetString(text);
}

void InsertAccount(TIBTransaction& tr, const TNewAccount& a, std::int64_t accId) {
    TIBSQL q(tr);
    q.SetSQL("INSERT INTO Accounts (AccID, AccType, Overdraft, Saldo, Holds, ExpDate, LA, LimTr, "
             "LimDay, LimWeek, "
             "LastAcs) VALUES (:AccId, :AccType, :OverDraft, :Saldo, :Holds, :ExpDate, :LA, "
             ":LimTr, :LimDay, "
             ":LimWeek, CURRENT_TIMESTAMP);");
    q.ParamByName("AccId").SetInt64(accId);
    q.ParamByName("AccType").SetInteger(a.AccType);
    SetAmount(q.ParamByName("OverDraft"), a.Overdraft, false);
    SetAmount(q.ParamByName("Saldo"), a.Saldo, false);
    SetAmount(q.ParamByName("Holds"), a.Holds, false);
    SetDateOrNull(q.ParamByName("ExpDate"), a.ExpDate);
    int la = 0;
    if (!TryStrToInt(a.LA, la)) throw EConvertError("'" + a.LA + "' is not a valid integer value");
    q.ParamByName("LA").SetInteger(la);
    SetAmount(q.ParamByName("LimTr"), a.LimTr, true);
    SetAmount(q.ParamByName("LimDay"), a.LimDay, true);
    SetAmount(q.ParamByName("LimWeek"), a.LimWeek, true);
    q.ExecQuery();
}

void InsertOpeningDocument(TIBTransaction& tr, const TNewAccount& a, std::int64_t accId) {
    TIBSQL q(tr);
    q.SetSQL("INSERT INTO DocCard(TRANSID, SUMA, DOCTYPE, ACCID) SELECT gen_id(TB_DOC_ID,1), "
             "-SALDO, 35, :AccID "
             "FROM AccTypes WHERE TypeID = :AccTypeId");
    q.ParamByName("AccID").SetInt64(accId);
    q.ParamByName("AccTypeId").SetInteger(a.AccType);
    q.ExecQuery();
}

void InsertHolder(TIBTransaction& tr, const TNewAccount& a, std::int64_t accId) {
    TIBSQL q(tr);
    q.SetSQL("INSERT INTO Members (AccID, Name, Tel, PassNo, Izdaden, NaData, Komentar, AbonImage) "
             "VALUES (:AccID, :Name, :Tel, :PassNo, :Izdaden, :NaData, :Komentar, :AbonImage)");
    q.ParamByName("AccID").SetInt64(accId);
    SetTextOrNull(q.ParamByName("Name"), a.Name);
    SetTextOrNull(q.ParamByName("Tel"), a.Tel);
    SetTextOrNull(q.ParamByName("PassNo"), a.PassNo);
    SetTextOrNull(q.ParamByName("Izdaden"), a.Izdaden);
    SetDateOrNull(q.ParamByName("NaData"), a.NaData);
    SetTextOrNull(q.ParamByName("Komentar"), a.Komentar);
    SetTextOrNull(q.ParamByName("AbonImage"), a.Photo);
    q.ExecQuery();
}

} // namespace

std::string AccountNotCreatedText() {
    return Ansi("Неуспещно създаване на сметка!");
}

TNewAccountField ValidateNewAccount(const TNewAccount& a) {
    std::int64_t accId = 0;
    if (!TryStrToInt64(a.AccID, accId) || accId <= 0) return TNewAccountField::AccID;
    if (!Blank(a.NaData) && !IsDate(a.NaData)) return TNewAccountField::NaData;
    if (!IsAmount(a.Overdraft)) return TNewAccountField::Overdraft;
    if (!IsAmount(a.Holds)) return TNewAccountField::Holds;
    if (!Blank(a.LimTr) && !IsAmount(a.LimTr)) return TNewAccountField::LimTr;
    if (!Blank(a.ExpDate) && !IsDate(a.ExpDate)) return TNewAccountField::ExpDate;
    int la = 0;
    if (!TryStrToInt(a.LA, la)) return TNewAccountField::LA;
    return TNewAccountField::None;
}

void SaveNewAccount(TIBTransaction& tr, const TNewAccount& a) {
    const std::int64_t accId = StrToInt64Def(a.AccID, 0);
    try {
        try {
            InsertAccount(tr, a, accId);
        } catch (const EIBError& e) {
            // A lost connection says nothing about the account: it is said
            // as what it is.
            if (IsConnectionLost(e)) throw;
            throw ERegisterRefusal(AccountNotCreatedText());
        } catch (const std::exception&) {
            throw ERegisterRefusal(AccountNotCreatedText());
        }
        InsertOpeningDocument(tr, a, accId);
        InsertHolder(tr, a, accId);
        if (!Blank(a.CardID)) {
            int cardId = 0;
            if (!TryStrToInt(a.CardID, cardId)) throw ERegisterRefusal(CardTakenText());
            TieFreeCard(tr, accId, 0, cardId);
        }
        tr.CommitRetaining();
    } catch (...) {
        try {
            tr.RollbackRetaining();
        } catch (const EIBError&) {
            // The save's own error is the one to report.
        }
        throw;
    }
}

} // namespace backoffice

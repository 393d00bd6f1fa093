#include "zizediziv/testing/CardData.h"

#include "common/ServerProtocol.h"
#include "zizediziv/CardAuth.h"
#include "zizediziv/ReceiptLines.h"

#include <atomic>

namespace {

std::atomic<std::int64_t> g_next{1000};

template <typename T, typename Set> void SetOrNull(TIBValue& v, const std::optional<T>& value, Set set) {
    if (value)
        set(v, *value);
    else
        v.Clear();
}

} // namespace

void Execute(TIBDatabase& db, const std::string& sql) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL(sql);
    q.ExecQuery();
    tr.Commit();
}

void SelectOverlongReceiptTemplate(TIBDatabase& db, std::int64_t recNo) {
    Execute(db, "UPDATE Labels SET Selected = 'N'");
    std::string columns = "RecNo, Selected", values = std::to_string(recNo) + ", 'Y'";
    for (int item = 0; item < kLabelItems; ++item) {
        columns += std::string(", ") + LabelColumn(item);
        values += ", 'Y" + std::string(30, static_cast<char>('A' + item)) + "'";
    }
    Execute(db, "INSERT INTO Labels (" + columns + ") VALUES (" + values + ")");
}

std::optional<std::string> FirstValue(TIBDatabase& db, const std::string& sql) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL(sql);
    q.ExecQuery();
    if (q.Eof()) return std::nullopt;
    return q.Fields(0).AsString();
}

void AddTestAccount(TIBDatabase& db, TTestAccount& a) {
    const std::int64_t n = g_next++;
    a.AccID = n;
    a.PersonID = n * 100;
    a.CardID = static_cast<int>(n);
    a.CardNum = "44" + std::to_string(n);
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("INSERT INTO AccTypes (TypeID, AccName, DiscountType, DiscountFixed, DiscountTable, BonusPrag, BonusVal, "
             "STicket) VALUES (:TypeID, :AccName, :DiscountType, :DiscountFixed, :DiscountTable, :BonusPrag, "
             ":BonusVal, :STicket)");
    q.ParamByName("TypeID").SetInt64(n);
    q.ParamByName("AccName").SetString(a.AccName);
    q.ParamByName("DiscountType").SetInteger(a.DiscountType);
    q.ParamByName("DiscountFixed").SetDouble(a.DiscountFixed);
    q.ParamByName("DiscountTable").SetString(a.DiscountTable);
    q.ParamByName("BonusPrag").SetCurrency(a.BonusPrag);
    q.ParamByName("BonusVal").SetDouble(a.BonusVal);
    q.ParamByName("STicket").SetCurrency(a.STicket);
    q.ExecQuery();
    q.SetSQL("INSERT INTO Accounts (AccID, AccType, Saldo, Block, ExpDate, LA, LimTr, LimDay, LimWeek, DiscOborot, "
             "BonusToGive) VALUES (:AccID, :AccType, :Saldo, :Block, :ExpDate, :LA, :LimTr, :LimDay, :LimWeek, "
             ":DiscOborot, :BonusToGive)");
    q.ParamByName("AccID").SetInt64(n);
    q.ParamByName("AccType").SetInt64(n);
    q.ParamByName("Saldo").SetCurrency(a.Saldo);
    q.ParamByName("Block").SetInteger(a.Block);
    SetOrNull(q.ParamByName("ExpDate"), a.ExpDate, [](TIBValue& v, TDateTime d) { v.SetDateTime(d); });
    q.ParamByName("LA").SetInteger(a.LA);
    auto money = [](TIBValue& v, Currency c) { v.SetCurrency(c); };
    SetOrNull(q.ParamByName("LimTr"), a.LimTr, money);
    SetOrNull(q.ParamByName("LimDay"), a.LimDay, money);
    SetOrNull(q.ParamByName("LimWeek"), a.LimWeek, money);
    q.ParamByName("DiscOborot").SetCurrency(a.DiscOborot);
    q.ParamByName("BonusToGive").SetCurrency(a.BonusToGive);
    q.ExecQuery();
    q.SetSQL("INSERT INTO Members (AccID, AccMemID, Name, PIN) VALUES (:AccID, 0, :Name, :PIN)");
    q.ParamByName("AccID").SetInt64(n);
    q.ParamByName("Name").SetString(a.Name);
    SetOrNull(q.ParamByName("PIN"), a.Pin, [](TIBValue& v, int pin) { v.SetInteger(pin); });
    q.ExecQuery();
    q.SetSQL("INSERT INTO Cards (CardID, CardNum, ExpDate, Block, AccID, AccMemID) "
             "VALUES (:CardID, :CardNum, :ExpDate, :Block, :AccID, 0)");
    q.ParamByName("CardID").SetInt64(n);
    q.ParamByName("CardNum").SetString(a.CardNum);
    SetOrNull(q.ParamByName("ExpDate"), a.CardExpDate, [](TIBValue& v, TDateTime d) { v.SetDateTime(d); });
    q.ParamByName("Block").SetInteger(a.CardBlock);
    q.ParamByName("AccID").SetInt64(n);
    q.ExecQuery();
    tr.Commit();
}

Currency AccountMoney(TIBDatabase& db, std::int64_t accID, const char* column) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL(std::string("SELECT ") + column + " FROM Accounts WHERE AccID = :AccID");
    q.ParamByName("AccID").SetInt64(accID);
    q.ExecQuery();
    return q.Eof() ? Currency() : q.Fields(0).AsCurrency();
}

std::vector<TDocCardRow> DocCardRows(TIBDatabase& db, std::int64_t accID) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("SELECT DocType, Suma, Discount, DocSrvID, EcrID, CardID, AccMemID FROM DocCard WHERE AccID = :AccID "
             "ORDER BY TransID");
    q.ParamByName("AccID").SetInt64(accID);
    q.ExecQuery();
    std::vector<TDocCardRow> rows;
    for (; !q.Eof(); q.Next()) {
        TDocCardRow r;
        r.DocType = q.Fields(0).AsInteger();
        r.Suma = q.Fields(1).AsCurrency();
        if (!q.Fields(2).IsNull()) r.Discount = q.Fields(2).AsDouble();
        r.DocSrvID = q.Fields(3).AsInteger();
        r.EcrID = q.Fields(4).AsInteger();
        r.CardID = q.Fields(5).AsInteger();
        r.AccMemID = q.Fields(6).AsInteger();
        rows.push_back(r);
    }
    return rows;
}

std::vector<TEventRow> EventRows(TIBDatabase& db, int docSrvID) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("SELECT ErrCode, DocType, AccID, CardID, Suma, DocSrvID FROM EventCard WHERE DocSrvID = :D "
             "ORDER BY TransID");
    q.ParamByName("D").SetInteger(docSrvID);
    q.ExecQuery();
    std::vector<TEventRow> rows;
    for (; !q.Eof(); q.Next()) {
        TEventRow r;
        r.ErrCode = q.Fields(0).AsInteger();
        r.DocType = q.Fields(1).AsInteger();
        if (!q.Fields(2).IsNull()) r.AccID = q.Fields(2).AsInt64();
        if (!q.Fields(3).IsNull()) r.CardID = q.Fields(3).AsInteger();
        r.Suma = q.Fields(4).AsCurrency();
        r.DocSrvID = q.Fields(5).AsInteger();
        rows.push_back(r);
    }
    return rows;
}

std::vector<std::string> LogTexts(TIBDatabase& db, int docSrvID) {
    TIBTransaction tr(db, kTpbReadCommitted);
    tr.StartTransaction();
    TIBSQL q(tr);
    q.SetSQL("SELECT Buff FROM Log WHERE DocSrvID = :D ORDER BY LogID");
    q.ParamByName("D").SetInteger(docSrvID);
    q.ExecQuery();
    std::vector<std::string> texts;
    for (; !q.Eof(); q.Next())
        texts.push_back(q.Fields(0).AsString());
    return texts;
}

std::string PayAtEcr1(TCardAuthorizer& auth, const std::string& cardNum, const std::string& amount,
                      int docSrvID, const std::string& answer) {
    TServerMsg m;
    m.Set = SET_AUTH;
    m.Cop = COP_RPQ;
    m.Ecr = 1;
    m.Buff = "100001;3;" + cardNum + ";" + amount + ";;1;" + std::to_string(docSrvID) + ";";
    auth.HandleMessage(m, true);
    m.Cop = COP_ANSWER;
    m.Buff = answer;
    auth.HandleMessage(m, true);
    return answer.empty() || answer[0] == '.' ? answer : "granted";
}

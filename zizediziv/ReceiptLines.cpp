#include "zizediziv/ReceiptLines.h"

#include "common/LogFile.h"
#include "common/MerovoMsg.h"
#include "platform/CodePage.h"
#include "platform/DateTime.h"
#include "zizediziv/CardRules.h"

#include <algorithm>
#include <cctype>

namespace {

const char* const kColumns[kLabelItems] = {"PersonID", "Name",    "Available", "Saldo",  "CardID",
                                           "DocSrvID", "AccType", "STicket",   "ExpDate"};

std::string CellOf(const TIBSQL& q, int item) {
    const int index = q.FieldIndex(kColumns[item]);
    return index < 0 ? std::string() : q.Fields(static_cast<std::size_t>(index)).AsString();
}

} // namespace

const char* LabelColumn(int item) {
    return kColumns[item];
}

TLabelCell ParseLabelCell(const std::string& text) {
    TLabelCell cell;
    std::size_t i = 0;
    if (i < text.size() && text[i] == '@') {
        cell.DoubleWidth = true;
        ++i;
    }
    if (i < text.size()) {
        cell.Printed = std::toupper(static_cast<unsigned char>(text[i])) == 'Y';
        ++i;
    }
    cell.Caption = text.substr(i);
    return cell;
}

std::string FormatLabelCell(const TLabelCell& cell) {
    return std::string(cell.DoubleWidth ? "@" : "") + (cell.Printed ? "Y" : "N") + cell.Caption;
}

int TLabelTemplate::PrintedCount() const {
    int n = 0;
    for (const TLabelCell& c : Cells)
        n += c.Printed ? 1 : 0;
    return n;
}

std::string TLabelTemplate::Preview() const {
    std::string text;
    for (const TLabelCell& c : Cells)
        if (c.Printed) text += c.Caption + "\n";
    return text;
}

std::string FitReceiptAnswer(const std::string& answer, std::size_t maxBytes) {
    if (answer.size() <= maxBytes) return answer;
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < answer.size();) {
        std::size_t end = answer.find(';', start);
        if (end == std::string::npos) end = answer.size();
        lines.push_back(answer.substr(start, end - start));
        start = end + 1;
    }
    std::size_t size = answer.size();
    for (auto line = lines.rbegin(); line != lines.rend() && size > maxBytes; ++line) {
        const std::size_t cut = std::min(line->size(), size - maxBytes);
        size -= line->size();
        line->resize(line->size() - cut);
        // An "@" left at the end would double the field's ";".
        while (!line->empty() && line->back() == '@')
            line->pop_back();
        size += line->size();
    }
    std::string fitted;
    for (const std::string& line : lines)
        fitted += line + ";";
    return fitted;
}

std::string TooManyLinesText() {
    return Ansi("Избрали сте повече от пет реда за печат!\rБележката не може да бъде записана!");
}

// --- The answer side -----------------------------------------------------------------

namespace {

// The reads of an answer in a transaction of their own, ended however they
// end: one left open would hold the database's oldest snapshot until the
// next request, for hours on a quiet day.
class TAnswerReads {
public:
    explicit TAnswerReads(TIBTransaction& t) : t_(t) {
        if (!t_.InTransaction()) t_.StartTransaction();
    }
    ~TAnswerReads() {
        try {
            if (t_.InTransaction()) t_.Commit();
        } catch (const std::exception& e) {
            WriteLogException("TReceiptLines", e);
        }
    }
    TAnswerReads(const TAnswerReads&) = delete;
    TAnswerReads& operator=(const TAnswerReads&) = delete;

private:
    TIBTransaction& t_;
};

} // namespace

TReceiptLines::TReceiptLines(TIBDatabase& db)
    : trnAnswerStr_(db, kTpbReadCommitted), qrySelected_(trnAnswerStr_), qryLabels_(trnAnswerStr_),
      qryMember_(trnAnswerStr_) {}

void TReceiptLines::InitReceipts() {
    const TAnswerReads reads(trnAnswerStr_);
    {
        TIBSQL q(trnAnswerStr_);
        q.SetSQL("SELECT * FROM Labels;");
        q.ExecQuery();
        const bool hasSTicket = q.FieldIndex("STicket") >= 0;
        q.Close();
        if (!hasSTicket) {
            trnAnswerStr_.Database().ExecuteImmediate(trnAnswerStr_, "ALTER TABLE Labels ADD STicket VARCHAR(32);");
            trnAnswerStr_.Commit();
            trnAnswerStr_.StartTransaction();
        }
    }
    qryMember_.SetSQL(" SELECT M.PersonID, M.Name, A.Available, A.Saldo, A.ExpDate, C.CARDID,  T.AccName, T.STicket "
                      " FROM Members M, Accounts A, AccTypes T, CARDS C "
                      " WHERE M.PersonID = :PersonID AND M.AccID = A.AccID "
                      " AND A.ACCTYPE = T.TYPEID AND C.PersonID = M.PERSONID ");
    qryMember_.Prepare();
}

int TReceiptLines::SelectedTemplate() {
    const TAnswerReads reads(trnAnswerStr_);
    qrySelected_.Close();
    qrySelected_.SetSQL("SELECT RECNO FROM LABELS WHERE SELECTED = 'Y'");
    qrySelected_.ExecQuery();
    const int recNo = qrySelected_.Eof() ? 0 : qrySelected_.Fields(0).AsInteger();
    qrySelected_.Close();
    return recNo;
}

std::string TReceiptLines::BuildReceiptText(int templateNo, int docSrvID, Currency amount, int decimals,
                                            const std::string& personID) {
    const TAnswerReads reads(trnAnswerStr_);
    std::array<TLabelCell, kLabelItems> cells{};
    qryLabels_.Close();
    qryLabels_.SetSQL("SELECT * FROM LABELS WHERE RecNo = :RecNo");
    qryLabels_.ParamByName("RecNo").SetInteger(templateNo);
    qryLabels_.ExecQuery();
    if (!qryLabels_.Eof())
        for (int item = 0; item < kLabelItems; ++item)
            cells[static_cast<std::size_t>(item)] = ParseLabelCell(CellOf(qryLabels_, item));
    qryLabels_.Close();

    qryMember_.Close();
    qryMember_.ParamByName("PersonID").SetString(personID);
    qryMember_.ExecQuery();
    const bool found = !qryMember_.Eof();
    auto text = [&](const char* column) { return found ? qryMember_.FieldByName(column).AsString() : std::string(); };
    auto money = [&](const char* column, Currency less) {
        return found ? (qryMember_.FieldByName(column).AsCurrency() - less).ToString(decimals) : std::string();
    };

    std::string answer;
    int lines = 0;
    for (int item = 0; item < kLabelItems; ++item) {
        const TLabelCell& cell = cells[static_cast<std::size_t>(item)];
        if (!cell.Printed) continue;
        std::string value;
        switch (item) {
        case liPersonID: value = text("PersonID"); break;
        case liName: value = text("Name"); break;
        case liAvailable: value = money("Available", amount); break;
        case liSaldo: value = money("Saldo", amount); break;
        case liCardID: value = text("CardID"); break;
        case liDocSrvID: value = std::to_string(docSrvID); break;
        case liAccType: value = text("AccName"); break;
        case liSTicket: value = money("STicket", Currency()); break;
        case liExpDate:
            if (found && !qryMember_.FieldByName("ExpDate").IsNull())
                value = DateToStr(qryMember_.FieldByName("ExpDate").AsDateTime());
            break;
        default: break;
        }
        if (cell.DoubleWidth) value = DoubleWidth(value);
        answer += FitReceiptLine(cell.Caption + value) + ";";
        ++lines;
    }
    qryMember_.Close();
    for (; lines < kMaxReceiptLines; ++lines)
        answer += ";";
    // More printed items than the ECR prints would not fit one message.
    return FitReceiptAnswer(answer);
}

// --- The editor's side ---------------------------------------------------------------

TLabelTemplates::TLabelTemplates(TIBDatabase& db) : trnReceipt_(db, kTpbReadCommitted) {}

void TLabelTemplates::Open() {
    if (!trnReceipt_.InTransaction()) trnReceipt_.StartTransaction();
    Reload();
}

void TLabelTemplates::Reload() {
    rows_.clear();
    TIBSQL q(trnReceipt_);
    q.SetSQL("SELECT * FROM Labels ORDER BY RecNo;");
    q.ExecQuery();
    for (; !q.Eof(); q.Next()) {
        TLabelTemplate t;
        t.RecNo = q.FieldByName("RecNo").AsInteger();
        t.Selected = q.FieldByName("Selected").AsString() == "Y";
        for (int item = 0; item < kLabelItems; ++item)
            t.Cells[static_cast<std::size_t>(item)] = ParseLabelCell(CellOf(q, item));
        rows_.push_back(t);
    }
}

int TLabelTemplates::SelectedRow() const {
    if (rows_.empty()) return -1;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].Selected) return static_cast<int>(i);
    return 0;
}

TLabelTemplate TLabelTemplates::NewTemplate() {
    TIBSQL q(trnReceipt_);
    q.SetSQL("SELECT MAX(RECNO) AS MAXNUM FROM LABELS");
    q.ExecQuery();
    TLabelTemplate t;
    t.RecNo = (q.Eof() || q.Fields(0).IsNull() ? 0 : q.Fields(0).AsInteger()) + 1;
    return t;
}

bool TLabelTemplates::Post(const TLabelTemplate& t, bool isNew, std::string& refusal) {
    if (t.PrintedCount() > kMaxReceiptLines) {
        refusal = TooManyLinesText();
        return false;
    }
    TIBSQL q(trnReceipt_);
    q.SetSQL(isNew ? "INSERT INTO Labels (RecNo, PersonID, Name, Available, Saldo, CardID, DocSrvID, AccType, "
                     "STicket, ExpDate, Selected) VALUES (:RecNo, :PersonID, :Name, :Available, :Saldo, :CardID, "
                     ":DocSrvID, :AccType, :STicket, :ExpDate, :Selected)"
                   : "UPDATE Labels SET PersonID = :PersonID, Name = :Name, Available = :Available, Saldo = :Saldo, "
                     "CardID = :CardID, DocSrvID = :DocSrvID, AccType = :AccType, STicket = :STicket, "
                     "ExpDate = :ExpDate, Selected = :Selected WHERE RecNo = :RecNo");
    q.ParamByName("RecNo").SetInteger(t.RecNo);
    for (int item = 0; item < kLabelItems; ++item)
        q.ParamByName(kColumns[item]).SetString(FormatLabelCell(t.Cells[static_cast<std::size_t>(item)]));
    q.ParamByName("Selected").SetString(t.Selected ? "Y" : "N");
    q.ExecQuery();
    if (t.Selected) {
        TIBSQL others(trnReceipt_);
        others.SetSQL("UPDATE LABELS SET SELECTED = 'N' WHERE RECNO <> :RecNo");
        others.ParamByName("RecNo").SetInteger(t.RecNo);
        others.ExecQuery();
    }
    Reload();
    return true;
}

void TLabelTemplates::Delete(int recNo) {
    TIBSQL q(trnReceipt_);
    q.SetSQL("DELETE FROM Labels WHERE RecNo = :RecNo;");
    q.ParamByName("RecNo").SetInteger(recNo);
    q.ExecQuery();
    Reload();
}

void TLabelTemplates::Commit() {
    if (trnReceipt_.InTransaction()) trnReceipt_.Commit();
}

void TLabelTemplates::Rollback() {
    if (trnReceipt_.InTransaction()) trnReceipt_.Rollback();
}

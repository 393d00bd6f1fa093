#include "salesposter/BarFormats.h"

#include "platform/CodePage.h"

#include <cctype>

TFormatedBarsTable::TFormatedBarsTable(TIBDatabase& db) : trFmtBARs_(db, kTpbReadCommitted) {}

void TFormatedBarsTable::Open() {
    if (!trFmtBARs_.InTransaction()) trFmtBARs_.StartTransaction();
    Refresh();
}

void TFormatedBarsTable::Close() {
    if (trFmtBARs_.InTransaction()) trFmtBARs_.Commit();
}

void TFormatedBarsTable::Rollback() {
    if (trFmtBARs_.InTransaction()) trFmtBARs_.Rollback();
}

int TFormatedBarsTable::Find(int id) const {
    for (std::size_t k = 0; k < rows_.size(); ++k)
        if (rows_[k].ID == id) return static_cast<int>(k);
    return -1;
}

void TFormatedBarsTable::Refresh() {
    TIBSQL q(trFmtBARs_);
    q.SetSQL("SELECT * FROM FormatedBARs ORDER BY ID");
    std::vector<TBarFormatRow> rows;
    for (q.ExecQuery(); !q.Eof(); q.Next())
        rows.push_back({q.FieldByName("ID").AsInteger(), q.FieldByName("BARFMT").AsString(),
                        q.FieldByName("KOMENTAR").AsString()});
    rows_ = std::move(rows);
}

void TFormatedBarsTable::Run(const std::string& sql, const TBarFormatRow* row, const int* id) {
    TIBSQL q(trFmtBARs_);
    q.SetSQL(sql);
    if (row) {
        q.ParamByName("ID").SetInteger(row->ID);
        q.ParamByName("BARFMT").SetString(row->BARFMT);
        q.ParamByName("KOMENTAR").SetString(row->KOMENTAR);
    }
    if (id) q.ParamByName(row ? "OLD_ID" : "ID").SetInteger(*id);
    try {
        q.ExecQuery();
    } catch (const EIBError&) {
        trFmtBARs_.RollbackRetaining(); // the failed change leaves nothing behind
        throw;
    }
    trFmtBARs_.CommitRetaining();
    Refresh();
}

void TFormatedBarsTable::Insert(const TBarFormatRow& row) {
    Run("INSERT INTO FormatedBARs(ID,BARFMT,KOMENTAR) VALUES(:ID,:BARFMT,:KOMENTAR)", &row, nullptr);
}

void TFormatedBarsTable::Update(int oldId, const TBarFormatRow& row) {
    Run("UPDATE FormatedBARs SET ID=:ID, BARFMT=:BARFMT, KOMENTAR=:KOMENTAR WHERE ID=:OLD_ID", &row, &oldId);
}

void TFormatedBarsTable::Delete(int id) { Run("DELETE FROM FormatedBARs WHERE ID=:ID", nullptr, &id); }

std::string BarMaskErrorText(int error) {
    switch (error) {
    case 2: return Ansi("Трябва да има \"W\"");
    case 3: return Ansi("Трябва да има \"I\"");
    case 4: return Ansi("Трябва да има \"C\"");
    case 5: return Ansi("Излишни символи");
    default: return Ansi("Трябва да има \"I\" или \"W\"");
    }
}

bool BarMaskKeyAllowed(const std::string& text, char key) {
    if (key == '\b' || std::isdigit(static_cast<unsigned char>(key))) return true;
    if (key == '.') return text.find('.') == std::string::npos;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(key)));
    return upper == 'C' || upper == 'I' || upper == 'W';
}

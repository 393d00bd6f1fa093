// The rows of table FormatedBARs as the coded-barcode editor works on them:
// read in the order of their ID, inserted, changed and deleted through the
// editor's statements in one read-committed transaction that each change
// commits with retained context; and the rules of the template edit.
//
// Errors: every database failure raises EIBError; the editor tells a
// repeated number (SQL code -803) and a failed constraint (-297) apart.
#pragma once

#include "platform/IBClient.h"

#include <string>
#include <vector>

struct TBarFormatRow {
    int ID = 0;
    std::string BARFMT, KOMENTAR;
    bool operator==(const TBarFormatRow&) const = default;
};

class TFormatedBarsTable {
public:
    explicit TFormatedBarsTable(TIBDatabase& db);

    // Starts the transaction and reads the rows.
    void Open();
    // Commits what is left and ends the transaction.
    void Close();
    void Rollback();

    const std::vector<TBarFormatRow>& Rows() const { return rows_; }
    // Index of the row with the ID, -1 when none.
    int Find(int id) const;

    // Each writes its statement and commits with retained context; the rows
    // are read again, so that they stay in the order of their ID.
    void Insert(const TBarFormatRow& row);
    void Update(int oldId, const TBarFormatRow& row);
    void Delete(int id);
    void Refresh();

private:
    void Run(const std::string& sql, const TBarFormatRow* row, const int* id);

    TIBTransaction trFmtBARs_;
    std::vector<TBarFormatRow> rows_;
};

// The text of a template error (ValidateBarMask's codes).
std::string BarMaskErrorText(int error);
// The template edit takes the key (a typed character; '\b' for backspace):
// digits, ".", "C", "I", "W" in either case, but no second ".".
bool BarMaskKeyAllowed(const std::string& text, char key);

// What a search field searches: a statement with named text parameters that
// is run again with the typed text, and the rows it gave, with a current
// row (the data set behind the field). The rows are read whole when the
// statement runs; a search gives a handful.
#pragma once

#include "platform/IBClient.h"

#include <optional>
#include <string>
#include <vector>

class TIBSearchSource {
public:
    TIBSearchSource(TIBTransaction& transaction, std::string sql);

    // The statement's parameters (names upper-cased).
    std::vector<std::string> ParamNames();
    // Sets a parameter (nullopt: NULL); false, and the parameter unchanged,
    // when it cannot take the text (longer than the parameter is).
    bool SetParam(const std::string& name, const std::optional<std::string>& text);
    // Runs the statement with the parameters set (the transaction is started
    // when needed) and reads its rows; the first is current. Raises EIBError.
    void Requery();
    void Close();
    bool IsOpen() const { return open_; }

    const std::vector<std::string>& Fields() const { return fields_; }
    std::size_t RowCount() const { return rows_.size(); }
    // A value of a row; nullopt for NULL or a field the statement lacks.
    std::optional<std::string> Value(std::size_t row, const std::string& field) const;
    // The current row, -1 for none.
    int Current() const { return current_; }
    void SetCurrent(int row) { current_ = row >= 0 && row < static_cast<int>(rows_.size()) ? row : -1; }
    std::optional<std::string> CurrentValue(const std::string& field) const {
        return current_ < 0 ? std::nullopt : Value(static_cast<std::size_t>(current_), field);
    }

private:
    TIBSQL query_;
    bool open_ = false;
    std::vector<std::string> fields_;
    std::vector<std::vector<std::optional<std::string>>> rows_;
    int current_ = -1;
};

#include "receiptrelay/SearchSource.h"

#include "platform/CodePage.h"

namespace {

// Preparing and running the statement need its transaction.
void StartTransaction(TIBSQL& query) {
    TIBTransaction& t = query.Transaction();
    if (!t.InTransaction()) t.StartTransaction();
}

} // namespace

TIBSearchSource::TIBSearchSource(TIBTransaction& transaction, std::string sql) : query_(transaction) {
    query_.SetSQL(sql);
}

std::vector<std::string> TIBSearchSource::ParamNames() {
    StartTransaction(query_);
    if (!query_.Prepared()) query_.Prepare();
    std::vector<std::string> names;
    for (std::size_t i = 0; i < query_.ParamCount(); ++i)
        names.push_back(query_.Params(i).Name());
    return names;
}

bool TIBSearchSource::SetParam(const std::string& name, const std::optional<std::string>& text) {
    StartTransaction(query_);
    TIBValue& param = query_.ParamByName(name);
    if (!text) {
        param.Clear();
        return true;
    }
    const bool isText = param.Type() == TIBFieldType::Char || param.Type() == TIBFieldType::VarChar;
    if (isText && param.Size() > 0 && text->size() > static_cast<std::size_t>(param.Size())) return false;
    param.SetString(*text);
    return true;
}

void TIBSearchSource::Requery() {
    Close();
    StartTransaction(query_);
    query_.ExecQuery();
    fields_.clear();
    for (std::size_t i = 0; i < query_.FieldCount(); ++i)
        fields_.push_back(query_.Fields(i).Name());
    for (; !query_.Eof(); query_.Next()) {
        std::vector<std::optional<std::string>> row;
        for (std::size_t i = 0; i < query_.FieldCount(); ++i) {
            const TIBValue& v = query_.Fields(i);
            row.push_back(v.IsNull() ? std::nullopt : std::optional<std::string>(v.AsString()));
        }
        rows_.push_back(std::move(row));
    }
    query_.Close();
    open_ = true;
    current_ = rows_.empty() ? -1 : 0;
}

void TIBSearchSource::Close() {
    query_.Close();
    rows_.clear();
    open_ = false;
    current_ = -1;
}

std::optional<std::string> TIBSearchSource::Value(std::size_t row, const std::string& field) const {
    if (row >= rows_.size()) return std::nullopt;
    for (std::size_t i = 0; i < fields_.size(); ++i)
        if (AnsiSameText(fields_[i], field)) return rows_[row][i];
    return std::nullopt;
}

#include "orderprinter/IBEx.h"

#include "common/Currency.h"
#include "common/NumText.h"

#include <algorithm>
#include <cctype>

std::string ColonParams(const std::string& sql) {
    std::string out = sql;
    char quote = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const char c = out[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
        } else if (c == '?' && i + 1 < out.size() &&
                   (std::isalpha(static_cast<unsigned char>(out[i + 1])) || out[i + 1] == '_')) {
            out[i] = ':';
        }
    }
    return out;
}

// --- Transaction ---------------------------------------------------------------------

void TIBTransactionEx::Attach(TIBDataSetEx* ds) {
    datasets_.push_back(ds);
}

void TIBTransactionEx::Detach(TIBDataSetEx* ds) {
    datasets_.erase(std::remove(datasets_.begin(), datasets_.end(), ds), datasets_.end());
}

void TIBTransactionEx::ClearChanged() {
    for (TIBDataSetEx* ds : datasets_)
        ds->ClearChanged();
}

void TIBTransactionEx::CommitAndClear() {
    Commit();
    ClearChanged();
}

void TIBTransactionEx::RollbackAndClear() {
    Rollback();
    ClearChanged();
}

// --- Data set ------------------------------------------------------------------------

TIBDataSetEx::TIBDataSetEx(TIBTransactionEx& transaction) : transaction_(transaction) {
    transaction_.Attach(this);
}

TIBDataSetEx::~TIBDataSetEx() {
    transaction_.Detach(this);
}

void TIBDataSetEx::Open() {
    Close();
    if (!transaction_.InTransaction()) transaction_.StartTransaction();
    TIBSQL q(transaction_);
    q.SetSQL(ColonParams(SelectSQL));
    q.ExecQuery();
    for (std::size_t i = 0; i < q.FieldCount(); ++i)
        names_.push_back(q.Fields(i).Name());
    for (; !q.Eof(); q.Next()) {
        std::vector<TIBValue> row;
        row.reserve(q.FieldCount());
        for (std::size_t i = 0; i < q.FieldCount(); ++i)
            row.push_back(q.Fields(i));
        rows_.push_back(std::move(row));
    }
    q.Close();
    state_ = TState::Browse;
    current_ = rows_.empty() ? -1 : 0;
    Scrolled();
}

void TIBDataSetEx::Close() {
    state_ = TState::Inactive;
    names_.clear();
    rows_.clear();
    before_.clear();
    current_ = -1;
}

int TIBDataSetEx::FieldIndex(const std::string& name) const {
    for (std::size_t i = 0; i < names_.size(); ++i)
        if (std::equal(names_[i].begin(), names_[i].end(), name.begin(), name.end(),
                       [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                                   std::toupper(static_cast<unsigned char>(b)); }))
            return static_cast<int>(i);
    return -1;
}

const TIBValue& TIBDataSetEx::FieldByName(const std::string& name) const {
    const int index = FieldIndex(name);
    if (index < 0) throw EIBError("Field '" + name + "' not found");
    if (current_ < 0) throw EIBError("The data set has no current record");
    return Value(current_, index);
}

const TIBValue& TIBDataSetEx::Value(int row, int field) const {
    return rows_.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(field));
}

void TIBDataSetEx::Scrolled() {
    if (scrollEvents_ && AfterScroll) AfterScroll();
}

void TIBDataSetEx::MoveTo(int row) {
    if (row < 0 || row >= RecordCount() || row == current_) return;
    if (state_ == TState::Edit) Post();
    current_ = row;
    Scrolled();
}

bool TIBDataSetEx::Locate(const std::string& field, const std::string& value) {
    const int index = FieldIndex(field);
    if (index < 0) throw EIBError("Field '" + field + "' not found");
    scrollEvents_ = false;
    int found = -1;
    for (int row = 0; row < RecordCount() && found < 0; ++row)
        if (Value(row, index).AsString() == value) found = row;
    if (found >= 0) MoveTo(found);
    scrollEvents_ = true;
    if (found < 0) return false;
    Scrolled();
    return true;
}

void TIBDataSetEx::Edit() {
    if (state_ != TState::Browse || current_ < 0) return;
    before_ = rows_[static_cast<std::size_t>(current_)];
    state_ = TState::Edit;
    changed_ = true;
    if (AfterEdit) AfterEdit();
}

bool TIBDataSetEx::SetFieldText(const std::string& name, const std::string& text) {
    const int index = FieldIndex(name);
    if (index < 0) throw EIBError("Field '" + name + "' not found");
    if (current_ < 0) return false;
    TIBValue value = Value(current_, index);
    if (text.empty() && value.Type() != TIBFieldType::Char && value.Type() != TIBFieldType::VarChar) {
        value.Clear();
    } else {
        switch (value.Type()) {
        case TIBFieldType::SmallInt:
        case TIBFieldType::Integer:
        case TIBFieldType::BigInt:
            if (value.Scale() == 0) {
                std::int64_t n = 0;
                if (!TryStrToInt64(text, n)) return false;
                value.SetInt64(n);
            } else {
                const std::optional<Currency> c = Currency::Parse(text);
                if (!c) return false;
                value.SetCurrency(*c);
            }
            break;
        case TIBFieldType::Float:
        case TIBFieldType::Double: {
            double d = 0;
            if (!TryStrToFloat(text, d)) return false;
            value.SetDouble(d);
            break;
        }
        default:
            value.SetString(text);
            break;
        }
    }
    Edit();
    rows_[static_cast<std::size_t>(current_)][static_cast<std::size_t>(index)] = value;
    return true;
}

void TIBDataSetEx::Bind(TIBValue& param, const TIBValue& field) {
    if (field.IsNull()) {
        param.Clear();
        return;
    }
    switch (field.Type()) {
    case TIBFieldType::SmallInt:
    case TIBFieldType::Integer:
    case TIBFieldType::BigInt:
        if (field.Scale() == 0)
            param.SetInt64(field.AsInt64());
        else
            param.SetCurrency(field.AsCurrency());
        break;
    case TIBFieldType::Float:
    case TIBFieldType::Double:
        param.SetDouble(field.AsDouble());
        break;
    case TIBFieldType::Timestamp:
    case TIBFieldType::Date:
    case TIBFieldType::Time:
        param.SetDateTime(field.AsDateTime());
        break;
    case TIBFieldType::Boolean:
        param.SetBoolean(field.AsBoolean());
        break;
    default:
        param.SetString(field.AsString());
        break;
    }
}

bool TIBDataSetEx::Post() {
    if (state_ != TState::Edit) return true;
    if (std::all_of(ModifySQL.begin(), ModifySQL.end(), [](char c) { return std::isspace(static_cast<unsigned char>(c)); }))
        return false; // abandoned: no statement to post with
    if (!transaction_.InTransaction()) transaction_.StartTransaction();
    TIBSQL q(transaction_);
    q.SetSQL(ColonParams(ModifySQL));
    q.Prepare();
    for (std::size_t i = 0; i < q.ParamCount(); ++i) {
        TIBValue& param = q.Params(i);
        const int index = FieldIndex(param.Name());
        if (index >= 0) Bind(param, Value(current_, index));
    }
    q.ExecQuery();
    state_ = TState::Browse;
    before_.clear();
    return true;
}

void TIBDataSetEx::Cancel() {
    if (state_ != TState::Edit) return;
    rows_[static_cast<std::size_t>(current_)] = before_;
    before_.clear();
    state_ = TState::Browse;
}

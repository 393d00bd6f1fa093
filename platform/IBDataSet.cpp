// Datasets for forms; see IBDataSet.h.
#include "platform/IBDataSet.h"

#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/NumText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace {

const TFieldValue kNull;

constexpr std::int64_t Pow10(int n) {
    std::int64_t p = 1;
    for (int i = 0; i < n; ++i) p *= 10;
    return p;
}

// An integer at `decimals` with all of them: "12.50", "-0.05".
std::string FixedText(std::int64_t raw, int decimals) {
    bool neg = raw < 0;
    unsigned long long u = neg ? 0ULL - static_cast<unsigned long long>(raw) : static_cast<unsigned long long>(raw);
    std::string digits = std::to_string(u);
    if (decimals > 0) {
        auto d = static_cast<std::size_t>(decimals);
        if (digits.size() <= d) digits.insert(0, d - digits.size() + 1, '0');
        digits.insert(digits.size() - d, ".");
    }
    return neg ? "-" + digits : digits;
}

std::string Trim(std::string_view text) {
    std::size_t a = 0, b = text.size();
    while (a < b && text[a] == ' ') ++a;
    while (b > a && text[b - 1] == ' ') --b;
    return std::string(text.substr(a, b - a));
}

EConvertError NotA(const std::string& text, const char* what) {
    return EConvertError("'" + text + "' is not a valid " + what);
}

bool IsIntegerType(TIBFieldType t) {
    return t == TIBFieldType::SmallInt || t == TIBFieldType::Integer || t == TIBFieldType::BigInt;
}

std::vector<std::string> SplitNames(const std::string& names) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= names.size()) {
        std::size_t end = names.find(';', start);
        if (end == std::string::npos) end = names.size();
        std::string name = Trim(std::string_view(names).substr(start, end - start));
        if (!name.empty()) out.push_back(name);
        start = end + 1;
    }
    return out;
}

} // namespace

// --- TFieldValue ------------------------------------------------------------------

TFieldValue TFieldValue::FromScaled(std::int64_t raw, int scale) {
    TFieldValue v;
    v.kind_ = TKind::Int;
    v.int_ = raw;
    v.scale_ = static_cast<std::int8_t>(std::clamp(scale, -18, 0));
    return v;
}

TFieldValue TFieldValue::FromDouble(double d) {
    TFieldValue v;
    v.kind_ = TKind::Float;
    v.float_ = d;
    return v;
}

TFieldValue TFieldValue::FromString(std::string s) {
    TFieldValue v;
    v.kind_ = TKind::Text;
    v.text_ = std::move(s);
    return v;
}

TFieldValue TFieldValue::FromDateTime(TDateTime dt) {
    TFieldValue v;
    v.kind_ = TKind::Moment;
    v.float_ = dt.Value;
    return v;
}

TFieldValue TFieldValue::FromBoolean(bool b) {
    TFieldValue v;
    v.kind_ = TKind::Bool;
    v.int_ = b ? 1 : 0;
    return v;
}

std::optional<std::int64_t> TFieldValue::ScaledTo(int decimals) const {
    switch (kind_) {
    case TKind::Null: return 0;
    case TKind::Int: return RescaleDecimals(int_, -scale_, decimals);
    case TKind::Bool: return RescaleDecimals(int_, 0, decimals);
    case TKind::Float: {
        double v = std::round(float_ * static_cast<double>(Pow10(std::clamp(decimals, 0, 18))));
        if (!(std::fabs(v) < 9.2e18)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    case TKind::Text: {
        if (auto v = ParseScaled(text_, decimals)) return v;
        double d = 0;
        if (!TryStrToFloat(text_, d)) return std::nullopt;
        return FromDouble(d).ScaledTo(decimals);
    }
    case TKind::Moment: return std::nullopt;
    }
    return std::nullopt;
}

std::int64_t TFieldValue::AsInt64() const {
    std::optional<std::int64_t> v = ScaledTo(0);
    if (!v) throw NotA(AsString(), "integer value");
    return *v;
}

int TFieldValue::AsInteger() const {
    std::int64_t v = AsInt64();
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        throw NotA(AsString(), "integer value");
    return static_cast<int>(v);
}

double TFieldValue::AsDouble() const {
    switch (kind_) {
    case TKind::Null: return 0;
    case TKind::Int: return static_cast<double>(int_) / static_cast<double>(Pow10(-scale_));
    case TKind::Bool: return static_cast<double>(int_);
    case TKind::Float:
    case TKind::Moment: return float_;
    case TKind::Text: {
        double d = 0;
        if (!TryStrToFloat(text_, d)) throw NotA(text_, "floating point value");
        return d;
    }
    }
    return 0;
}

Currency TFieldValue::AsCurrency() const {
    if (kind_ == TKind::Float) return Currency::FromDouble(float_);
    std::optional<std::int64_t> v = ScaledTo(4);
    if (!v) throw NotA(AsString(), "amount");
    return Currency::FromRaw(*v);
}

std::string TFieldValue::AsString() const {
    switch (kind_) {
    case TKind::Null: return {};
    case TKind::Int: return FixedText(int_, -scale_);
    case TKind::Bool: return int_ ? "True" : "False";
    case TKind::Float: return FloatToStr(float_);
    case TKind::Text: return text_;
    case TKind::Moment: return DateTimeToStr(TDateTime(float_));
    }
    return {};
}

TDateTime TFieldValue::AsDateTime() const {
    switch (kind_) {
    case TKind::Null: return TDateTime(0);
    case TKind::Moment:
    case TKind::Float: return TDateTime(float_);
    case TKind::Text: {
        TDateTime dt;
        if (!TryStrToDateTime(text_, dt)) throw NotA(text_, "date");
        return dt;
    }
    default: throw NotA(AsString(), "date");
    }
}

bool TFieldValue::AsBoolean() const {
    switch (kind_) {
    case TKind::Null: return false;
    case TKind::Bool:
    case TKind::Int: return int_ != 0;
    case TKind::Text:
        if (AnsiSameText(text_, "True")) return true;
        if (AnsiSameText(text_, "False")) return false;
        return AsInt64() != 0;
    default: return AsDouble() != 0;
    }
}

bool TFieldValue::operator==(const TFieldValue& o) const {
    if (kind_ != o.kind_) return false;
    switch (kind_) {
    case TKind::Null: return true;
    case TKind::Int: {
        int decimals = std::max(-scale_, -o.scale_);
        return ScaledTo(decimals) == o.ScaledTo(decimals);
    }
    case TKind::Bool: return int_ == o.int_;
    case TKind::Float:
    case TKind::Moment: return float_ == o.float_;
    case TKind::Text: return text_ == o.text_;
    }
    return false;
}

TFieldValue ValueOfColumn(const TIBValue& column) {
    if (column.IsNull()) return {};
    switch (column.Type()) {
    case TIBFieldType::SmallInt:
    case TIBFieldType::Integer:
    case TIBFieldType::BigInt: return TFieldValue::FromScaled(column.AsScaled(column.Scale()), column.Scale());
    case TIBFieldType::Float:
    case TIBFieldType::Double: return TFieldValue::FromDouble(column.AsDouble());
    case TIBFieldType::Timestamp:
    case TIBFieldType::Date:
    case TIBFieldType::Time: return TFieldValue::FromDateTime(column.AsDateTime());
    case TIBFieldType::Boolean: return TFieldValue::FromBoolean(column.AsBoolean());
    default: return TFieldValue::FromString(column.AsString());
    }
}

void BindValue(TIBValue& param, const TFieldValue& value) {
    switch (value.Kind()) {
    case TFieldValue::TKind::Null: param.Clear(); break;
    case TFieldValue::TKind::Int:
        if (value.Scale() == 0) {
            param.SetInt64(value.Raw());
        } else if (auto raw = value.ScaledTo(4); raw && value.Scale() >= -4) {
            param.SetCurrency(Currency::FromRaw(*raw));
        } else {
            param.SetString(value.AsString()); // more decimals than an amount: the server converts the exact text
        }
        break;
    case TFieldValue::TKind::Float: param.SetDouble(value.AsDouble()); break;
    case TFieldValue::TKind::Text: param.SetString(value.AsString()); break;
    case TFieldValue::TKind::Moment: param.SetDateTime(value.AsDateTime()); break;
    case TFieldValue::TKind::Bool: param.SetBoolean(value.AsBoolean()); break;
    }
}

// --- Display formats --------------------------------------------------------------

namespace {

std::vector<std::string_view> Sections(std::string_view format) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t semi = format.find(';', start);
        out.push_back(format.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos) return out;
        start = semi + 1;
    }
}

bool IsPlaceholder(char c) { return c == '0' || c == '#' || c == '.' || c == ','; }

// The absolute value laid out by one section; "" when the value is no number.
std::string FormatSection(const TFieldValue& value, std::string_view section, bool& isZero) {
    std::size_t first = 0;
    while (first < section.size() && !IsPlaceholder(section[first])) ++first;
    std::size_t last = section.size();
    while (last > first && !IsPlaceholder(section[last - 1])) --last;
    std::string_view core = section.substr(first, last - first);
    int intMin = 0, decimals = 0, minDecimals = 0;
    bool point = false, thousands = false;
    for (char c : core) {
        if (c == '.') point = true;
        else if (c == ',' && !point) thousands = true;
        else if (c == '0') point ? (++decimals, ++minDecimals) : ++intMin;
        else if (c == '#' && point) ++decimals;
    }
    std::optional<std::int64_t> raw = value.ScaledTo(decimals);
    if (!raw) return value.AsString();
    isZero = *raw == 0;
    unsigned long long u = *raw < 0 ? 0ULL - static_cast<unsigned long long>(*raw) : static_cast<unsigned long long>(*raw);
    std::string digits = std::to_string(u);
    auto d = static_cast<std::size_t>(decimals);
    if (digits.size() <= d) digits.insert(0, d - digits.size() + 1, '0');
    std::string whole = digits.substr(0, digits.size() - d), frac = digits.substr(digits.size() - d);
    while (frac.size() > static_cast<std::size_t>(minDecimals) && frac.back() == '0') frac.pop_back();
    if (whole == "0" && intMin == 0) whole.clear();
    while (static_cast<int>(whole.size()) < intMin) whole.insert(0, "0");
    if (thousands)
        for (int i = static_cast<int>(whole.size()) - 3; i > 0; i -= 3) whole.insert(static_cast<std::size_t>(i), " ");
    std::string out(section.substr(0, first));
    out += whole;
    if (!frac.empty()) out += "." + frac;
    out += section.substr(last);
    return out;
}

} // namespace

std::string FormatNumber(const TFieldValue& value, std::string_view format) {
    if (value.IsNull()) return {};
    std::vector<std::string_view> sections = Sections(format);
    std::optional<std::int64_t> sign = value.ScaledTo(18);
    bool negative = sign && *sign < 0, zero = sign && *sign == 0;
    if (zero && sections.size() >= 3) {
        bool isZero = true;
        return sections[2].empty() ? std::string() : FormatSection(value, sections[2], isZero);
    }
    if (negative && sections.size() >= 2 && !sections[1].empty()) {
        bool isZero = false;
        return FormatSection(value, sections[1], isZero);
    }
    bool isZero = false;
    std::string text = FormatSection(value, sections[0], isZero);
    return negative && !isZero ? "-" + text : text;
}

// --- TField -----------------------------------------------------------------------

TField::TField(TDataSet& dataSet, int index, std::string name, TIBFieldType type, int size, int scale,
               int subType)
    : DisplayLabel(name), ds_(dataSet), index_(index), name_(std::move(name)), type_(type), size_(size),
      scale_(scale), subType_(subType) {}

void TField::Redescribe(int index, TIBFieldType type, int size, int scale, int subType) {
    index_ = index;
    type_ = type;
    size_ = size;
    scale_ = scale;
    subType_ = subType;
}

bool TField::IsNumeric() const {
    return IsIntegerType(type_) || type_ == TIBFieldType::Float || type_ == TIBFieldType::Double;
}

bool TField::IsText() const {
    return type_ == TIBFieldType::Char || type_ == TIBFieldType::VarChar ||
           (type_ == TIBFieldType::Blob && subType_ == 1);
}

bool TField::IsMoment() const {
    return type_ == TIBFieldType::Date || type_ == TIBFieldType::Time || type_ == TIBFieldType::Timestamp;
}

const TFieldValue& TField::ValueAt(int row) const { return ds_.Cell(row, index_); }

const TFieldValue& TField::Value() const { return ValueAt(ds_.current_); }

const TFieldValue& TField::OldValue() const {
    if (ds_.Editing() && static_cast<std::size_t>(index_) < ds_.old_.size())
        return ds_.old_[static_cast<std::size_t>(index_)];
    return Value();
}

std::string TField::TextOf(const TFieldValue& v) const {
    if (v.IsNull()) return {};
    if (v.Kind() == TFieldValue::TKind::Moment) {
        if (type_ == TIBFieldType::Date) return DateToStr(v.AsDateTime());
        if (type_ == TIBFieldType::Time) return TimeToStr(v.AsDateTime());
    }
    return v.AsString();
}

std::string TField::DisplayOf(const TFieldValue& v) const {
    if (v.IsNull()) return {};
    if (!DisplayFormat.empty()) {
        if (v.Kind() == TFieldValue::TKind::Moment) return FormatDateTime(DisplayFormat, v.AsDateTime());
        if (IsNumeric()) return FormatNumber(v, DisplayFormat);
    }
    if (type_ == TIBFieldType::Blob && subType_ != 1) return "(BLOB)";
    return TextOf(v);
}

std::string TField::DisplayText() const { return DisplayTextAt(ds_.current_); }

std::string TField::DisplayTextAt(int row) const {
    if (OnGetText) return OnGetText(*this, row);
    return DisplayOf(ValueAt(row));
}

TFieldValue TField::Conform(const TFieldValue& v) const {
    using K = TFieldValue::TKind;
    if (v.IsNull()) return v;
    bool text = v.Kind() == K::Text;
    std::string trimmed = text ? Trim(v.Text()) : std::string();
    if (IsIntegerType(type_)) {
        if (text && trimmed.empty()) return {};
        if (v.Kind() == K::Moment) throw NotA(TextOf(v), "number");
        std::optional<std::int64_t> raw = v.ScaledTo(-scale_);
        if (!raw) throw NotA(v.AsString(), scale_ == 0 ? "integer value" : "number");
        if (type_ == TIBFieldType::SmallInt && (*raw < -32768 || *raw > 32767)) throw NotA(v.AsString(), "number");
        if (type_ == TIBFieldType::Integer && (*raw < std::numeric_limits<std::int32_t>::min() ||
                                               *raw > std::numeric_limits<std::int32_t>::max()))
            throw NotA(v.AsString(), "number");
        return TFieldValue::FromScaled(*raw, scale_);
    }
    switch (type_) {
    case TIBFieldType::Float:
    case TIBFieldType::Double:
        if (text && trimmed.empty()) return {};
        if (v.Kind() == K::Moment) throw NotA(TextOf(v), "floating point value");
        return TFieldValue::FromDouble(v.AsDouble());
    case TIBFieldType::Date:
    case TIBFieldType::Time:
    case TIBFieldType::Timestamp: {
        TDateTime dt;
        if (text) {
            if (trimmed.empty()) return {};
            bool ok = type_ == TIBFieldType::Time ? TryStrToTime(trimmed, dt) : TryStrToDateTime(trimmed, dt);
            if (!ok) throw NotA(v.Text(), type_ == TIBFieldType::Time ? "time" : "date");
        } else if (v.Kind() == K::Moment || v.Kind() == K::Float) {
            dt = v.AsDateTime();
        } else {
            throw NotA(v.AsString(), "date");
        }
        if (type_ == TIBFieldType::Date) dt = TDateTime(std::floor(dt.Value));
        if (type_ == TIBFieldType::Time) dt = TDateTime(dt.Value - std::floor(dt.Value));
        return TFieldValue::FromDateTime(dt);
    }
    case TIBFieldType::Boolean:
        if (text && trimmed.empty()) return {};
        return TFieldValue::FromBoolean(v.AsBoolean());
    default: return TFieldValue::FromString(TextOf(v));
    }
}

void TField::SetValue(const TFieldValue& value) {
    ds_.CheckActive();
    if (!ds_.Editing()) throw EDatabaseError(ds_.Name + ": Dataset not in edit or insert mode");
    if (ReadOnly) throw EDatabaseError("Field '" + name_ + "' cannot be modified");
    ds_.FieldChanged(*this, Conform(value));
}

void TField::SetAsString(const std::string& text) { SetValue(TFieldValue::FromString(text)); }

// --- TDataLink --------------------------------------------------------------------

TDataLink::~TDataLink() { SetDataSet(nullptr); }

void TDataLink::SetDataSet(TDataSet* dataSet) {
    if (dataSet == ds_) return;
    if (ds_) ds_->RemoveLink(this);
    ds_ = dataSet;
    if (ds_) ds_->AddLink(this);
}

bool TDataLink::Active() const { return ds_ && ds_->Active(); }

// --- TSQLText ---------------------------------------------------------------------

std::string TSQLText::Text() const {
    std::string out;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        if (i) out += '\n';
        out += Lines[i];
    }
    return out;
}

void TSQLText::SetText(std::string_view text) {
    Lines.clear();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        Lines.emplace_back(line);
        start = end + 1;
    }
}

bool TSQLText::Empty() const {
    return std::all_of(Lines.begin(), Lines.end(),
                       [](const std::string& l) { return l.find_first_not_of(" \t") == std::string::npos; });
}

// --- TDataSet ---------------------------------------------------------------------

TDataSet::TDataSet() = default;

TDataSet::~TDataSet() {
    for (TDataLink* link : links_) link->ds_ = nullptr;
}

void TDataSet::AddFieldDef(const std::string& name, TIBFieldType type, int size, int scale) {
    fieldDefs_.push_back({name, type, size, scale, type == TIBFieldType::Blob ? 1 : 0});
}

void TDataSet::AddLink(TDataLink* link) { links_.push_back(link); }
void TDataSet::RemoveLink(TDataLink* link) { std::erase(links_, link); }

template <typename F> void TDataSet::Notify(F each) {
    if (disabled_ > 0) return;
    // A callback may drop links (a control closing its form): walk a copy.
    std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links)
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) each(*link);
}

void TDataSet::NotifyRows(const TRowChange& change, bool after) {
    Notify([&](TDataLink& l) {
        auto& f = after ? l.OnRowsChanged : l.OnRowsChanging;
        if (f) f(change);
    });
}

void TDataSet::NotifyScroll() {
    Notify([](TDataLink& l) {
        if (l.OnScroll) l.OnScroll();
    });
}

void TDataSet::NotifyState() {
    Notify([](TDataLink& l) {
        if (l.OnStateChange) l.OnStateChange();
    });
}

void TDataSet::NotifyData(TField* field) {
    Notify([field](TDataLink& l) {
        if (l.OnDataChange) l.OnDataChange(field);
    });
}

void TDataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError(Name + ": Cannot perform this operation on a closed dataset");
}

TField& TDataSet::Fields(int index) const {
    if (index < 0 || index >= FieldCount())
        throw EDatabaseError(Name + ": List index out of bounds (" + std::to_string(index) + ")");
    return *fields_[static_cast<std::size_t>(index)];
}

TField* TDataSet::FindField(std::string_view name) const {
    for (const auto& f : fields_)
        if (AnsiSameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

TField& TDataSet::FieldByName(std::string_view name) const {
    if (TField* f = FindField(name)) return *f;
    throw EDatabaseError(Name + ": Field '" + std::string(name) + "' not found");
}

void TDataSet::InternalOpen(std::vector<TColumn>& columns, std::vector<TRow>&) { columns = fieldDefs_; }
void TDataSet::InternalFetch(bool, std::vector<TRow>&) {}
TFieldValue TDataSet::LoadCell(const TFieldValue&) const { return {}; }

const TFieldValue& TDataSet::Cell(int row, int column) const {
    if (row < 0 || row >= RecordCount() || column < 0) return kNull;
    const TRow& r = rows_[static_cast<std::size_t>(row)];
    const auto col = static_cast<std::size_t>(column);
    if (col >= r.size()) return kNull;
    if (r.size() > fields_.size() && fields_.size() + col < r.size() && !r[fields_.size() + col].IsNull()) {
        try {
            ResolveCell(row, column);
        } catch (const std::exception&) {
            return kNull; // painting and reading go on; an edit of the record raises (ResolveRow)
        }
    }
    return r[col];
}

void TDataSet::ResolveCell(int row, int column) const {
    TRow& r = rows_[static_cast<std::size_t>(row)];
    TFieldValue& pending = r[fields_.size() + static_cast<std::size_t>(column)];
    r[static_cast<std::size_t>(column)] = LoadCell(pending);
    pending.Clear();
}

void TDataSet::ResolveRow(int row) const {
    if (row < 0 || row >= RecordCount()) return;
    const TRow& r = rows_[static_cast<std::size_t>(row)];
    for (std::size_t i = fields_.size(); i < r.size() && i < 2 * fields_.size(); ++i)
        if (!r[i].IsNull()) ResolveCell(row, static_cast<int>(i - fields_.size()));
}

int TDataSet::FetchMore(bool all) {
    if (!CanFetchMore()) return 0;
    std::vector<TRow> rows;
    InternalFetch(all, rows);
    if (rows.empty()) return 0;
    const TRowChange change{TRowChange::Insert, RecordCount(), static_cast<int>(rows.size())};
    NotifyRows(change, false);
    for (TRow& row : rows) rows_.push_back(std::move(row));
    NotifyRows(change, true);
    if (current_ < 0) {
        bof_ = eof_ = false;
        SetCurrent(0);
    }
    return change.Count;
}

bool TDataSet::FetchUpTo(int row) {
    while (row >= RecordCount() && CanFetchMore())
        if (FetchMore() == 0) break;
    return row < RecordCount();
}

ERecordChanged::ERecordChanged(const std::string& dataSetName, std::vector<TChange> changes)
    : EDatabaseError([&] {
          std::string text =
              dataSetName + ": the record was changed by another user since it was read:";
          for (const TChange& c : changes)
              text += " " + c.FieldName + " '" + c.Read + "' -> '" + c.Stored + "'" +
                      (c.Collides ? " (typed '" + c.Typed + "')" : "");
          return text;
      }()),
      changes_(std::move(changes)) {}

void TDataSet::MergeStored(const std::vector<TStoredValue>& stored) {
    TRow& row = rows_.at(static_cast<std::size_t>(current_));
    std::vector<ERecordChanged::TChange> changes;
    bool collides = false;
    for (const TStoredValue& s : stored) {
        const auto i = static_cast<std::size_t>(s.Field);
        if (s.Value == old_.at(i)) continue;
        const TField& f = *fields_.at(i);
        const bool typed = !(row[i] == old_[i]);
        ERecordChanged::TChange& c = changes.emplace_back();
        c.FieldName = f.FieldName();
        c.Label = f.DisplayLabel;
        c.Read = f.TextOf(old_[i]);
        c.Stored = f.TextOf(s.Value);
        c.Collides = typed && !(row[i] == s.Value);
        if (typed) c.Typed = f.TextOf(row[i]);
        collides = collides || c.Collides;
        if (!typed) row[i] = s.Value;
        old_[i] = s.Value;
    }
    if (changes.empty()) return;
    NotifyData(nullptr);
    if (collides) throw ERecordChanged(Name, std::move(changes));
}

void TDataSet::InternalPost(bool, const TRow&, const TRow&) {}
void TDataSet::InternalDelete(const TRow&) {}
bool TDataSet::InternalRefreshRow(TRow&) { return true; }

void TDataSet::Open() {
    if (Active()) return;
    std::vector<TColumn> columns;
    std::vector<TRow> rows;
    InternalOpen(columns, rows);
    // Field objects of columns that stay are kept: controls and forms hold them.
    std::vector<std::unique_ptr<TField>> fields;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const TColumn& c = columns[i];
        auto same = std::find_if(fields_.begin(), fields_.end(),
                                 [&](const auto& f) { return f && AnsiSameText(f->FieldName(), c.Name); });
        if (same != fields_.end()) {
            (*same)->Redescribe(static_cast<int>(i), c.Type, c.Size, c.Scale, c.SubType);
            fields.push_back(std::move(*same));
        } else {
            fields.push_back(std::make_unique<TField>(*this, static_cast<int>(i), c.Name, c.Type, c.Size, c.Scale,
                                                      c.SubType));
        }
    }
    NotifyRows({TRowChange::Reset, 0}, false);
    fields_ = std::move(fields);
    rows_ = std::move(rows);
    old_.clear();
    state_ = TDataSetState::dsBrowse;
    current_ = rows_.empty() ? -1 : 0;
    bof_ = true;
    eof_ = rows_.empty();
    modified_ = false;
    NotifyRows({TRowChange::Reset, 0}, true);
    Notify([](TDataLink& l) {
        if (l.OnActiveChange) l.OnActiveChange();
    });
    NotifyState();
    NotifyScroll();
    if (AfterOpen) AfterOpen(*this);
    if (AfterScroll) AfterScroll(*this);
}

void TDataSet::Close() {
    if (!Active()) return;
    InternalClose();
    NotifyRows({TRowChange::Reset, 0}, false);
    rows_.clear();
    old_.clear();
    state_ = TDataSetState::dsInactive;
    current_ = -1;
    bof_ = eof_ = true;
    modified_ = false;
    NotifyRows({TRowChange::Reset, 0}, true);
    Notify([](TDataLink& l) {
        if (l.OnActiveChange) l.OnActiveChange();
    });
    NotifyState();
}

void TDataSet::EnableControls() {
    if (disabled_ == 0 || --disabled_ > 0) return;
    NotifyRows({TRowChange::Reset, 0}, false);
    NotifyRows({TRowChange::Reset, 0}, true);
    Notify([](TDataLink& l) {
        if (l.OnActiveChange) l.OnActiveChange();
    });
    NotifyState();
    NotifyScroll();
}

void TDataSet::SetCurrent(int row) {
    if (row == current_) return;
    current_ = row;
    NotifyScroll();
    if (AfterScroll) AfterScroll(*this);
}

bool TDataSet::CheckBrowseMode() {
    CheckActive();
    if (!Editing()) return true;
    UpdateRecord();
    if (modified_) return Post();
    Cancel();
    return true;
}

void TDataSet::UpdateRecord() {
    Notify([](TDataLink& l) {
        if (l.OnUpdateRecord) l.OnUpdateRecord();
    });
}

void TDataSet::First() {
    if (!CheckBrowseMode()) return;
    bof_ = true;
    eof_ = rows_.empty();
    SetCurrent(rows_.empty() ? -1 : 0);
}

void TDataSet::Last() {
    if (!CheckBrowseMode()) return;
    FetchMore(true);
    eof_ = true;
    bof_ = rows_.empty();
    SetCurrent(RecordCount() - 1);
}

void TDataSet::Next() {
    if (!CheckBrowseMode()) return;
    if (FetchUpTo(current_ + 1)) {
        bof_ = eof_ = false;
        SetCurrent(current_ + 1);
    } else {
        eof_ = true;
    }
}

void TDataSet::Prior() {
    if (!CheckBrowseMode()) return;
    if (current_ > 0) {
        bof_ = eof_ = false;
        SetCurrent(current_ - 1);
    } else {
        bof_ = true;
    }
}

int TDataSet::MoveBy(int distance) {
    if (!CheckBrowseMode() || rows_.empty()) return 0;
    if (distance > 0) FetchUpTo(current_ + distance);
    int target = std::clamp(current_ + distance, 0, RecordCount() - 1);
    bool clipped = target != current_ + distance;
    bof_ = clipped && distance < 0;
    eof_ = clipped && distance > 0;
    int moved = target - current_;
    SetCurrent(target);
    return moved;
}

void TDataSet::SetRecNo(int recNo) {
    if (!CheckBrowseMode() || rows_.empty()) return;
    FetchUpTo(recNo - 1);
    bof_ = eof_ = false;
    SetCurrent(std::clamp(recNo, 1, RecordCount()) - 1);
}

bool TDataSet::Locate(const std::string& fieldName, const std::string& text, TLocateOptions options) {
    if (!CheckBrowseMode()) return false;
    const TField& field = FieldByName(fieldName);
    const bool caseless = options & loCaseInsensitive, partial = options & loPartialKey;
    const std::string key = caseless ? AnsiUpperCase(text) : text;
    const auto col = static_cast<std::size_t>(field.Index());
    auto matches = [&](std::string_view value) {
        if (partial ? value.size() < key.size() : value.size() != key.size()) return false;
        for (std::size_t i = 0; i < key.size(); ++i) {
            auto c = static_cast<unsigned char>(value[i]);
            if ((caseless ? AnsiUpperChar(c) : c) != static_cast<unsigned char>(key[i])) return false;
        }
        return true;
    };
    for (std::size_t r = 0; r < rows_.size() || FetchUpTo(static_cast<int>(r)); ++r) {
        const TFieldValue& v = Cell(static_cast<int>(r), static_cast<int>(col));
        bool hit = v.Kind() == TFieldValue::TKind::Text ? matches(v.Text()) : matches(field.TextOf(v));
        if (hit) {
            bof_ = eof_ = false;
            SetCurrent(static_cast<int>(r));
            return true;
        }
    }
    return false;
}

bool TDataSet::BeginWrite(TWrite kind) {
    if (ReadOnly || !CanWrite(kind)) throw EDatabaseError(Name + ": Cannot modify a read-only dataset");
    return true;
}

void TDataSet::InsertRow(int row) {
    NotifyRows({TRowChange::Insert, row}, false);
    rows_.insert(rows_.begin() + row, TRow(fields_.size()));
    current_ = row;
    NotifyRows({TRowChange::Insert, row}, true);
}

void TDataSet::RemoveRow(int row) {
    NotifyRows({TRowChange::Remove, row}, false);
    rows_.erase(rows_.begin() + row);
    current_ = rows_.empty() ? -1 : std::min(row, RecordCount() - 1);
    bof_ = eof_ = rows_.empty();
    NotifyRows({TRowChange::Remove, row}, true);
}

bool TDataSet::Edit() {
    CheckActive();
    if (Editing()) return true;
    if (rows_.empty()) return Insert();
    BeginWrite(TWrite::Modify);
    if (BeforeEdit && !BeforeEdit(*this)) return false;
    ResolveRow(current_); // what is posted is the record as a whole
    old_ = CurrentValues();
    state_ = TDataSetState::dsEdit;
    modified_ = false;
    NotifyState();
    if (AfterEdit) AfterEdit(*this);
    return true;
}

bool TDataSet::Insert() { return NewRecord(false); }

bool TDataSet::Append() { return NewRecord(true); }

bool TDataSet::NewRecord(bool atEnd) {
    if (!CheckBrowseMode()) return false;
    BeginWrite(TWrite::Insert);
    if (BeforeInsert && !BeforeInsert(*this)) return false;
    InsertRow(atEnd ? RecordCount() : std::max(current_, 0));
    old_.assign(fields_.size(), TFieldValue());
    state_ = TDataSetState::dsInsert;
    bof_ = eof_ = false;
    NotifyScroll();
    NotifyState();
    if (OnNewRecord) OnNewRecord(*this);
    modified_ = false; // defaults alone are no change: moving away drops the record
    NotifyData(nullptr);
    if (AfterInsert) AfterInsert(*this);
    if (AfterScroll) AfterScroll(*this);
    return true;
}

void TDataSet::FieldChanged(TField& field, const TFieldValue& value) {
    rows_[static_cast<std::size_t>(current_)][static_cast<std::size_t>(field.Index())] = value;
    modified_ = true;
    NotifyData(&field);
}

bool TDataSet::Post() {
    CheckActive();
    if (!Editing()) return true;
    UpdateRecord();
    if (BeforePost && !BeforePost(*this)) return false;
    const bool inserting = state_ == TDataSetState::dsInsert;
    try {
        InternalPost(inserting, CurrentValues(), old_);
    } catch (const EIBError& e) {
        if (OnPostError && OnPostError(*this, e) == TDataAction::daAbort) return false;
        throw;
    }
    state_ = TDataSetState::dsBrowse;
    old_.clear();
    modified_ = false;
    NotifyState();
    if (ForcedRefresh && HasRowRefresh()) {
        TRow row = CurrentValues();
        if (InternalRefreshRow(row)) {
            rows_[static_cast<std::size_t>(current_)] = std::move(row);
            NotifyData(nullptr);
        }
    }
    if (AfterPost) AfterPost(*this);
    return true;
}

void TDataSet::Cancel() {
    if (!Active() || !Editing()) return;
    const bool inserting = state_ == TDataSetState::dsInsert;
    state_ = TDataSetState::dsBrowse;
    modified_ = false;
    if (inserting) {
        old_.clear();
        RemoveRow(current_);
        NotifyScroll();
    } else {
        rows_[static_cast<std::size_t>(current_)] = std::move(old_);
        old_.clear();
        NotifyData(nullptr);
    }
    NotifyState();
    if (AfterCancel) AfterCancel(*this);
    if (inserting && AfterScroll) AfterScroll(*this);
}

bool TDataSet::Delete() {
    CheckActive();
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return true;
    }
    if (rows_.empty()) throw EDatabaseError(Name + ": Cannot perform this operation on an empty dataset");
    BeginWrite(TWrite::Delete);
    if (BeforeDelete && !BeforeDelete(*this)) return false;
    Cancel(); // a pending edit: the record goes as the database holds it
    try {
        InternalDelete(CurrentValues());
    } catch (const EIBError& e) {
        if (OnDeleteError && OnDeleteError(*this, e) == TDataAction::daAbort) return false;
        throw;
    }
    RemoveRow(current_);
    NotifyScroll();
    if (AfterDelete) AfterDelete(*this);
    if (AfterScroll) AfterScroll(*this);
    return true;
}

bool TDataSet::Refresh() {
    CheckActive();
    if (BeforeRefresh && !BeforeRefresh(*this)) return false;
    if (!CheckBrowseMode()) return false;
    if (HasRowRefresh()) {
        if (rows_.empty()) return true;
        TRow row = CurrentValues();
        if (InternalRefreshRow(row)) {
            rows_[static_cast<std::size_t>(current_)] = std::move(row);
            NotifyData(nullptr);
        } else {
            // Gone from the database: gone from the dataset.
            RemoveRow(current_);
            NotifyScroll();
            if (AfterScroll) AfterScroll(*this);
        }
    } else if (CanReopen()) {
        ReopenOnKey();
    }
    return true;
}

void TDataSet::ReopenOnKey() {
    const std::vector<std::string> names = SplitNames(KeyFields);
    std::vector<TFieldValue> values;
    for (const std::string& name : names) values.push_back(FieldByName(name).Value());
    const int recNo = RecNo();
    DisableControls();
    try {
        Close();
        Open();
    } catch (...) {
        EnableControls();
        throw;
    }
    int found = -1;
    std::vector<TField*> keys;
    for (const std::string& name : names) keys.push_back(FindField(name));
    if (!keys.empty() && std::find(keys.begin(), keys.end(), nullptr) == keys.end()) {
        for (int r = 0; r < RecordCount() && found < 0; ++r) {
            bool same = true;
            for (std::size_t k = 0; k < keys.size() && same; ++k) same = keys[k]->ValueAt(r) == values[k];
            if (same) found = r;
        }
    }
    if (found < 0 && !rows_.empty()) found = std::clamp(recNo, 1, RecordCount()) - 1;
    current_ = found;
    bof_ = eof_ = rows_.empty();
    EnableControls();
    if (AfterScroll) AfterScroll(*this);
}

// --- TIBDataSet -------------------------------------------------------------------

TIBDataSet::TIBDataSet(TIBTransaction* transaction) : transaction_(transaction) {}

TIBDataSet::~TIBDataSet() = default;

void TIBDataSet::SetTransaction(TIBTransaction& transaction) {
    if (&transaction == transaction_) return;
    Close();
    select_.reset();
    insert_.reset();
    modify_.reset();
    delete_.reset();
    refresh_.reset();
    transaction_ = &transaction;
}

TFieldValue& TIBDataSet::ParamByName(std::string_view name) { return params_[AnsiUpperCase(name)]; }

bool TIBDataSet::CanWrite(TWrite kind) const {
    switch (kind) {
    case TWrite::Insert: return !InsertSQL.Empty();
    case TWrite::Modify: return !ModifySQL.Empty();
    case TWrite::Delete: return !DeleteSQL.Empty();
    }
    return false;
}

void TIBDataSet::StartTransaction() {
    if (!transaction_) throw EDatabaseError(Name + ": the dataset has no transaction");
    if (!transaction_->InTransaction()) transaction_->StartTransaction();
}

TIBSQL& TIBDataSet::Statement(std::unique_ptr<TIBSQL>& slot, const TSQLText& text) {
    StartTransaction();
    if (!slot) slot = std::make_unique<TIBSQL>(*transaction_);
    slot->SetSQL(text.Text());
    slot->Prepare();
    return *slot;
}

void TIBDataSet::BindRecord(TIBSQL& q, const TRow& row, const TRow& old) {
    for (std::size_t i = 0; i < q.ParamCount(); ++i) {
        TIBValue& p = q.Params(i);
        const std::string& name = p.Name();
        TField* field = nullptr;
        if (name.starts_with("OLD_") && (field = FindField(std::string_view(name).substr(4)))) {
            BindValue(p, old.at(static_cast<std::size_t>(field->Index())));
        } else if ((field = FindField(name))) {
            BindValue(p, row.at(static_cast<std::size_t>(field->Index())));
        } else if (auto it = params_.find(name); it != params_.end()) {
            BindValue(p, it->second);
        } else {
            throw EDatabaseError(Name + ": Field '" + name + "' not found");
        }
    }
}

void TIBDataSet::InternalOpen(std::vector<TColumn>& columns, std::vector<TRow>& rows) {
    if (SelectSQL.Empty()) throw EDatabaseError(Name + ": the dataset has no select statement");
    TIBSQL& q = Statement(select_, SelectSQL);
    for (std::size_t i = 0; i < q.ParamCount(); ++i) {
        auto it = params_.find(q.Params(i).Name());
        if (it != params_.end()) BindValue(q.Params(i), it->second);
        else q.Params(i).Clear();
    }
    q.ExecQuery();
    const std::size_t n = q.FieldCount();
    for (std::size_t i = 0; i < n; ++i) {
        const TIBValue& c = q.Fields(i);
        bool text = c.Type() == TIBFieldType::Char || c.Type() == TIBFieldType::VarChar;
        columns.push_back({c.Name(), c.Type(), text ? c.Size() : 0, c.Scale(), c.SubType()});
    }
    FetchRows(PacketRecords > 0 ? static_cast<std::size_t>(PacketRecords) : std::numeric_limits<std::size_t>::max(),
              rows);
}

// Up to `limit` rows from the open cursor; the cursor closes at its end, and
// on an error. A deferred blob keeps its id in the row's second half.
void TIBDataSet::FetchRows(std::size_t limit, std::vector<TRow>& rows) {
    TIBSQL& q = *select_;
    const std::size_t n = q.FieldCount();
    try {
        for (std::size_t fetched = 0; !q.Eof() && fetched < limit; q.Next(), ++fetched) {
            TRow& row = rows.emplace_back();
            row.reserve(DeferBlobs ? 2 * n : n);
            for (std::size_t i = 0; i < n; ++i) {
                const TIBValue& c = q.Fields(i);
                row.push_back(DeferBlobs && c.Type() == TIBFieldType::Blob ? TFieldValue() : ValueOfColumn(c));
            }
            if (DeferBlobs)
                for (std::size_t i = 0; i < n; ++i) {
                    const TIBValue& c = q.Fields(i);
                    row.push_back(c.Type() == TIBFieldType::Blob && !c.IsNull() ? TFieldValue::FromInt64(c.BlobId())
                                                                                 : TFieldValue());
                }
        }
    } catch (...) {
        q.Close();
        throw;
    }
    if (q.Eof()) q.Close();
}

bool TIBDataSet::InternalCanFetch() const { return select_ && select_->Open() && !select_->Eof(); }

void TIBDataSet::InternalFetch(bool all, std::vector<TRow>& rows) {
    if (!InternalCanFetch()) return;
    FetchRows(all || PacketRecords <= 0 ? std::numeric_limits<std::size_t>::max()
                                         : static_cast<std::size_t>(PacketRecords),
              rows);
}

void TIBDataSet::InternalClose() {
    if (select_ && select_->Open()) select_->Close();
}

TFieldValue TIBDataSet::LoadCell(const TFieldValue& pending) const {
    if (!select_) throw EDatabaseError(Name + ": the dataset has no statement to read its blobs with");
    return TFieldValue::FromString(select_->ReadBlob(pending.AsInt64()));
}

namespace {

std::string TrimWhite(std::string_view text) {
    const auto white = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && white(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && white(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

bool IsNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '.' ||
           c == '"';
}

// Whether `word` stands at `at` as a word of its own, any case.
bool WordAt(std::string_view sql, std::size_t at, std::string_view word) {
    if (at + word.size() > sql.size() || (at > 0 && IsNameChar(sql[at - 1]))) return false;
    if (at + word.size() < sql.size() && IsNameChar(sql[at + word.size()])) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (std::toupper(static_cast<unsigned char>(sql[at + k])) != word[k]) return false;
    return true;
}

// A plain "UPDATE <table> SET <column> = <value>, ... WHERE <condition>":
// the table (with its alias), the columns set and the condition; an empty
// table when the statement has another shape. Quotes and parentheses are
// stepped over.
struct TUpdateParts {
    std::string Table;
    std::vector<std::string> Columns;
    std::string Where;
};

TUpdateParts SplitUpdate(std::string_view text) {
    std::string trimmed = TrimWhite(text);
    while (!trimmed.empty() && trimmed.back() == ';')
        trimmed = TrimWhite(trimmed.substr(0, trimmed.size() - 1));
    const std::string_view sql = trimmed;
    if (!WordAt(sql, 0, "UPDATE")) return {};
    std::size_t set = std::string_view::npos, where = std::string_view::npos;
    std::vector<std::size_t> commas;
    int depth = 0;
    for (std::size_t i = 0; i < sql.size() && where == std::string_view::npos; ++i) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            const std::size_t end = sql.find(c, i + 1);
            if (end == std::string_view::npos) return {};
            i = end;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            --depth;
        } else if (depth == 0 && set == std::string_view::npos) {
            if (WordAt(sql, i, "SET")) set = i;
        } else if (depth == 0) {
            if (c == ',')
                commas.push_back(i);
            else if (WordAt(sql, i, "WHERE"))
                where = i;
        }
    }
    if (set == std::string_view::npos || where == std::string_view::npos) return {};
    TUpdateParts parts;
    parts.Table = TrimWhite(sql.substr(6, set - 6));
    parts.Where = TrimWhite(sql.substr(where + 5));
    commas.push_back(where);
    std::size_t from = set + 3;
    for (std::size_t to : commas) {
        const std::string_view item = sql.substr(from, to - from);
        const std::size_t eq = item.find('=');
        std::string column =
            eq == std::string_view::npos ? std::string() : TrimWhite(item.substr(0, eq));
        if (column.empty() || !std::all_of(column.begin(), column.end(), IsNameChar)) return {};
        parts.Columns.push_back(std::move(column));
        from = to + 1;
    }
    if (parts.Table.empty() || parts.Where.empty()) return {};
    return parts;
}

// The field name of a column as an update sets it: "c.AccID" is AccID.
std::string_view ColumnField(std::string_view column) {
    if (const std::size_t dot = column.rfind('.'); dot != std::string_view::npos)
        column.remove_prefix(dot + 1);
    if (column.size() >= 2 && column.front() == '"' && column.back() == '"')
        column = column.substr(1, column.size() - 2);
    return column;
}

[[noreturn]] void ThrowRecordGone(const std::string& name) {
    throw EIBError(name +
                   ": the record was not found; another user may have changed or deleted it");
}

} // namespace

void TIBDataSet::MergeWithStoredRecord(const TRow& row, const TRow& old) {
    const TUpdateParts parts = SplitUpdate(ModifySQL.Text());
    if (parts.Table.empty())
        throw EDatabaseError(Name +
                             ": the modify statement is not a plain UPDATE ... SET ... WHERE, "
                             "so what is stored cannot be checked");
    std::string columns;
    std::vector<int> fields;
    for (const std::string& column : parts.Columns)
        if (const TField* f = FindField(ColumnField(column))) {
            columns += (columns.empty() ? "" : ", ") + column;
            fields.push_back(f->Index());
        }
    if (fields.empty()) return;
    TIBSQL& q = Statement(lock_, "SELECT " + columns + " FROM " + parts.Table + " WHERE " +
                                     parts.Where + " WITH LOCK");
    BindRecord(q, row, old);
    q.ExecQuery();
    if (q.Eof()) {
        q.Close();
        ThrowRecordGone(Name);
    }
    std::vector<TStoredValue> stored;
    for (std::size_t i = 0; i < fields.size(); ++i)
        stored.push_back({fields[i], ValueOfColumn(q.Fields(i))});
    q.Close();
    MergeStored(stored);
}

void TIBDataSet::InternalPost(bool inserting, const TRow& row, const TRow& old) {
    if (inserting || !CheckConcurrentChanges) return WriteRecord(inserting, row, old);
    // A change that is not written gives its record's lock back: the
    // record stays free for the others while the form shows why.
    StartTransaction();
    TIBDatabase& db = transaction_->Database();
    db.ExecuteImmediate(*transaction_, "SAVEPOINT DATASET_POST");
    try {
        MergeWithStoredRecord(row, old);
        WriteRecord(false, row, old);
    } catch (...) {
        try {
            db.ExecuteImmediate(*transaction_, "ROLLBACK TO SAVEPOINT DATASET_POST");
        } catch (const EIBError&) {
            // The transaction itself is gone with the connection; the first error tells.
        }
        throw;
    }
    db.ExecuteImmediate(*transaction_, "RELEASE SAVEPOINT DATASET_POST");
}

void TIBDataSet::WriteRecord(bool inserting, const TRow& row, const TRow& old) {
    TIBSQL& q = inserting ? Statement(insert_, InsertSQL) : Statement(modify_, ModifySQL);
    BindRecord(q, row, old);
    q.ExecQuery();
    q.Close();
    // An update that meets no row has not stored the change: say so.
    if (!inserting && q.StatementType() == TIBStatementType::Update && q.RowsAffected() == 0)
        ThrowRecordGone(Name);
}

void TIBDataSet::InternalDelete(const TRow& row) {
    TIBSQL& q = Statement(delete_, DeleteSQL);
    BindRecord(q, row, row);
    q.ExecQuery();
    q.Close();
    if (q.StatementType() == TIBStatementType::Delete && q.RowsAffected() == 0)
        throw EIBError(Name + ": the record was not found; another user may have deleted it");
}

bool TIBDataSet::InternalRefreshRow(TRow& row) {
    TIBSQL& q = Statement(refresh_, RefreshSQL);
    BindRecord(q, row, row);
    q.ExecQuery();
    if (q.Eof()) return false;
    for (std::size_t i = 0; i < q.FieldCount(); ++i)
        if (TField* f = FindField(q.Fields(i).Name())) {
            const auto k = static_cast<std::size_t>(f->Index());
            row[k] = ValueOfColumn(q.Fields(i));
            if (row.size() > FieldCount() + k) row[FieldCount() + k].Clear(); // read now, no longer deferred
        }
    q.Close();
    return true;
}

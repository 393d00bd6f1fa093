#include "dbf/TzDataSet.h"

#include "dbf/DbfError.h"
#include "dbf/DbfUtil.h"
#include "platform/CodePage.h"
#include "platform/Errors.h"
#include "platform/NumText.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Runs engine commands with the exceptions switch off for a clean-up step,
// keeping the code of the failure being reported.
class TQuietEngine {
public:
    TQuietEngine() : code_(DbfError()), saved_(DbfExceptionsOff()) {}
    ~TQuietEngine() {
        if (saved_) DbfExceptionsOn();
        if (code_) DbfRestoreErrorCode(code_);
    }

private:
    std::uint16_t code_;
    bool saved_;
};

std::string FieldDefText(const std::string& name, const std::string& type, int length, int decimals) {
    return name + "," + type + "," + std::to_string(length) + "," + std::to_string(decimals);
}

} // namespace

// --- TDbfField ---------------------------------------------------------------

TDbfField::TDbfField(TTzDataSet& dataSet, int fieldNo, const TDbfFieldInfo& info)
    : ds_(dataSet), fieldNo_(fieldNo), info_(info) {}

TFieldType TDbfField::DataType() const {
    switch (info_.Type) {
    case 'C': return TFieldType::ftString;
    case 'D': return TFieldType::ftDate;
    case 'N':
    case 'F': return info_.Decimals > 0 ? TFieldType::ftFloat : TFieldType::ftLargeint;
    case 'L': return TFieldType::ftBoolean;
    case 'M': return TFieldType::ftMemo;
    default: return TFieldType::ftUnknown;
    }
}

std::uint8_t* TDbfField::Slot() const {
    ds_.CheckActive();
    return ds_.Work() + info_.WorkOffset;
}

std::uint8_t* TDbfField::WritableSlot() {
    ds_.CheckActive();
    if (ds_.State() != TDataSetState::dsEdit && ds_.State() != TDataSetState::dsInsert)
        throw EDatabaseError("Dataset not in edit or insert mode");
    return ds_.Work() + info_.WorkOffset;
}

std::string TDbfField::Text() const {
    const std::uint8_t* w = Slot();
    return std::string(reinterpret_cast<const char*>(w + 1), w[0]);
}

bool TDbfField::IsNull() const { return info_.Type == 'D' && AsDateTime().Value == 0; }

std::string TDbfField::AsString() const {
    switch (DataType()) {
    case TFieldType::ftString: {
        std::string s = Text();
        std::size_t end = s.find_last_not_of(' ');
        s.resize(end == std::string::npos ? 0 : end + 1);
        return s;
    }
    case TFieldType::ftFloat: return FloatToStr(AsFloat());
    case TFieldType::ftLargeint: return std::to_string(AsInteger());
    case TFieldType::ftBoolean: return AsBoolean() ? "True" : "False";
    case TFieldType::ftDate: {
        TDateTime dt = AsDateTime();
        if (dt.Value == 0) return {};
        std::string text = DateToStr(dt), picture;
        return DbfDateCheck(text, picture) ? picture : text;
    }
    default: return {};
    }
}

double TDbfField::AsFloat() const {
    const std::uint8_t* w = Slot();
    switch (DataType()) {
    case TFieldType::ftFloat: {
        double v;
        std::memcpy(&v, w, 8);
        return DbfRoundToDecimals(v, info_.Decimals);
    }
    case TFieldType::ftLargeint: return static_cast<double>(AsInteger());
    case TFieldType::ftString: {
        double v = 0;
        std::string s = AsString();
        if (!TryStrToFloat(s, v, FormatSettings().DecimalSeparator))
            throw EConvertError("'" + s + "' is not a valid floating point value");
        return v;
    }
    case TFieldType::ftDate: return AsDateTime().Value;
    case TFieldType::ftMemo: return static_cast<double>(AsInteger());
    default: throw EConvertError("Cannot access field '" + info_.Name + "' as type Float");
    }
}

Currency TDbfField::AsCurrency() const {
    if (DataType() == TFieldType::ftLargeint) {
        // A field of 20 digits holds more than money can: refused as FromDouble refuses.
        constexpr std::int64_t kMaxUnits = std::numeric_limits<std::int64_t>::max() / Currency::kScale;
        const std::int64_t units = AsInteger();
        if (units > kMaxUnits || units < -kMaxUnits) throw ERangeError("Currency value out of range");
        return Currency::FromUnits(units);
    }
    return Currency::FromDouble(AsFloat());
}

std::int64_t TDbfField::AsInteger() const {
    const std::uint8_t* w = Slot();
    switch (DataType()) {
    case TFieldType::ftLargeint: {
        std::int64_t v;
        std::memcpy(&v, w, 8);
        return v;
    }
    case TFieldType::ftMemo: {
        std::int32_t v;
        std::memcpy(&v, w, 4);
        return v;
    }
    case TFieldType::ftFloat: {
        double v = std::round(AsFloat());
        if (!(std::fabs(v) < 9.2e18)) throw ERangeError("Range check error");
        return static_cast<std::int64_t>(v);
    }
    case TFieldType::ftString: {
        std::int64_t v = 0;
        std::string s = AsString();
        if (!TryStrToInt64(s, v)) throw EConvertError("'" + s + "' is not a valid integer value");
        return v;
    }
    case TFieldType::ftBoolean: return AsBoolean() ? 1 : 0;
    default: throw EConvertError("Cannot access field '" + info_.Name + "' as type Integer");
    }
}

bool TDbfField::AsBoolean() const {
    const std::uint8_t* w = Slot();
    switch (DataType()) {
    case TFieldType::ftBoolean: return w[0] != 0;
    case TFieldType::ftString: {
        std::string s = DbfUpper(AsString());
        if (s.empty()) return false;
        if (s[0] == 'T' || s[0] == 'Y') return true;
        if (s[0] == 'F' || s[0] == 'N') return false;
        throw EConvertError("'" + AsString() + "' is not a valid boolean value");
    }
    default: return AsInteger() != 0;
    }
}

TDateTime TDbfField::AsDateTime() const {
    if (DataType() != TFieldType::ftDate)
        throw EConvertError("Cannot access field '" + info_.Name + "' as type DateTime");
    return DbfPictureToDate(Text());
}

void TDbfField::StoreText(const std::string& text) {
    std::uint8_t* w = WritableSlot();
    std::size_t max = info_.Type == 'D' ? 10 : static_cast<std::size_t>(info_.Length);
    std::size_t n = std::min(text.size(), max);
    w[0] = static_cast<std::uint8_t>(n);
    std::memcpy(w + 1, text.data(), n);
}

void TDbfField::StoreDouble(double v) {
    std::uint8_t* w = WritableSlot();
    std::memcpy(w, &v, 8);
}

void TDbfField::StoreInteger(std::int64_t v) {
    std::uint8_t* w = WritableSlot();
    if (info_.Type == 'M') {
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            throw ERangeError("Range check error");
        auto v32 = static_cast<std::int32_t>(v);
        std::memcpy(w, &v32, 4);
    } else {
        std::memcpy(w, &v, 8);
    }
}

void TDbfField::SetAsString(const std::string& value) {
    WritableSlot();
    switch (DataType()) {
    case TFieldType::ftString: StoreText(value); return;
    case TFieldType::ftFloat: {
        if (DbfAllTrim(value).empty()) return Clear();
        double v = 0;
        if (!TryStrToFloat(value, v, FormatSettings().DecimalSeparator))
            throw EConvertError("'" + value + "' is not a valid floating point value");
        return StoreDouble(v);
    }
    case TFieldType::ftLargeint:
    case TFieldType::ftMemo: {
        if (DbfAllTrim(value).empty()) return Clear();
        std::int64_t v = 0;
        if (!TryStrToInt64(value, v)) throw EConvertError("'" + value + "' is not a valid integer value");
        return StoreInteger(v);
    }
    case TFieldType::ftBoolean: {
        std::string s = DbfUpper(DbfAllTrim(value));
        if (s.empty() || s == "F" || s == "FALSE" || s == "N" || s == "NO") return SetAsBoolean(false);
        if (s == "T" || s == "TRUE" || s == "Y" || s == "YES") return SetAsBoolean(true);
        throw EConvertError("'" + value + "' is not a valid boolean value");
    }
    case TFieldType::ftDate: {
        if (DbfAllTrim(value) == DbfAllTrim(DbfBlankDate()) || DbfAllTrim(value).empty())
            return Clear();
        TDateTime dt = DbfPictureToDateLoose(value);
        if (dt.Value == 0) throw EConvertError("'" + value + "' is not a valid date");
        return SetAsDateTime(dt);
    }
    default: return;
    }
}

void TDbfField::SetAsFloat(double value) {
    switch (DataType()) {
    case TFieldType::ftFloat: return StoreDouble(value);
    case TFieldType::ftLargeint:
    case TFieldType::ftMemo: {
        double r = std::round(value);
        if (!(std::fabs(r) < 9.2e18)) throw ERangeError("Range check error");
        return StoreInteger(static_cast<std::int64_t>(r));
    }
    case TFieldType::ftDate: return SetAsDateTime(TDateTime(value));
    case TFieldType::ftString: return StoreText(FloatToStr(value));
    default: throw EConvertError("Cannot access field '" + info_.Name + "' as type Float");
    }
}

void TDbfField::SetAsCurrency(Currency value) {
    if (DataType() == TFieldType::ftLargeint || DataType() == TFieldType::ftMemo)
        return StoreInteger(value.Rounded(0).Raw() / Currency::kScale);
    // Rounded on the exact value: 1.005 as a double lies below 1.005.
    if (DataType() == TFieldType::ftFloat && info_.Decimals <= 4)
        value = value.Rounded(info_.Decimals);
    SetAsFloat(value.ToDouble());
}

void TDbfField::SetAsInteger(std::int64_t value) {
    switch (DataType()) {
    case TFieldType::ftLargeint:
    case TFieldType::ftMemo: return StoreInteger(value);
    case TFieldType::ftFloat: return StoreDouble(static_cast<double>(value));
    case TFieldType::ftBoolean: return SetAsBoolean(value != 0);
    case TFieldType::ftString: return StoreText(std::to_string(value));
    default: throw EConvertError("Cannot access field '" + info_.Name + "' as type Integer");
    }
}

void TDbfField::SetAsBoolean(bool value) {
    if (DataType() == TFieldType::ftString) return StoreText(value ? "T" : "F");
    if (DataType() != TFieldType::ftBoolean)
        throw EConvertError("Cannot access field '" + info_.Name + "' as type Boolean");
    WritableSlot()[0] = value ? 1 : 0;
}

void TDbfField::SetAsDateTime(TDateTime value) {
    if (DataType() == TFieldType::ftString) return StoreText(DateToStr(value));
    if (DataType() != TFieldType::ftDate)
        throw EConvertError("Cannot access field '" + info_.Name + "' as type DateTime");
    std::uint8_t* w = WritableSlot();
    if (value.Value == 0) return StoreText(DbfBlankDate());
    int n = DbfPictureOfDate(value, reinterpret_cast<char*>(w + 1));
    if (n < 0) {
        DbfShowMessage("        Invalid date       ");
        return StoreText(DbfBlankDate());
    }
    w[0] = static_cast<std::uint8_t>(n);
}

void TDbfField::Clear() {
    switch (DataType()) {
    case TFieldType::ftString: StoreText({}); return;
    case TFieldType::ftDate: StoreText(DbfBlankDate()); return;
    case TFieldType::ftFloat: StoreDouble(0); return;
    case TFieldType::ftBoolean: WritableSlot()[0] = 0; return;
    default: StoreInteger(0); return;
    }
}

// --- TTzDataSet --------------------------------------------------------------

TTzDataSet::TTzDataSet() { DbfEnsureDatasetLayerStarted(); }

TTzDataSet::~TTzDataSet() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; the failure is in DbfError().
    }
}

void TTzDataSet::CheckActive() const {
    if (!Active()) throw EDatabaseError("Cannot perform this operation on a closed dataset");
}

void TTzDataSet::CheckCanModify() const {
    if (!GetCanModify()) throw EDatabaseError("Cannot modify a read-only dataset");
}

bool TTzDataSet::SelectArea(const std::string& label) {
    if (area_ == 0) {
        DbfSetError(1103, "Database is not open [" + name_ + "." + label + "]");
        return false;
    }
    if (dbf::CurrentArea() != area_) dbf::Select(area_);
    dbf::EngineSettings().HideDeleted = hideDeletedRecs_;
    dbf::EngineSettings().Ansi = tableLanguage_ == tlAnsi;
    return true;
}

void TTzDataSet::Open() {
    if (Active()) return;
    const std::string fileName = FileNameToOpen();
    bool opened = false;
    try {
        opened = OpenTable(fileName);
    } catch (...) {
        if (area_) {
            TQuietEngine quiet;
            dbf::Select(area_);
            dbf::USE("");
            area_ = 0;
        }
        throw;
    }
    if (!opened || DbfError() != 0) {
        if (area_) {
            TQuietEngine quiet;
            dbf::Select(area_);
            dbf::USE("");
            area_ = 0;
        }
        throw EVazidError(DbfErrorText());
    }
    dbf::Select(area_);
    work_ = dbf::WorkRecord();
    const TDbfTable* table = dbf::CurrentTable();
    fields_.clear();
    for (std::size_t i = 0; i < table->Fields.size(); ++i)
        fields_.push_back(std::make_unique<TDbfField>(*this, static_cast<int>(i) + 1, table->Fields[i]));
    state_ = TDataSetState::dsBrowse;
    First();
}

void TTzDataSet::Close() {
    if (!Active()) return;
    fields_.clear();
    state_ = TDataSetState::dsInactive;
    eof_ = bof_ = true;
    work_ = nullptr;
    int area = std::exchange(area_, 0);
    dbf::Select(area);
    dbf::USE("");
}

bool TTzDataSet::CheckBrowseMode() {
    CheckActive();
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return Post();
    return true;
}

void TTzDataSet::AfterMove(bool visibleFound) {
    if (!visibleFound) eof_ = bof_ = true;
}

void TTzDataSet::ReturnTo(std::uint32_t recNo) {
    if (recNo >= 1 && recNo <= dbf::CurrentTable()->RecordCount) dbf::Dbf4RawGo(recNo);
}

void TTzDataSet::First() {
    if (!CheckBrowseMode()) return;
    SelectArea("s_GoTopWhile");
    dbf::GoTop();
    bool empty = dbf::CurrentTable()->RecordCount == 0 || dbf::RecNo() > dbf::CurrentTable()->RecordCount;
    eof_ = empty;
    bof_ = true;
}

void TTzDataSet::Last() {
    if (!CheckBrowseMode()) return;
    SelectArea("s_GoBottomWhile");
    dbf::GoBottom();
    bool empty = dbf::CurrentTable()->RecordCount == 0 || dbf::RecNo() > dbf::CurrentTable()->RecordCount;
    eof_ = true;
    bof_ = empty;
}

void TTzDataSet::Next() {
    if (!CheckBrowseMode() || eof_) return;
    SelectArea("s_Skip");
    std::uint32_t from = dbf::RecNo();
    bool stepped = dbf::SKIP(1);
    bof_ = false;
    if (!stepped) {
        // A record that cannot be read (a file cut short) ends the scan; the
        // error stays reported and the dataset on the last record it read.
        eof_ = true;
        TQuietEngine quiet;
        ReturnTo(from);
    } else if (dbf::AtEof()) {
        // Past the last record the dataset stays on it, as a dataset does.
        eof_ = true;
        ReturnTo(from);
    }
}

void TTzDataSet::Prior() {
    if (!CheckBrowseMode() || bof_) return;
    SelectArea("s_Skip");
    std::uint32_t from = dbf::RecNo();
    bool stepped = dbf::SKIP(-1);
    eof_ = false;
    if (!stepped) {
        // As in Next: a failed step ends the scan.
        bof_ = true;
        TQuietEngine quiet;
        ReturnTo(from);
    } else if (dbf::dBOF()) {
        bof_ = true;
    }
}

std::int64_t TTzDataSet::RecNo() {
    CheckActive();
    SelectArea("s_RecNo");
    return IsEmpty() ? 0 : dbf::RecNo();
}

void TTzDataSet::SetRecNo(std::int64_t n) {
    if (!CheckBrowseMode()) return;
    SelectArea("s_Go");
    if (dbf::GO(n)) eof_ = bof_ = false;
}

std::int64_t TTzDataSet::RecordCount() {
    CheckActive();
    SelectArea("s_RecCount");
    return dbf::RecCount();
}

bool TTzDataSet::Append() {
    CheckActive();
    CheckCanModify();
    if (!CheckBrowseMode()) return false;
    SelectArea("s_ClearRecord");
    dbf::ClearRecord();
    state_ = TDataSetState::dsInsert;
    return true;
}

bool TTzDataSet::Edit() {
    CheckActive();
    CheckCanModify();
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) return true;
    if (IsEmpty()) return Append();
    SelectArea("s_Go");
    // The record as the file holds it now, not as it was read.
    if (!dbf::GO(dbf::RecNo())) return false;
    state_ = TDataSetState::dsEdit;
    return true;
}

bool TTzDataSet::Post() {
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return true;
    CheckCanModify();
    bool inserting = state_ == TDataSetState::dsInsert;
    if (inserting) work_[0] = 0;
    bool ok = inserting ? AppendWithLock() : ReplaceWithLock();
    if (!ok) return false;
    state_ = TDataSetState::dsBrowse;
    eof_ = bof_ = false;
    return true;
}

void TTzDataSet::Cancel() {
    CheckActive();
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) return;
    state_ = TDataSetState::dsBrowse;
    SelectArea("s_Go");
    std::uint32_t rec = dbf::RecNo();
    if (!IsEmpty() && rec >= 1 && rec <= dbf::CurrentTable()->RecordCount)
        dbf::GO(rec);
    else
        dbf::ClearRecord();
}

bool TTzDataSet::Delete() {
    CheckActive();
    CheckCanModify();
    if (state_ == TDataSetState::dsInsert) {
        Cancel();
        return false;
    }
    if (IsEmpty()) throw EDatabaseError("Cannot perform this operation on an empty dataset");
    if (state_ == TDataSetState::dsEdit) Cancel();
    if (!DeleteWithLock()) return false;
    if (hideDeletedRecs_) {
        // The record is no longer visible: on to the next one, or back.
        SelectArea("s_Skip");
        dbf::SKIP(1);
        if (dbf::dEOF()) {
            dbf::GoBottom();
            eof_ = true;
            if (dbf::RecNo() > dbf::CurrentTable()->RecordCount) bof_ = true;
        }
    }
    return true;
}

bool TTzDataSet::Restore() {
    CheckActive();
    CheckCanModify();
    if (IsEmpty()) return false;
    DoBeforeRestore();
    if (!RestoreWithLock()) return false;
    DoAfterRestore();
    return true;
}

void TTzDataSet::DoBeforeRestore() {
    if (BeforeRestore) BeforeRestore(*this);
}

void TTzDataSet::DoAfterRestore() {
    if (AfterRestore) AfterRestore(*this);
}

TDbfField& TTzDataSet::Fields(int index) {
    CheckActive();
    if (index < 0 || index >= FieldCount()) throw EDatabaseError("List index out of bounds (" + std::to_string(index) + ")");
    return *fields_[static_cast<std::size_t>(index)];
}

TDbfField* TTzDataSet::FindField(const std::string& name) {
    for (auto& f : fields_)
        if (AnsiSameText(f->FieldName(), name)) return f.get();
    return nullptr;
}

TDbfField& TTzDataSet::FieldByName(const std::string& name) {
    CheckActive();
    if (TDbfField* f = FindField(name)) return *f;
    throw EDatabaseError(name_ + ": Field '" + name + "' not found");
}

bool TTzDataSet::CreateTableFromFields(const std::string& fileName, const std::vector<std::string>& defs) {
    if (defs.empty()) {
        DbfShowMessage("FieldList.Count is <= 0 trying to create a database");
        return false;
    }
    std::vector<TDbfFieldDef> fields;
    for (const std::string& def : defs) {
        if (DbfOccurs(",", def) != 3) return false;
        std::vector<std::string> part;
        std::size_t start = 0;
        for (int i = 0; i < 4; ++i) {
            std::size_t comma = def.find(',', start);
            part.push_back(DbfAllTrim(def.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
            start = comma + 1;
        }
        std::string name = part[0].substr(0, 10);
        std::string requestedType = part[1].substr(0, 1);
        char type = requestedType.empty() ? ' ' : static_cast<char>(AnsiUpperChar(static_cast<unsigned char>(requestedType[0])));
        int length = DbfStrToInt(part[2]);
        int decimals = DbfStrToInt(part[3]);
        if (type == 'X') continue;
        TDbfFieldDef f{name, type, length, decimals};
        if (type == 'B' || type == 'G' || type == 'P') f.Type = 'M';
        if (!std::strchr("CDFLMN", f.Type)) f.Type = 'C';
        if (f.Type == 'N' || f.Type == 'F') {
            f.Length = std::min(length, 20);
            f.Decimals = std::clamp(decimals, 0, 18);
            if (f.Decimals > 0 && f.Length - f.Decimals < 2) f.Decimals = std::max(0, f.Length - 2);
        } else if (f.Type == 'C') {
            if (length >= 255) f.Length = 254;
            f.Decimals = 0;
        }
        if (f.Type != type || f.Length != length || f.Decimals != decimals) {
            DbfShowMessage("Invalid field definition for " + name_ + ": " +
                           FieldDefText(name, requestedType, length, decimals) +
                           ". Will use corrected definition: " +
                           FieldDefText(name, std::string(1, f.Type), f.Length, f.Decimals));
        }
        fields.push_back(f);
    }
    bool saved = DbfExceptionsOff();
    CreateDBF(fileName, fields);
    if (saved) DbfExceptionsOn();
    return DbfError() == 0;
}

bool DbfDeleted(TTzDataSet& dataSet) {
    dataSet.CheckActive();
    dataSet.SelectArea("Deleted");
    return dbf::Deleted();
}

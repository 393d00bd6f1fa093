// Datasets for forms: rows held in memory, a current record, editing states
// and the hooks and listeners that forms and data-aware controls hang on
// them, in place of the data-aware components the forms were written for.
//   TFieldValue  one cell: NULL, a scaled integer, a float, a text (or blob
//                bytes), a moment or a boolean; also a statement parameter
//   TField       one column of a dataset: name, type, title, display format,
//                read-only, typed reads and writes of the current record
//   TDataSet     the rows, the current record, the states Inactive, Browse,
//                Edit and Insert, hooks and listeners; on its own an
//                in-memory table whose columns AddFieldDef describes
//   TIBDataSet   a TDataSet filled by a select statement and written back by
//                insert, modify, delete and refresh statements
//   TDataLink    a listener of one dataset (grids, edits, locators)
//
//   TIBTransaction trn(db, kTpbReadCommitted);
//   TIBDataSet ds(&trn);
//   ds.SelectSQL = "SELECT TypeID, AccName FROM AccTypes ORDER BY TypeID";
//   ds.ModifySQL = "UPDATE AccTypes SET TypeID = :TypeID, AccName = :AccName"
//                  " WHERE TypeID = :OLD_TypeID";
//   ds.Open();                       // starts trn when it is not active
//   ds.Edit();
//   ds.FieldByName("AccName").SetAsString(name);
//   ds.Post();                       // false: a hook aborted it
//
// Statements name the current record's values ":X" and the values before the
// edit ":OLD_X" (X a field name, any case); a name that is no field takes the
// dataset's parameter of that name (ParamByName). Open fetches every row,
// blobs included, and closes the cursor; the rows stay when the transaction
// ends. Texts are Windows-1251 bytes, as the database layer gives them.
//
// Errors: the dataset's own misuse raises EDatabaseError (closed dataset,
// not in edit state, no such field, read-only); a text that is not a value
// of the field's type raises EConvertError; the database's refusals raise
// EIBError, after the post and delete error hooks had their say; a post that
// meets another's change of the same column raises ERecordChanged
// (TIBDataSet::CheckConcurrentChanges). Hooks whose
// name starts with "Before" return false to abort the operation silently
// (the operation returns false). Listeners are told after the hooks, and not
// at all while DisableControls is in force. Main thread only.
#pragma once

#include "platform/Currency.h"
#include "platform/DataSetState.h"
#include "platform/DateTime.h"
#include "platform/IBClient.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One cell or parameter. Reading NULL gives 0, "" or 0.0 (test IsNull); a
// value that does not convert raises EConvertError.
class TFieldValue {
public:
    enum class TKind : std::uint8_t { Null, Int, Float, Text, Moment, Bool };

    TFieldValue() = default; // NULL
    // An integer counting units of 10^scale (scale 0 or negative): 1250 at -2 is 12.50.
    static TFieldValue FromScaled(std::int64_t raw, int scale);
    static TFieldValue FromInt64(std::int64_t v) { return FromScaled(v, 0); }
    static TFieldValue FromCurrency(Currency v) { return FromScaled(v.Raw(), -4); }
    static TFieldValue FromDouble(double v);
    static TFieldValue FromString(std::string v);
    static TFieldValue FromDateTime(TDateTime v);
    static TFieldValue FromBoolean(bool v);

    TKind Kind() const { return kind_; }
    bool IsNull() const { return kind_ == TKind::Null; }
    int Scale() const { return scale_; }  // of an Int
    std::int64_t Raw() const { return int_; } // an Int at its scale, a Bool as 0 or 1
    const std::string& Text() const { return text_; } // of a Text, "" for others

    std::int64_t AsInt64() const; // halves away from zero
    int AsInteger() const;
    double AsDouble() const;
    Currency AsCurrency() const; // exact for an Int of up to four decimals
    // An Int with its scale's decimals ("12.50"), a Float as FloatToStr, a
    // Moment as DateTimeToStr, a Bool "True" or "False".
    std::string AsString() const;
    TDateTime AsDateTime() const;
    bool AsBoolean() const;
    // A value at `decimals` (Int, Float or a number text); nullopt otherwise.
    std::optional<std::int64_t> ScaledTo(int decimals) const;

    // As a parameter is set: ds.ParamByName("ParAccID").SetInt64(12).
    void Clear() { *this = TFieldValue(); }
    void SetInt64(std::int64_t v) { *this = FromInt64(v); }
    void SetInteger(int v) { *this = FromInt64(v); }
    void SetCurrency(Currency v) { *this = FromCurrency(v); }
    void SetDouble(double v) { *this = FromDouble(v); }
    void SetString(std::string v) { *this = FromString(std::move(v)); }
    void SetDateTime(TDateTime v) { *this = FromDateTime(v); }
    void SetBoolean(bool v) { *this = FromBoolean(v); }

    // Same kind and value (Ints compare by value whatever their scales).
    bool operator==(const TFieldValue& o) const;

private:
    TKind kind_ = TKind::Null;
    std::int8_t scale_ = 0;
    std::int64_t int_ = 0;
    double float_ = 0; // Float, Moment
    std::string text_;
};

// The value of a statement's column, blobs read whole; and a parameter set
// from a cell (an Int of up to four decimals goes as an exact amount).
TFieldValue ValueOfColumn(const TIBValue& column);
void BindValue(TIBValue& param, const TFieldValue& value);

// A number with a display format: sections "positive;negative;zero", each of
// literal text and the placeholders "0" (a digit always), "#" (a digit when
// needed), "." (the decimal point) and "," (thousands separated by blanks).
// A negative value with an empty negative section takes the positive one
// with a "-"; given three sections, zero shows its own (an empty one shows
// nothing): "0.00" 5 -> "5.00", "00" 7 -> "07", "0.00;;;" 0 -> "".
std::string FormatNumber(const TFieldValue& value, std::string_view format);

class TDataSet;

// A post that found the edited record changed in the database since it was
// read, in a column the edit changed too, to another value. Nothing was
// written; the record stays in edit, now over what is stored (see
// TIBDataSet::CheckConcurrentChanges).
class ERecordChanged : public EDatabaseError {
public:
    // One column changed in the database: the field, its title, and the
    // values as the field shows them for typing: read, stored now and, when
    // the edit changed it too, typed (empty otherwise).
    struct TChange {
        std::string FieldName, Label;
        std::string Read, Stored, Typed;
        bool Collides = false; // the edit changed it to another value
    };
    ERecordChanged(const std::string& dataSetName, std::vector<TChange> changes);
    const std::vector<TChange>& Changes() const { return changes_; }

private:
    std::vector<TChange> changes_;
};

class TField {
public:
    TField(TDataSet& dataSet, int index, std::string name, TIBFieldType type, int size, int scale, int subType);

    const std::string& FieldName() const { return name_; }
    int Index() const { return index_; }
    TDataSet& DataSet() const { return ds_; }
    TIBFieldType DataType() const { return type_; }
    int Scale() const { return scale_; } // 0, or minus the decimals of a scaled number
    int Size() const { return size_; }   // declared characters of a text, 0 for others
    bool IsNumeric() const;              // integers, scaled numbers, floats
    bool IsBlob() const { return type_ == TIBFieldType::Blob; }
    bool IsText() const;                 // CHAR, VARCHAR and text blobs
    bool IsMoment() const;               // DATE, TIME, TIMESTAMP

    std::string DisplayLabel;  // the column title; the field name until set
    std::string DisplayFormat; // numbers: see FormatNumber; moments: a FormatDateTime picture
    bool ReadOnly = false;
    // When set, the text shown for the field in place of DisplayText's own.
    std::function<std::string(const TField& field, int row)> OnGetText;

    // The current record's value; while editing, the edited value.
    const TFieldValue& Value() const;
    // The value before the edit: NULL in a new record, the value itself in browse state.
    const TFieldValue& OldValue() const;
    // Any row's value (0-based), without moving the current record.
    const TFieldValue& ValueAt(int row) const;
    bool IsNull() const { return Value().IsNull(); }

    std::int64_t AsInt64() const { return Value().AsInt64(); }
    int AsInteger() const { return Value().AsInteger(); }
    double AsFloat() const { return Value().AsDouble(); }
    Currency AsCurrency() const { return Value().AsCurrency(); }
    TDateTime AsDateTime() const { return Value().AsDateTime(); }
    bool AsBoolean() const { return Value().AsBoolean(); }
    // The value as an edit box shows it for typing: a date as DateToStr, a
    // time as TimeToStr, a timestamp as DateTimeToStr, "" for NULL.
    std::string AsString() const { return TextOf(Value()); }
    std::string AsStringAt(int row) const { return TextOf(ValueAt(row)); }
    // The value as a grid shows it: OnGetText, else DisplayFormat, else AsString.
    std::string DisplayText() const;
    std::string DisplayTextAt(int row) const;

    // Writes into the current record: the dataset must be in edit or insert
    // state and the field not read-only (EDatabaseError). The value is
    // turned into the field's type: numbers are rounded to the field's
    // decimals (halves away from zero), texts parsed for number and moment
    // fields, where "" stands for NULL (EConvertError for a bad text).
    void SetValue(const TFieldValue& value);
    void SetAsString(const std::string& text);
    void SetAsInt64(std::int64_t v) { SetValue(TFieldValue::FromInt64(v)); }
    void SetAsInteger(int v) { SetValue(TFieldValue::FromInt64(v)); }
    void SetAsFloat(double v) { SetValue(TFieldValue::FromDouble(v)); }
    void SetAsCurrency(Currency v) { SetValue(TFieldValue::FromCurrency(v)); }
    void SetAsDateTime(TDateTime v) { SetValue(TFieldValue::FromDateTime(v)); }
    void SetAsBoolean(bool v) { SetValue(TFieldValue::FromBoolean(v)); }
    void Clear() { SetValue(TFieldValue()); }

    // The value turned into this field's type (what SetValue stores).
    TFieldValue Conform(const TFieldValue& value) const;

private:
    friend class TDataSet;
    std::string TextOf(const TFieldValue& v) const;
    std::string DisplayOf(const TFieldValue& v) const;
    void Redescribe(int index, TIBFieldType type, int size, int scale, int subType);

    TDataSet& ds_;
    int index_;
    std::string name_;
    TIBFieldType type_;
    int size_;
    int scale_;
    int subType_;
};

enum : unsigned { loCaseInsensitive = 1, loPartialKey = 2 };
using TLocateOptions = unsigned;

// What a post or delete error hook decides: pass the error on, or abort the
// operation silently (the dataset stays as it was: in edit, the row kept).
enum class TDataAction { daFail, daAbort };

// A change of the rows as a model must be told of it (row 0-based): Insert
// and Remove of one row, or Insert of Count rows fetched at the end.
struct TRowChange {
    enum TKind { Reset, Insert, Remove } Kind = Reset;
    int Row = 0;
    int Count = 1;
};

// A listener of one dataset; it leaves the dataset's list when destroyed, and
// the dataset forgets every link when it is destroyed first. Each callback is
// optional.
class TDataLink {
public:
    TDataLink() = default;
    explicit TDataLink(TDataSet* dataSet) { SetDataSet(dataSet); }
    ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    void SetDataSet(TDataSet* dataSet);
    TDataSet* DataSet() const { return ds_; }
    bool Active() const;

    std::function<void()> OnActiveChange;            // opened or closed
    std::function<void()> OnScroll;                  // another record became the current one
    std::function<void(TField* field)> OnDataChange; // a field of the current record (nullptr: the record)
    std::function<void()> OnStateChange;
    std::function<void(const TRowChange&)> OnRowsChanging, OnRowsChanged;
    // Before a post: a control writes what is typed and not yet stored.
    std::function<void()> OnUpdateRecord;

private:
    friend class TDataSet;
    TDataSet* ds_ = nullptr;
};

// A statement kept as lines, so that forms can replace one of them (the
// "ORDER BY" line, a filter line) before they reopen.
struct TSQLText {
    std::vector<std::string> Lines;

    TSQLText() = default;
    TSQLText(const char* text) { SetText(text); }
    TSQLText(const std::string& text) { SetText(text); }
    TSQLText& operator=(const char* text) { SetText(text); return *this; }
    TSQLText& operator=(const std::string& text) { SetText(text); return *this; }

    std::string Text() const; // the lines joined by line breaks
    void SetText(std::string_view text);
    bool Empty() const;
    int Count() const { return static_cast<int>(Lines.size()); }
    std::string& operator[](int i) { return Lines.at(static_cast<std::size_t>(i)); }
    std::string& Last() { return Lines.at(Lines.size() - 1); }
    void Add(std::string line) { Lines.push_back(std::move(line)); }
    void Clear() { Lines.clear(); }
};

class TDataSet {
public:
    using TRow = std::vector<TFieldValue>;
    using THook = std::function<bool(TDataSet&)>;
    using TNotify = std::function<void(TDataSet&)>;
    using TErrorHook = std::function<TDataAction(TDataSet&, const EIBError&)>;

    TDataSet();
    virtual ~TDataSet();
    TDataSet(const TDataSet&) = delete;
    TDataSet& operator=(const TDataSet&) = delete;

    std::string Name; // in the dataset's error texts

    // The columns of an in-memory dataset, taken at Open.
    void AddFieldDef(const std::string& name, TIBFieldType type, int size = 0, int scale = 0);
    void ClearFieldDefs() { fieldDefs_.clear(); }

    // Opening makes the first record current. The field objects of columns
    // that stay from one open to the next are kept, with their titles,
    // formats and read-only flags. Closing drops the rows and a pending edit.
    void Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool on) { on ? Open() : Close(); }
    TDataSetState State() const { return state_; }
    bool Editing() const { return state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert; }
    bool Modified() const { return modified_; } // a field was written since Edit or Insert

    bool ReadOnly = false;
    bool CanModify() const { return !ReadOnly && CanWrite(TWrite::Modify); }
    bool CanInsert() const { return !ReadOnly && CanWrite(TWrite::Insert); }
    bool CanDelete() const { return !ReadOnly && CanWrite(TWrite::Delete); }

    // Moving posts a pending edit first; when that post is aborted the
    // current record stays, and its error passes on.
    void First();
    void Last();
    void Next();
    void Prior();
    int MoveBy(int distance); // the distance moved
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return rows_.empty(); }
    // The rows held: those fetched so far where the dataset fetches on
    // demand (TIBDataSet::PacketRecords).
    int RecordCount() const { return static_cast<int>(rows_.size()); }
    // Rows still to come from the database; moving past the last row held,
    // Last and Locate fetch them as they are needed, a grid as it scrolls.
    bool CanFetchMore() const { return Active() && InternalCanFetch(); }
    // The next packet of rows (all of them with `all`); the number fetched.
    int FetchMore(bool all = false);
    // 1-based; 0 when there is no current record.
    int RecNo() const { return current_ + 1; }
    void SetRecNo(int recNo);
    // The current row (0-based), -1 when there is none.
    int CurrentRow() const { return current_; }

    // The first record (from the top) whose field starts with (loPartialKey)
    // or equals the text, upper-cased with AnsiUpperCase under
    // loCaseInsensitive; it becomes current. False (nothing moves) when none does.
    bool Locate(const std::string& fieldName, const std::string& text, TLocateOptions options);

    // Edit on an empty dataset inserts. Insert puts a new record before the
    // current one, Append after the last. Each returns false when a hook
    // aborted it; a pending edit is posted first.
    bool Edit();
    bool Insert();
    bool Append();
    // Writes the edited or new record; true in browse state. False when
    // BeforePost or the post error hook aborted it (the state stays).
    bool Post();
    void Cancel();
    // Deletes the current record (cancels a new one). False when a hook aborted it.
    bool Delete();
    // Reads the current record again (TIBDataSet: by RefreshSQL; a record
    // that is gone leaves the dataset), or, where the dataset cannot read
    // one record, reopens it and goes back to the record whose KeyFields
    // (";"-separated names) hold the same values, without KeyFields to the
    // same record number. False when BeforeRefresh aborted it.
    bool Refresh();
    std::string KeyFields;
    // After a post the record is read again where the dataset can read one
    // record, so that what the database filled in (numbers, defaults) shows.
    bool ForcedRefresh = true;
    // Posts a pending edit: what moving, Locate and Refresh do first.
    bool CheckBrowseMode();
    // Asks the links to write what is typed into the fields.
    void UpdateRecord();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TField& Fields(int index) const;
    TField* FindField(std::string_view name) const; // any case; nullptr when missing
    TField& FieldByName(std::string_view name) const; // EDatabaseError when missing

    // Listeners are told nothing until as many EnableControls; then they
    // hear of the whole dataset at once. Hooks run all the same.
    void DisableControls() { ++disabled_; }
    void EnableControls();
    bool ControlsDisabled() const { return disabled_ > 0; }

    // Hooks: one handler each, for the form that owns the dataset.
    THook BeforeInsert, BeforeEdit, BeforeDelete, BeforePost, BeforeRefresh;
    TNotify OnNewRecord; // a new record: fill its defaults here
    TNotify AfterOpen, AfterInsert, AfterEdit, AfterPost, AfterDelete, AfterCancel, AfterScroll;
    TErrorHook OnPostError, OnDeleteError; // unset: daFail

protected:
    enum class TWrite { Insert, Modify, Delete };
    struct TColumn {
        std::string Name;
        TIBFieldType Type = TIBFieldType::Unknown;
        int Size = 0;
        int Scale = 0;
        int SubType = 0;
    };

    // Fills the columns and the rows. The in-memory dataset takes its field definitions.
    virtual void InternalOpen(std::vector<TColumn>& columns, std::vector<TRow>& rows);
    // Writes the current record (new or edited; its values before in `old`).
    virtual void InternalPost(bool inserting, const TRow& row, const TRow& old);
    virtual void InternalDelete(const TRow& row);
    // The current record read again: false when it is gone. Called only when
    // HasRowRefresh; else Refresh reopens (ReopenOnKey).
    virtual bool InternalRefreshRow(TRow& row);
    virtual bool HasRowRefresh() const { return false; }
    virtual bool CanReopen() const { return false; }
    virtual bool CanWrite(TWrite) const { return true; }
    // Fetching on demand: whether rows remain, and the next ones (all of
    // them with `all`) appended to `rows`. InternalClose ends the fetching.
    virtual bool InternalCanFetch() const { return false; }
    virtual void InternalFetch(bool all, std::vector<TRow>& rows);
    virtual void InternalClose() {}
    // Cells filled on first read: a row of FieldCount() cells may carry as
    // many more, where a non-NULL cell n + i says that cell i is still to be
    // read and holds what LoadCell needs to read it (a blob's id).
    virtual TFieldValue LoadCell(const TFieldValue& pending) const;

    void CheckActive() const;
    const TRow& CurrentValues() const { return rows_.at(static_cast<std::size_t>(current_)); }

    // A cell of the edited record as the database stores it now.
    struct TStoredValue {
        int Field = 0;
        TFieldValue Value;
    };
    // The edited record meets what the database stores now in its columns:
    // where a stored value differs from the one read, a field the edit left
    // takes it and the value before the edit becomes it. Raises
    // ERecordChanged (listing every such column) when the edit changed one
    // of them to another value; the record stays in edit then.
    void MergeStored(const std::vector<TStoredValue>& stored);

private:
    friend class TField;
    friend class TDataLink;

    void AddLink(TDataLink* link);
    void RemoveLink(TDataLink* link);
    template <typename F> void Notify(F each);
    void NotifyRows(const TRowChange& change, bool after);
    void NotifyScroll();
    void NotifyState();
    void NotifyData(TField* field);
    void SetCurrent(int row);
    // The cell, read now when it was deferred; a cell that cannot be read
    // gives NULL here (ResolveRow raises).
    const TFieldValue& Cell(int row, int column) const;
    void ResolveCell(int row, int column) const;
    void ResolveRow(int row) const;
    bool FetchUpTo(int row);
    bool BeginWrite(TWrite kind);
    void FieldChanged(TField& field, const TFieldValue& value);
    void RemoveRow(int row);
    void InsertRow(int row);
    void ReopenOnKey();
    bool NewRecord(bool atEnd);

    TDataSetState state_ = TDataSetState::dsInactive;
    std::vector<TColumn> fieldDefs_;
    std::vector<std::unique_ptr<TField>> fields_;
    mutable std::vector<TRow> rows_; // deferred cells are filled in on reading
    TRow old_; // the current record before Edit (NULLs for a new one)
    int current_ = -1;
    bool eof_ = true, bof_ = true;
    bool modified_ = false;
    int disabled_ = 0;
    std::vector<TDataLink*> links_;
};

class TIBDataSet : public TDataSet {
public:
    explicit TIBDataSet(TIBTransaction* transaction = nullptr);
    ~TIBDataSet() override;

    // Changing the transaction closes the dataset.
    void SetTransaction(TIBTransaction& transaction);
    TIBTransaction* Transaction() const { return transaction_; }

    TSQLText SelectSQL, InsertSQL, ModifySQL, DeleteSQL, RefreshSQL;

    // An edit is written over what others stored since it was read: the
    // modify statement (a plain "UPDATE <table> SET <column> = <value>, ...
    // WHERE <condition>", else EDatabaseError) is preceded by a read of its
    // columns by its condition WITH LOCK; columns the edit left take what is
    // stored, a column both changed raises ERecordChanged (MergeStored), and
    // a record another transaction holds raises its lock conflict (EIBError).
    // A change that is not written keeps no lock (a savepoint is rolled
    // back). Off: the modify statement alone.
    bool CheckConcurrentChanges = false;

    // -1: Open fetches every row. n > 0: Open fetches n rows and leaves the
    // cursor open in the transaction; more come n at a time as they are
    // needed, until the transaction ends (which closes the cursor).
    int PacketRecords = -1;
    // Blob cells are read when first asked for (the current record's photo)
    // rather than at Open; the transaction must still be active then. A
    // record to be edited has its blobs read first.
    bool DeferBlobs = false;

    // A parameter of the select (and of the other statements, where no field
    // has its name); kept from one open to the next.
    TFieldValue& ParamByName(std::string_view name);

protected:
    void InternalOpen(std::vector<TColumn>& columns, std::vector<TRow>& rows) override;
    void InternalPost(bool inserting, const TRow& row, const TRow& old) override;
    void InternalDelete(const TRow& row) override;
    bool InternalRefreshRow(TRow& row) override;
    bool HasRowRefresh() const override { return !RefreshSQL.Empty(); }
    bool CanReopen() const override { return true; }
    bool CanWrite(TWrite kind) const override;
    bool InternalCanFetch() const override;
    void InternalFetch(bool all, std::vector<TRow>& rows) override;
    void InternalClose() override;
    TFieldValue LoadCell(const TFieldValue& pending) const override;

private:
    TIBSQL& Statement(std::unique_ptr<TIBSQL>& slot, const TSQLText& text);
    void BindRecord(TIBSQL& q, const TRow& row, const TRow& old);
    void StartTransaction();
    void FetchRows(std::size_t limit, std::vector<TRow>& rows);
    void MergeWithStoredRecord(const TRow& row, const TRow& old);
    void WriteRecord(bool inserting, const TRow& row, const TRow& old);

    TIBTransaction* transaction_;
    std::map<std::string, TFieldValue> params_; // names upper-cased
    std::unique_ptr<TIBSQL> select_, insert_, modify_, delete_, refresh_, lock_;
};

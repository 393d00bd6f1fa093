// The dataset over one work area of the DBF engine: the record semantics of a
// class-library dataset without its framework (file order, deleted-record
// hiding, blank new records, appends at the end, bookmarks = record numbers)
// as a plain C++ class for the sales export and the items import.
//
//   TTzDbf dbf;
//   dbf.SetDbfFileName(path);            // ".DBF" is added when there is none
//   dbf.DbfFields() = {"docid,C,10,0", "qty,N,9,3"};
//   dbf.SetExclusive(true);
//   dbf.Open();                          // created from DbfFields when missing
//   dbf.Append();
//   dbf.FieldByName("DOCID").SetAsString("A1");
//   if (!dbf.Post()) ...                 // false (or EVazidError) when not written
//   for (dbf.First(); !dbf.Eof(); dbf.Next()) dbf.FieldByName("QTY").AsFloat();
//
// Every engine command is preceded by the selection of the dataset's own work
// area, so several datasets may be open at once. One thread only.
#pragma once

#include "dbf/DbfArea.h"
#include "platform/Currency.h"
#include "platform/DataSetState.h"
#include "platform/DateTime.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

enum TTzTableLanguage { tlOem, tlAnsi };
enum class TFieldType { ftUnknown, ftString, ftFloat, ftLargeint, ftBoolean, ftDate, ftMemo };

class TTzDataSet;

// One DBF field of an open dataset. Values are read from and written to the
// work record of the dataset's area; writes need the edit or insert state.
class TDbfField {
public:
    TDbfField(TTzDataSet& dataSet, int fieldNo, const TDbfFieldInfo& info);

    const std::string& FieldName() const { return info_.Name; }
    int FieldNo() const { return fieldNo_; }
    TFieldType DataType() const;
    char DbfType() const { return info_.Type; }
    int Size() const { return info_.Type == 'C' ? info_.Length : 0; }
    int Precision() const { return info_.Length; } // of float fields
    int Decimals() const { return info_.Decimals; }
    // Only a blank date is null; every other field always has a value.
    bool IsNull() const;

    // C: the text without trailing blanks; N with decimals: the number at the
    // field's decimals; N without: a 64-bit integer; L: "True"/"False"; D: the
    // date in the engine's picture ("" when blank).
    std::string AsString() const;
    double AsFloat() const;
    Currency AsCurrency() const;
    std::int64_t AsInteger() const;
    bool AsBoolean() const;
    TDateTime AsDateTime() const; // 0 for a blank date

    // Longer texts are cut to the field; numbers too wide for the field are
    // written as "*" by the table. EConvertError for a text that is not a
    // value of the field's kind.
    void SetAsString(const std::string& value);
    void SetAsFloat(double value);
    void SetAsCurrency(Currency value);
    void SetAsInteger(std::int64_t value);
    void SetAsBoolean(bool value);
    void SetAsDateTime(TDateTime value);
    void Clear();

private:
    std::uint8_t* Slot() const;
    std::uint8_t* WritableSlot();
    std::string Text() const;
    void StoreText(const std::string& text);
    void StoreDouble(double v);
    void StoreInteger(std::int64_t v);

    TTzDataSet& ds_;
    int fieldNo_;
    TDbfFieldInfo info_;
};

using TDataSetNotifyEvent = std::function<void(TTzDataSet& sender)>;

class TTzDataSet {
public:
    TTzDataSet();
    virtual ~TTzDataSet();
    TTzDataSet(const TTzDataSet&) = delete;
    TTzDataSet& operator=(const TTzDataSet&) = delete;

    // The component's name: the work area's alias when it is not empty.
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    bool HideDeletedRecs() const { return hideDeletedRecs_; }
    void SetHideDeletedRecs(bool on) { hideDeletedRecs_ = on; }
    bool ShowProgress() const { return showProgress_; }
    void SetShowProgress(bool on) { showProgress_ = on; }
    TTzTableLanguage TableLanguage() const { return tableLanguage_; }
    void SetTableLanguage(TTzTableLanguage language) { tableLanguage_ = language; }
    TDataSetNotifyEvent BeforeRestore, AfterRestore;

    // Opening raises EVazidError (with DbfErrorText) whenever the engine
    // failed, whatever the exceptions switch says; the dataset stays closed.
    void Open();
    void Close();
    bool Active() const { return state_ != TDataSetState::dsInactive; }
    void SetActive(bool on) { on ? Open() : Close(); }
    TDataSetState State() const { return state_; }

    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    bool IsEmpty() const { return eof_ && bof_; }
    // The engine's record number; going there makes it current.
    std::int64_t RecNo();
    void SetRecNo(std::int64_t n);
    // Deleted records included.
    std::int64_t RecordCount();

    // Append and Insert start a blank record that Post adds at the end of
    // the file; Edit makes the current record editable. A pending edit is
    // posted first; false when that post failed.
    bool Append();
    bool Insert() { return Append(); }
    bool Edit();
    // Writes the record under the engine's lock. True in browse state
    // (nothing to do). False when the record was not written: the lock could
    // not be taken ("Lock failed [Post]", code 33) or the write failed; with
    // exceptions on that is an EVazidError. The dataset stays in its state.
    bool Post();
    void Cancel();
    // Marks the current record deleted; false when it was not marked.
    bool Delete();
    // Recalls the current (deleted) record; false when it was not recalled.
    bool Restore();

    int FieldCount() const { return static_cast<int>(fields_.size()); }
    TDbfField& Fields(int index); // 0-based
    TDbfField* FindField(const std::string& name);
    TDbfField& FieldByName(const std::string& name);

    // Makes the dataset's work area current and sets the engine's switches
    // from HideDeletedRecs and TableLanguage.
    virtual bool SelectArea(const std::string& label);
    int WorkArea() const { return area_; }
    virtual bool GetCanModify() const { return true; }
    // EDatabaseError on a closed dataset.
    void CheckActive() const;

protected:
    virtual bool OpenTable(const std::string& fileName) = 0;
    virtual bool AppendWithLock() = 0;
    virtual bool DeleteWithLock() = 0;
    virtual bool RestoreWithLock() = 0;
    virtual bool ReplaceWithLock() = 0;
    virtual void DoBeforeRestore();
    virtual void DoAfterRestore();
    virtual const std::string& FileNameToOpen() const = 0;

    // Creates the missing table from field definition texts; success means
    // the engine reported no error.
    bool CreateTableFromFields(const std::string& fileName, const std::vector<std::string>& defs);
    void SetWorkArea(int area) { area_ = area; }
    void CheckCanModify() const;

private:
    friend class TDbfField;
    bool CheckBrowseMode();
    void AfterMove(bool visibleFound);
    void ReturnTo(std::uint32_t recNo);
    std::uint8_t* Work() const { return work_; }

    std::string name_;
    bool hideDeletedRecs_ = false;
    bool showProgress_ = true;
    TTzTableLanguage tableLanguage_ = tlOem;
    int area_ = 0;
    TDataSetState state_ = TDataSetState::dsInactive;
    bool eof_ = true, bof_ = true;
    std::uint8_t* work_ = nullptr;
    std::vector<std::unique_ptr<TDbfField>> fields_;
};

// Whether the dataset's current record carries the deletion mark "*",
// whatever HideDeletedRecs says.
bool DbfDeleted(TTzDataSet& dataSet);

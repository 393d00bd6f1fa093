// A small data set and its transaction for orderprinter's department
// dialog, over the database layer (platform/IBClient.h):
//   TIBDataSetEx      the rows of one SELECT held in memory with a current
//                     record, edited in place and posted through its modify
//                     statement; it remembers whether its data were changed
//                     (DataChanged), and an edit posted without a modify
//                     statement is abandoned silently (the database is not
//                     touched, nothing is shown);
//   TIBTransactionEx  a transaction whose CommitAndClear and
//                     RollbackAndClear also clear DataChanged on every data
//                     set attached to it; it rolls back when destroyed.
// Statements name their parameters "?Name" or ":Name"; each takes the value
// of the field of that name in the current record when it runs. Locate
// moves to a record with AfterScroll fired once, not once per record
// passed. Errors of the database are EIBError, as in the layer below; a
// text that does not fit the field's type is refused where it is set.
// Blobs are not held. Main thread only.
#pragma once

#include "platform/IBClient.h"

#include <functional>
#include <string>
#include <vector>

class TIBDataSetEx;

class TIBTransactionEx : public TIBTransaction {
public:
    TIBTransactionEx(TIBDatabase& db, std::vector<std::string> params) : TIBTransaction(db, std::move(params)) {}

    void CommitAndClear();
    void RollbackAndClear();

    void Attach(TIBDataSetEx* ds);
    void Detach(TIBDataSetEx* ds);

private:
    void ClearChanged();
    std::vector<TIBDataSetEx*> datasets_;
};

class TIBDataSetEx {
public:
    enum class TState { Inactive, Browse, Edit };

    explicit TIBDataSetEx(TIBTransactionEx& transaction);
    ~TIBDataSetEx();
    TIBDataSetEx(const TIBDataSetEx&) = delete;
    TIBDataSetEx& operator=(const TIBDataSetEx&) = delete;

    std::string SelectSQL;
    std::string ModifySQL;
    // After an edit began (DataChanged is set first) and after the current
    // record changed.
    std::function<void()> AfterEdit;
    std::function<void()> AfterScroll;

    TIBTransactionEx& Transaction() const { return transaction_; }
    // Runs SelectSQL (starting the transaction when it is not active) and
    // holds every row; the first row is current.
    void Open();
    void Close();
    bool Active() const { return state_ != TState::Inactive; }
    TState State() const { return state_; }
    bool DataChanged() const { return changed_; }

    int RecordCount() const { return static_cast<int>(rows_.size()); }
    // The current row, -1 when there is none.
    int RecNo() const { return current_; }
    // Moves to a row (a pending edit is posted first).
    void MoveTo(int row);
    // The first row whose field has the value's text; AfterScroll once
    // when found. False (and the current row kept) when none has it.
    bool Locate(const std::string& field, const std::string& value);

    int FieldIndex(const std::string& name) const; // -1 when missing
    const std::string& FieldName(int index) const { return names_.at(static_cast<std::size_t>(index)); }
    int FieldCount() const { return static_cast<int>(names_.size()); }
    // A field of the current row, or of another row for a grid.
    const TIBValue& FieldByName(const std::string& name) const;
    const TIBValue& Value(int row, int field) const;

    // Begins an edit of the current row.
    void Edit();
    // Sets a field of the row being edited (an edit begins when none has);
    // empty text is NULL. False, with nothing changed, when a numeric
    // field gets a text that is no number of its kind.
    bool SetFieldText(const std::string& name, const std::string& text);
    // Posts the edit through ModifySQL. Without a modify statement the post
    // is abandoned silently: false, the record stays in edit and the
    // database is not touched. Raises EIBError when the database refuses.
    bool Post();
    // Ends the edit with the values as they were.
    void Cancel();

    // For TIBTransactionEx.
    void ClearChanged() { changed_ = false; }

private:
    void Scrolled();
    static void Bind(TIBValue& param, const TIBValue& field);

    TIBTransactionEx& transaction_;
    TState state_ = TState::Inactive;
    bool changed_ = false;
    std::vector<std::string> names_;
    std::vector<std::vector<TIBValue>> rows_;
    std::vector<TIBValue> before_; // the row as it was when the edit began
    int current_ = -1;
    bool scrollEvents_ = true;
};

// "?Name" parameters written as ":Name" (outside quoted texts).
std::string ColonParams(const std::string& sql);

// Two small extensions of the data layer (platform/IBDataSet.h) for
// orderprinter's department dialog:
//   TIBDataSetEx      a TIBDataSet that remembers whether its data were
//                     changed (DataChanged), abandons silently a post or a
//                     delete for which no statement is given (nothing is
//                     shown, the database is not touched, the record stays
//                     in edit), and whose Locate fires AfterScroll once when
//                     it finds a record, also the current one;
//   TIBTransactionEx  a transaction whose CommitAndClear and
//                     RollbackAndClear also clear DataChanged on every
//                     TIBDataSetEx attached to it; it rolls back when
//                     destroyed.
// The dataset's own AfterInsert, AfterEdit, AfterDelete and AfterScroll take
// the place of the inherited hooks for its user. Statements name the current
// record's values ":X", bound when they run. Errors as the data layer's.
// Main thread only.
#pragma once

#include "platform/IBDataSet.h"

#include <string>
#include <vector>

class TIBDataSetEx;

class TIBTransactionEx : public TIBTransaction {
public:
    TIBTransactionEx(TIBDatabase& db, std::vector<std::string> params)
        : TIBTransaction(db, std::move(params)) {}

    void CommitAndClear();
    void RollbackAndClear();

    void Attach(TIBDataSetEx* ds);
    void Detach(TIBDataSetEx* ds);

private:
    void ClearChanged();
    std::vector<TIBDataSetEx*> datasets_;
};

class TIBDataSetEx : public TIBDataSet {
public:
    explicit TIBDataSetEx(TIBTransactionEx& transaction);
    ~TIBDataSetEx() override;

    std::string KeyField;
    // After an insert, an edit or a delete began (DataChanged is set first),
    // and after another record became the current one.
    TNotify AfterInsert, AfterEdit, AfterDelete, AfterScroll;

    TIBTransactionEx& TransactionEx() const { return transaction_; }
    bool DataChanged() const { return changed_; }
    void ClearChanged() { changed_ = false; }

    // The data layer's search, with AfterScroll fired once when a record was found.
    bool Locate(const std::string& fieldName, const std::string& text, TLocateOptions options = 0);

protected:
    // Every operation may begin; a post or delete without its statement is
    // abandoned when it comes to it.
    bool CanWrite(TWrite) const override { return true; }

private:
    TIBTransactionEx& transaction_;
    bool changed_ = false;
    bool scrollEvents_ = true;
};

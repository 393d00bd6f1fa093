#include "orderprinter/IBEx.h"

#include <algorithm>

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

TIBDataSetEx::TIBDataSetEx(TIBTransactionEx& transaction)
    : TIBDataSet(&transaction), transaction_(transaction) {
    transaction_.Attach(this);
    auto changed = [this](TNotify& user) {
        return [this, &user](TDataSet& ds) {
            changed_ = true;
            if (user) user(ds);
        };
    };
    TDataSet::AfterInsert = changed(AfterInsert);
    TDataSet::AfterEdit = changed(AfterEdit);
    TDataSet::AfterDelete = changed(AfterDelete);
    TDataSet::AfterScroll = [this](TDataSet& ds) {
        if (scrollEvents_ && AfterScroll) AfterScroll(ds);
    };
    TDataSet::BeforePost = [this](TDataSet& ds) {
        return !(ds.State() == TDataSetState::dsInsert ? InsertSQL : ModifySQL).Empty();
    };
    TDataSet::BeforeDelete = [this](TDataSet&) { return !DeleteSQL.Empty(); };
}

TIBDataSetEx::~TIBDataSetEx() {
    transaction_.Detach(this);
}

bool TIBDataSetEx::Locate(const std::string& fieldName, const std::string& text,
                          TLocateOptions options) {
    scrollEvents_ = false;
    bool found = false;
    try {
        found = TIBDataSet::Locate(fieldName, text, options);
    } catch (...) {
        scrollEvents_ = true;
        throw;
    }
    scrollEvents_ = true;
    if (found && AfterScroll) AfterScroll(*this);
    return found;
}

// What every dataset shares, whatever it reads (DBF tables, database
// statements): its state and the error of the dataset itself.
#pragma once

#include <stdexcept>

// Errors of the dataset itself ("Cannot modify a read-only dataset",
// "Dataset not in edit or insert mode", "Field 'X' not found").
class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

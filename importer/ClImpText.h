// The item text file: one item per line, fields separated by ";", the first
// field empty:  ;code;barcode;name;price;department;group;VAT group;free price;whole quantity;
// Prices are read with "." (or the user's decimal separator) and written in
// their plain decimal form with ".". Names are Windows-1251, or DOS (MIK)
// when the encoding says so.
#pragma once

#include "importer/ClImpItems.h"

class TImpExpText : public TItemsImportExport {
public:
    using TItemsImportExport::TItemsImportExport;
    void LoadFile() override;

protected:
    void SaveFile(TIBSQL& statement) override;
};

// A money or number column as the text files write it: "12.5", "3", "" for NULL.
std::string PlainNumberText(const TIBValue& value);
// The surrounding blanks and control characters of a text removed.
std::string TrimText(const std::string& text);

// The barcodes import and export over table NomenBarCodes: the memory table,
// the barcode rules and the merge. Barcode number 1 of an item is never
// deleted by an import: when the file does not list it, its barcode is
// emptied. A barcode of an item that is not in Nomen is refused with an
// error line and the import goes on.
#pragma once

#include "importer/ClImporter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TBarCodeRec {
    std::int64_t Plu = 0;
    std::int32_t BarNo = 0;
    std::string BarCode; // at most 13 characters
};

// A key column of the memory table against the table's: both NULL equal, a
// NULL memory value smaller, a NULL table value larger, otherwise as 64-bit
// integers. <0, 0 or >0.
int CompareFieldValue(std::optional<std::int64_t> memory, const TIBValue& table);

class TBarCodesImportExport : public TImportExport {
public:
    using TImportExport::TImportExport;

    // Appends a barcode, cut to 13 characters.
    void AddBarcode(std::int64_t plu, std::int32_t barNo, const std::string& barCode);
    // The barcode rules: the Plu read like an item code and BarNo above 0,
    // else "Line #<n>: " + the message and the record is skipped.
    void AddCheckedBarcode(const std::string& pluText, std::int64_t barNo,
                           const std::string& barCode, int lineNo);

    const std::vector<TBarCodeRec>& Barcodes() const { return barcodes_; }

    // Reads ImportFileName into the memory table; file and memory only.
    virtual void LoadFile() = 0;

protected:
    virtual void SaveFile(TIBSQL& statement) = 0;

    void DoImport() override;
    void DoExport() override;
    void MergeBarcodes();

private:
    std::vector<TBarCodeRec> barcodes_;
};

// The barcode text file: one barcode per line, "Plu;BarNo;BarCode;", in
// Windows-1251 whatever the encoding says.
#pragma once

#include "importer/ClImpBarCodes.h"

class TImpExpBarCodesText : public TBarCodesImportExport {
public:
    using TBarCodesImportExport::TBarCodesImportExport;
    void LoadFile() override;

protected:
    void SaveFile(TIBSQL& statement) override;
};

// The table of export formats: ten rows, one per kind and file type, in the
// order the configuration dialog lists them. The key Format of the INI file
// holds a row's id; an id that is in no row means the first row.
#pragma once

#include "accountingfeed/ClExport.h"

#include <memory>
#include <string>
#include <vector>

struct TSalesExportFormat {
    const char* Id;   // "FmtFullTXT"
    const char* Name; // the dialog's text (UTF-8 here; NameText() is program text)
    const char* Ext;  // "TXT" or "DBF"
    const TExportKind& (*Kind)();
    std::unique_ptr<TExport> (*Create)(TIBDatabase& database, std::uint16_t ecrMask);

    bool Dbf() const;
    std::string NameText() const;
    // "Text files (*.txt)|*.txt" or "dBase files (*.dbf)|*.dbf".
    std::string Filter() const;
    std::unique_ptr<TExportTarget> MakeTarget() const;
};

const std::vector<TSalesExportFormat>& SalesExportFormats();

// The first row whose id equals `id` without regard to case; 0 for none.
int IndexOfFormat(const std::string& id);

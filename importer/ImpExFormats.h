// The import and export formats in the order the configuration dialog lists
// them: each row's id (as the INI file and the FORMAT switch name it), its
// name, the default extension of its files and the class that runs it.
#pragma once

#include "importer/ClImporter.h"

#include <memory>
#include <string>
#include <vector>

struct TImpExpFormat {
    const char* Id;        // "FmtTEXT"
    const char* Name;      // UTF-8, shown in the configuration dialog
    const char* Extension; // "TXT", "DBF"
    std::unique_ptr<TImportExport> (*Create)(TIBDatabase& database);
};

const std::vector<TImpExpFormat>& ItemImportFormats();
const std::vector<TImpExpFormat>& ItemExportFormats();

// The first row whose id equals `id` without regard to case; -1 when none.
int IndexOfImportFormat(const std::string& id);
int IndexOfExportFormat(const std::string& id);

// The file dialog's filter of a row: "Text files (*.txt)|*.txt" or
// "dBase files (*.dbf)|*.dbf".
std::string FormatFilter(const TImpExpFormat& format);

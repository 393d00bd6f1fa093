// What the configuration dialog shows and stores, without its widgets: the
// import or export file, its encoding and its format row.
#pragma once

#include "importer/ImpExFormats.h"
#include "importer/ImpSettings.h"

#include <string>
#include <vector>

enum : int { cmExport = 0, cmImport = 1 };

struct TConfigModel {
    int Mode = cmImport;
    std::string Caption;      // UTF-8
    std::string GroupCaption; // UTF-8
    std::string FileName;
    int Encoding = 0;  // 0 Windows, 1 DOS
    int Selected = -1; // the format row, -1 for none
    const std::vector<TImpExpFormat>* Formats = nullptr;

    const TImpExpFormat* Row() const;
};

// The dialog as it opens on the settings of that mode.
TConfigModel MakeConfigModel(int mode, const TImporterSettings& settings);
// A file name takes the extension of a newly chosen format; an empty one stays empty.
std::string FileNameForFormat(const std::string& fileName, const TImpExpFormat& row);
// The open dialog's filter ("|"-separated pairs) and default extension.
std::string BrowseFilter(const TImpExpFormat* row);
// OK: the file name, the encoding and, when a row is chosen, its id.
void AcceptConfig(const TConfigModel& model, TImporterSettings& settings);

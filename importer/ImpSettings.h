// Importer's settings: the login record of its settings store
// (TLoginSettings, as the administration program keeps it) and the import
// and export settings of its own INI file, sections [Import] and [Export].
#pragma once

#include "common/LoginSettings.h"
#include "platform/IniFile.h"

#include <string>

// The record a new store starts with: the login of MEROVO.INI's [Database]
// DefaultUser (else "SYSDBA") and DefaultPassword, no role.
TLoginSettings DefaultLoginSettings(const std::string& defaultUser,
                                    const std::string& defaultPassword);

struct TImporterSettings {
    std::string ImportFile, ExportFile;
    std::string ImportFormat = "FMTTEXT", ExportFormat = "FMTTEXT"; // format ids
    int ImportEncoding = 0, ExportEncoding = 0;                     // 0 Windows, 1 DOS
};

// Formats are upper-cased; an encoding is DOS (1) only for "DOS" in any case.
TImporterSettings ReadSettings(const TIniFile& ini);
// [Import] File, [Export] File, [Import] Format, [Export] Format, [Import]
// encoding, [Export] encoding, in this order. 0, or the errno of the first
// failed save.
int WriteSettings(TIniFile& ini, const TImporterSettings& settings);

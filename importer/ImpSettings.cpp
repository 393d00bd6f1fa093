#include "importer/ImpSettings.h"

#include "platform/CodePage.h"

namespace {

int ReadEncoding(const TIniFile& ini, const char* section) {
    return AnsiUpperCase(ini.ReadString(section, "encoding", "WINDOWS")) == "DOS" ? 1 : 0;
}

const char* EncodingText(int encoding) {
    return encoding == 1 ? "DOS" : "WINDOWS";
}

} // namespace

TLoginSettings DefaultLoginSettings(const std::string& defaultUser,
                                    const std::string& defaultPassword) {
    TLoginSettings s;
    s.UserName.Set(defaultUser.empty() ? "SYSDBA" : defaultUser);
    s.Password.Set(defaultPassword);
    s.Role.Set("");
    return s;
}

TImporterSettings ReadSettings(const TIniFile& ini) {
    TImporterSettings s;
    s.ImportFile = ini.ReadString("Import", "File", "");
    s.ExportFile = ini.ReadString("Export", "File", "");
    s.ImportFormat = AnsiUpperCase(ini.ReadString("Import", "Format", "FmtTEXT"));
    s.ExportFormat = AnsiUpperCase(ini.ReadString("Export", "Format", "FmtTEXT"));
    s.ExportEncoding = ReadEncoding(ini, "Export");
    s.ImportEncoding = ReadEncoding(ini, "Import");
    return s;
}

int WriteSettings(TIniFile& ini, const TImporterSettings& s) {
    int first = 0;
    auto write = [&](const char* section, const char* key, const std::string& value) {
        int err = ini.WriteString(section, key, value);
        if (!first) first = err;
    };
    write("Import", "File", s.ImportFile);
    write("Export", "File", s.ExportFile);
    write("Import", "Format", s.ImportFormat);
    write("Export", "Format", s.ExportFormat);
    write("Import", "encoding", EncodingText(s.ImportEncoding));
    write("Export", "encoding", EncodingText(s.ExportEncoding));
    return first;
}

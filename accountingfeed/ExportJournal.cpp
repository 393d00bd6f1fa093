#include "accountingfeed/ExportJournal.h"

#include "accountingfeed/ExportTarget.h"
#include "platform/AtomicFile.h"
#include "platform/IniFile.h"
#include "platform/NumText.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {
constexpr const char* kSection = "Export";
}

void WriteExportJournal(const std::string& path, const TExportJournal& j) {
    std::string text = std::string("[") + kSection + "]\n";
    text += "FileName=" + j.FileName + "\n";
    text += "Format=" + j.Format + "\n";
    text += "Mark=" + std::to_string(j.Mark) + "\n";
    text += "StartId=" + std::to_string(j.StartId) + "\n";
    text += "Bound=" + std::to_string(j.Bound) + "\n";
    text += "ECRs=" + std::to_string(j.EcrMask) + "\n";
    if (int err = WriteFileAtomically(path, text, 0600))
        throw EFileError("Cannot write the run note \"" + path + "\". " + std::strerror(err));
}

std::optional<TExportJournal> ReadExportJournal(const std::string& path) {
    if (::access(path.c_str(), F_OK) != 0) return std::nullopt;
    TIniFile ini(path);
    TExportJournal j;
    std::int64_t mark = 0, mask = -1;
    int startId = 0, bound = 0;
    j.FileName = ini.ReadString(kSection, "FileName", "");
    j.Format = ini.ReadString(kSection, "Format", "");
    if (j.FileName.empty() || !TryStrToInt64(ini.ReadString(kSection, "Mark", ""), mark) ||
        !TryStrToInt(ini.ReadString(kSection, "StartId", ""), startId) ||
        !TryStrToInt(ini.ReadString(kSection, "Bound", ""), bound) ||
        !TryStrToInt64(ini.ReadString(kSection, "ECRs", ""), mask) || mask < 0 || mask > 0xFFFF)
        return std::nullopt;
    j.Mark = mark;
    j.StartId = startId;
    j.Bound = bound;
    j.EcrMask = static_cast<std::uint16_t>(mask);
    return j;
}

void RemoveExportJournal(const std::string& path) {
    ::unlink(path.c_str());
}

void WriteExportedUpTo(const std::string& path, const TExportedRecord& record) {
    std::string text;
    for (const auto& [ecr, upTo] : record) {
        char line[96];
        std::snprintf(line, sizeof line, "%d %d %.9f %d\n", ecr, upTo.Highest, upTo.At.Value,
                      upTo.Last);
        text += line;
    }
    if (int err = WriteFileAtomically(path, text, 0600))
        throw EFileError("Cannot write the highest document exported \"" + path + "\". " +
                         std::strerror(err));
}

std::optional<TExportedRecord> ReadExportedUpTo(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return std::nullopt;
    TExportedRecord record;
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
        int ecr = 0;
        TExportedUpTo upTo;
        if (std::sscanf(line, "%d %d %lf %d", &ecr, &upTo.Highest, &upTo.At.Value, &upTo.Last) ==
                4 &&
            ecr >= 1 && ecr <= 16 && upTo.Highest > 0)
            record[ecr] = upTo;
        else if (record.empty() &&
                 std::sscanf(line, "%d %lf", &upTo.Highest, &upTo.At.Value) == 2 &&
                 upTo.Highest > 0)
            record[0] = {upTo.Highest, upTo.At, -1}; // the earlier form, for the whole mask
    }
    std::fclose(f);
    if (record.empty()) return std::nullopt;
    return record;
}

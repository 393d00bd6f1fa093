// What a restore takes back, told to the owner before it runs: a restore
// rolls the database back to its archive, never what the world outside it
// did since (receipts the fiscal ECR printed, lines in the export file,
// numbers handed out). The database being replaced says, as far as it can
// be read, how many documents were posted, fiscally printed and exported
// after the archive was made, and which programs are attached to it; the
// restored database gets its number generators back where the replaced one
// had them.
//
// The archive's time comes from the backup file's own header, read where
// backoffice can reach the file (the server keeps it; on another machine
// the time is unknown). The reads raise EIBError; the texts are Windows-1251.
#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TIBDatabase;

// The moment the server wrote the backup file, from its header; nullopt when
// the file cannot be read or holds none.
std::optional<TDateTime> ArchiveTime(const std::string& backupFile);

struct TRestoreImpact {
    std::optional<TDateTime> Archive;
    bool Readable = false;      // the database being replaced could be read
    std::string Unreadable;     // why not
    std::int64_t Posted = 0;    // documents posted after the archive
    std::int64_t Printed = 0;   // of them fiscally printed
    std::int64_t Exported = 0;  // of them exported (a line of each)
    std::int64_t DocNumber = 0; // the generators' values, for after the restore
    std::int64_t CardDocNumber = 0;
};

// Reads what the connected database holds after the archive's time (with no
// time known, only the generators). Raises.
void ReadRestoreImpact(TIBDatabase& db, TRestoreImpact& impact);

struct TAttachment {
    std::string Process; // the program's file, as the server knows it
    std::string Address; // the remote address, empty for a local attachment
};
// The other attachments to the connected database (the server's own left
// out). Raises.
std::vector<TAttachment> OtherAttachments(TIBDatabase& db);

// The question before the restore.
std::string RestoreImpactText(const TRestoreImpact& impact);
// The refusal while programs are attached; with none known (the database
// could not be read) it names none.
std::string DatabaseInUseText(const std::vector<TAttachment>& attachments);
// The server refused to replace the database because it is in use.
bool IsDatabaseInUse(const std::exception& e);

// Where a restore leaves the generators when the replaced database could not
// be read: this many numbers past the archive's, more than a shop takes in
// the days between an archive and its restore. The services raise them to
// the exact numbers they printed or exported at their start as well; the
// gap covers a number taken by a program that starts before them.
inline constexpr std::int64_t kBlindRestoreGap = 1000000;

// The restored database's generators raised to where the replaced one had
// them, or by kBlindRestoreGap when it could not be read (never lowered).
// Raises.
void KeepNumbersAfterRestore(TIBDatabase& db, const TRestoreImpact& impact);

// The note of a run in progress. Before a run writes its first record it
// notes, durably, which file it writes, in which format, where that file
// ended and which documents it reads; the note goes when the run is over
// and the file agrees with the marks in the database. A note found at the
// start of the next run means the last one was cut short (the program was
// killed, the machine stopped, a commit's outcome was unknown): that run's
// last records are then checked against their marks and taken back when
// the marks were not committed (TExport::RecoverUnfinishedRun).
#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>

struct TExportJournal {
    std::string FileName;  // the file as the target writes it
    std::string Format;    // the format id
    std::int64_t Mark = 0; // the target's mark when the run began
    std::int32_t StartId = 0;
    std::int32_t Bound = 0; // the highest document the run reads
    std::uint16_t EcrMask = 0;
};

// Replaces the note atomically (on the disk when it returns); raises
// EFileError when it cannot.
void WriteExportJournal(const std::string& path, const TExportJournal& journal);
// The note, or nullopt when there is none (or none that can be read).
std::optional<TExportJournal> ReadExportJournal(const std::string& path);
void RemoveExportJournal(const std::string& path);

// The highest document a whole run read and the server's time when it
// began, kept outside the database (TExport::ExportedFileName). Writing
// replaces the file atomically and raises EFileError when it cannot;
// reading gives nullopt for a missing file or one that does not hold them.
struct TExportedUpTo {
    std::int32_t Highest = 0;
    TDateTime At;
};
void WriteExportedUpTo(const std::string& path, const TExportedUpTo& upTo);
std::optional<TExportedUpTo> ReadExportedUpTo(const std::string& path);

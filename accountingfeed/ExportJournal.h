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
#include <map>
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

// What the export file holds, by register, kept outside the database
// (TExport::ExportedFileName): of register n every document numbered up to
// Highest and posted by At (the server's time when the run that read them
// began); Last is the highest of them whose lines a run marked exported (0
// when the runs marked none, -1 when not known), which tells a database restored from an older archive:
// there its lines are unmarked again. Writing replaces the file atomically
// and raises EFileError when it cannot; reading gives nullopt for a missing
// file or one that does not hold them. A file of the earlier form (one
// document and one time for the whole mask) reads as register 0, Last -1.
struct TExportedUpTo {
    std::int32_t Highest = 0;
    TDateTime At;
    std::int32_t Last = 0;
};
using TExportedRecord = std::map<int, TExportedUpTo>;
void WriteExportedUpTo(const std::string& path, const TExportedRecord& record);
std::optional<TExportedRecord> ReadExportedUpTo(const std::string& path);

// Taking back records a writer appended: a caller that writes records and
// then fails to commit what they stand for (the sales export) removes them
// again, so that the file keeps only what was committed.
#pragma once

#include "dbf/TzDataSet.h"

#include <cstdint>

// Cancels a pending append, keeps the first `keep` records of the dataset's
// table and removes every record after them (dbf::TakeBack: the file is cut,
// the header counts `keep`, the end byte follows); the dataset is left at
// its end (Eof, and Bof too when nothing is kept). The table must be open
// for exclusive use. False with DbfError() set when the engine failed, an
// EVazidError while the exceptions are on.
bool DbfTakeBack(TTzDataSet& dataSet, std::int64_t keep);

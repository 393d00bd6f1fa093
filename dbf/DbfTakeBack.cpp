#include "dbf/DbfTakeBack.h"

#include "dbf/DbfArea.h"
#include "dbf/DbfError.h"

#include <limits>

bool DbfTakeBack(TTzDataSet& dataSet, std::int64_t keep) {
    dataSet.CheckActive();
    dataSet.Cancel();
    if (!dataSet.SelectArea("TakeBack")) return false;
    if (keep < 0 || keep > std::numeric_limits<std::uint32_t>::max()) {
        DbfSetError(212, "Invalid record number = " + std::to_string(keep) + " [TakeBack]");
        return false;
    }
    const bool ok = dbf::TakeBack(static_cast<std::uint32_t>(keep));
    const std::uint16_t code = DbfError();
    dataSet.Last(); // the dataset's own position follows the area's
    if (!ok) DbfRestoreErrorCode(code);
    return ok;
}

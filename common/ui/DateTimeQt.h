// TDateTime and the date and time pickers: whole days since 30.12.1899 and
// the time of day, to the second.
#pragma once

#include "platform/DateTime.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <cmath>

inline QDate ToQDate(TDateTime dt) {
    return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(dt.Value)));
}

inline QTime ToQTime(TDateTime dt) {
    const double fraction = dt.Value - std::floor(dt.Value);
    // Whole seconds, the fraction dropped (less a hair the double loses).
    const int seconds = std::min(86399, static_cast<int>(std::floor(fraction * 86400.0 + 0.0005)));
    return QTime(0, 0).addSecs(seconds);
}

inline TDateTime FromQDateTime(QDate date, QTime time) {
    const double days = static_cast<double>(QDate(1899, 12, 30).daysTo(date));
    return TDateTime(days + QTime(0, 0).secsTo(QTime(time.hour(), time.minute(), time.second())) / 86400.0);
}

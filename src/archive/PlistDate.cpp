// SPDX-License-Identifier: GPL-3.0-or-later
#include "archive/PlistDate.h"

#include <chrono>

// Turns clock readings and QDateTime values into seconds counted from 2001 and back, by shifting
// the Unix time by 978307200 seconds. Only the way back checks the range.
PlistDate PlistDate::now()
{
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    return {static_cast<double>(sinceEpoch.count()) / 1e6 - unixEpochOffset};
}

PlistDate PlistDate::fromDateTime(const QDateTime &dateTime)
{
    return {static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0 - unixEpochOffset};
}

QDateTime PlistDate::toDateTime() const
{
    if (!isValid())
        return {};
    // 0.0 seconds becomes 978307200000 ms. The range check above keeps the cast within qint64.
    const double msecs = (secondsSinceReferenceDate + unixEpochOffset) * 1000.0;
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), Qt::UTC);
}

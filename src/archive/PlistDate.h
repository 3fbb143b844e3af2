// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDateTime>

// A wall-clock instant as seconds since 2001-01-01 00:00:00 UTC, kept as a double so that
// sub-millisecond precision survives a round trip through a document file.
struct PlistDate
{
    double secondsSinceReferenceDate = 0.0;

    static constexpr double unixEpochOffset = 978307200.0; // 1970-01-01 to 2001-01-01
    static constexpr double distantPastSeconds = -63114076800.0;
    // 10000-01-01: the first date a four-digit year cannot show.
    static constexpr double endOfYear9999Seconds = 252423993600.0;

    static PlistDate now();
    static PlistDate distantPast() { return {distantPastSeconds}; }
    static PlistDate fromDateTime(const QDateTime &dateTime);

    // From the distant past to the end of year 9999. A file may hold any double here, NaN
    // and infinities too; beyond this range lies no moment of a recording, and converting
    // it to whole milliseconds could overflow.
    bool isValid() const
    {
        return secondsSinceReferenceDate >= distantPastSeconds &&
               secondsSinceReferenceDate < endOfYear9999Seconds;
    }
    // An invalid QDateTime for a date that is not valid.
    QDateTime toDateTime() const;

    bool operator==(const PlistDate &other) const = default;
};

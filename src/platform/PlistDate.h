#pragma once

#include <QDateTime>

// A wall-clock instant as seconds since 2001-01-01 00:00:00 UTC, kept as a double so that
// sub-millisecond precision survives a round trip through a document file.
struct PlistDate
{
    double secondsSinceReferenceDate = 0.0;

    static constexpr double unixEpochOffset = 978307200.0; // 1970-01-01 to 2001-01-01
    static constexpr double distantPastSeconds = -63114076800.0;

    static PlistDate now();
    static PlistDate distantPast() { return {distantPastSeconds}; }
    static PlistDate fromDateTime(const QDateTime &dateTime);
    QDateTime toDateTime() const;

    bool operator==(const PlistDate &other) const = default;
};

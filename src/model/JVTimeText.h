// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDate>
#include <QString>

#include <cstdint>
#include <optional>

// The zero-filled numbers of every time text ("%02ld", "%03ld"): at least width digits, more
// in full. Written by hand because the texts are built for every row and every export line.
// Also the one reading of times and amounts typed by the user.
namespace JVTimeText {

// A chapter time as typed: "65" (seconds), "1:05" (minutes and seconds), "1:02:03" (hours,
// minutes and seconds), each with an optional fraction after "." or "," read as a decimal
// fraction of a second ("1:05.5" is 65.5 s), and an optional "-" for the whole value. Fields
// above 59 add up. Nothing for any other text.
std::optional<double> parseRelativeTime(const QString &text);
// The seconds of a time in whole milliseconds that is written, truncated to the millisecond
// as every text and export does, as those milliseconds again: ms / 1000.0 alone can lie just
// below (1.001 s would show and export as 1.000).
double secondsOfMilliseconds(qint64 ms);
// What parseRelativeTime() accepts, for a message.
QString relativeTimeForms();

// The shown form of a wall-clock chapter time.
inline const QString absoluteTimePattern = QStringLiteral("HH:mm:ss.zzz yyyy-MM-dd");
// Seconds since 2001-01-01 UTC of a local wall-clock time typed as the column shows it, or
// shorter: "14:03", "14:03:27", "14:03:27.5" or "14:03:27,512" on the day given, each also with
// " YYYY-MM-DD" after it for another day. The fraction is a decimal fraction of a second.
std::optional<double> parseAbsoluteTime(const QString &text, QDate onDay);
QString absoluteTimeForms();

// An amount of milliseconds as typed: a decimal number ("1500", "-250.5", "1,5", "2e3"),
// optionally followed by "ms". Nothing for any other text; infinite for a number beyond a
// double, so that it reads as too large rather than as no number.
std::optional<double> parseMilliseconds(const QString &text);
// The largest amount chapters are moved by: a week, longer than any show, so a larger one is a
// slip of the keys. Times stay exact to well below a millisecond within it.
inline constexpr double maximumMoveMilliseconds = 604'800'000.0;

// Truncation toward zero into the unsigned range; negative and NaN give 0 and values beyond
// the range its top, so no reading of any clock is undefined behaviour.
inline std::uint64_t truncatedUnsigned(double value)
{
    if (!(value > 0.0))
        return 0;
    if (value >= 18446744073709551615.0)
        return UINT64_MAX;
    return static_cast<std::uint64_t>(value);
}

inline void appendPadded(QString &text, std::uint64_t value, int width)
{
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = n; i < width; ++i)
        text += QLatin1Char('0');
    while (n > 0)
        text += QLatin1Char(digits[--n]);
}

inline QString padded(std::uint64_t value, int width = 2)
{
    QString text;
    appendPadded(text, value, width);
    return text;
}

// hours:minutes:seconds with two digits each, hours in full.
inline void appendHoursMinutesSeconds(QString &text, std::uint64_t totalSeconds)
{
    appendPadded(text, totalSeconds / 3600, 2);
    text += QLatin1Char(':');
    appendPadded(text, (totalSeconds / 60) % 60, 2);
    text += QLatin1Char(':');
    appendPadded(text, totalSeconds % 60, 2);
}

} // namespace JVTimeText

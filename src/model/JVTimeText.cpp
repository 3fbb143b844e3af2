// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/JVTimeText.h"

#include "archive/PlistDate.h"

#include <QDateTime>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {

// More digits than this in one field is no time anyone types; it also keeps every sum exact.
constexpr qsizetype kMaximumFieldDigits = 9;

// Accepts one to nine ASCII digits. Refusing empty text is what rejects "1::5", ":30" and "5.",
// and the length limit keeps the later toLongLong() from overflowing.
bool allDigits(QStringView text)
{
    if (text.isEmpty() || text.size() > kMaximumFieldDigits)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

} // namespace

namespace JVTimeText {

double secondsOfMilliseconds(qint64 ms)
{
    const double target = static_cast<double>(ms);
    const double away =
        ms < 0 ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    double seconds = target / 1000.0;
    // One step at most: the quotient is within half a unit of the exact value.
    for (int step = 0; step < 4 && std::abs(std::trunc(seconds * 1000.0)) < std::abs(target);
         ++step)
        seconds = std::nextafter(seconds, away);
    return seconds;
}

std::optional<double> parseRelativeTime(const QString &typed)
{
    QString text = typed.trimmed();
    bool negative = false;
    if (text.startsWith(QLatin1Char('-')) || text.startsWith(QLatin1Char('+'))) {
        negative = text.front() == QLatin1Char('-');
        text.remove(0, 1);
    }
    text = text.trimmed();
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() > 3)
        return std::nullopt;
    QString secondsField = fields.last();
    QString fraction;
    const qsizetype point =
        std::max(secondsField.indexOf(QLatin1Char('.')), secondsField.indexOf(QLatin1Char(',')));
    if (point >= 0) {
        fraction = secondsField.mid(point + 1);
        secondsField.truncate(point);
        if (!allDigits(fraction))
            return std::nullopt;
    }
    qint64 whole = 0;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        const QString field = i + 1 == fields.size() ? secondsField : fields.at(i);
        if (!allDigits(field))
            return std::nullopt;
        whole = whole * 60 + field.toLongLong();
    }
    double seconds = 0.0;
    if (fraction.size() <= 3) {
        // Whole milliseconds: the time is the double nearest to them, raised by the least
        // step where that lies below, so that the table shows exactly what was typed.
        seconds = secondsOfMilliseconds(whole * 1000 +
                                        (fraction + QStringLiteral("00")).left(3).toLongLong());
    } else {
        seconds = static_cast<double>(whole) +
                  QLocale::c().toDouble(QStringLiteral("0.") + fraction.left(kMaximumFieldDigits));
    }
    return negative ? -seconds : seconds;
}

QString relativeTimeForms()
{
    return QStringLiteral("Type seconds (65), minutes and seconds (1:05) or hours, minutes and "
                          "seconds (01:02:03), each with an optional fraction of a second "
                          "(1:05.5 or 01:02:03,5), and a leading \u201c-\u201d for a time before "
                          "the start.");
}

std::optional<double> parseAbsoluteTime(const QString &typed, QDate onDay)
{
    // Captures 1 to 4 are hour, minute, second and fraction, 5 to 7 the date. A fraction needs
    // seconds before it, so "14:03.5" does not match. Being static, the pattern is built once.
    static const QRegularExpression form(QStringLiteral(
        R"(^(\d{1,2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,9}))?)?(?:\s+(\d{4})-(\d{2})-(\d{2}))?$)"));
    const QRegularExpressionMatch match = form.match(typed.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day =
        match.hasCaptured(5)
            ? QDate(match.captured(5).toInt(), match.captured(6).toInt(), match.captured(7).toInt())
            : onDay;
    const QString fraction = match.captured(4);
    // Milliseconds are what the clock keeps: "5" is 500, "5125" is 512.
    const int milliseconds =
        fraction.isEmpty() ? 0 : fraction.left(3).leftJustified(3, u'0').toInt();
    const QTime time(match.captured(1).toInt(),
                     match.captured(2).toInt(),
                     match.hasCaptured(3) ? match.captured(3).toInt() : 0,
                     milliseconds);
    // The pattern checks only the number of digits; an hour of 25 or a date such as 2014-02-30 is
    // refused here.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    return PlistDate::fromDateTime(QDateTime(day, time, Qt::LocalTime)).secondsSinceReferenceDate;
}

QString absoluteTimeForms()
{
    return QStringLiteral("Type the time of day as the column shows it, HH:MM:SS.mmm, or "
                          "shorter (14:03, 14:03:27, 14:03:27.5), for the chapter's own day; add "
                          "the date after it (14:03:27.512 2014-05-03) for another.");
}

std::optional<double> parseMilliseconds(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.endsWith(QLatin1String("ms"), Qt::CaseInsensitive))
        text = text.chopped(2).trimmed();
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    if (text.isEmpty())
        return std::nullopt;
    // Only plain decimal notation: no "inf", "nan" or hexadecimal, which toDouble also reads.
    for (const QChar c : std::as_const(text)) {
        if (!c.isDigit() && c != QLatin1Char('.') && c != QLatin1Char('-') &&
            c != QLatin1Char('+') && c.toLower() != QLatin1Char('e'))
            return std::nullopt;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    // A number too large for a double comes back infinite and not ok.
    if (!ok && !std::isinf(value))
        return std::nullopt;
    return value;
}

} // namespace JVTimeText

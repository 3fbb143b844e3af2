// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterDocument.h"

#include "document/JVChapterTableModel.h"
#include "document/JVDocumentEnvironment.h"
#include "model/JVTimeText.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

const QString kNumber = QStringLiteral("number");
const QString kEnabled = QStringLiteral("enabled");
const QString kTime = QStringLiteral("time");
const QString kTitle = QStringLiteral("title");
const QString kLink = QStringLiteral("link");
const QString kDuration = QStringLiteral("duration");
const QString kAbsolutePattern = QStringLiteral("HH:mm:ss.zzz yyyy-MM-dd");

// A decimal integer prefix read as 32 bits: blanks skipped, optional sign, digits up to the
// first other character, 0 without digits, saturating at the ends of the range.
qint64 integerPrefix(const QString &text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9');
         ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1)
            value = qint64(std::numeric_limits<qint32>::max()) + 1;
    }
    value = negative ? -value : value;
    return std::clamp<qint64>(
        value, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max());
}

} // namespace

QVariant JVChapterDocument::cellValue(const QString &column, qsizetype row) const
{
    // Cells read the list as it stands: a read never reorders it under a painting view.
    const JVChapterPtr chapter = m_chapterManager->chapterAtRow(static_cast<int>(row));
    if (!chapter)
        return {};
    if (column == kNumber)
        return QString::number(row + 1);
    if (column == kEnabled)
        return chapter->enabled();
    if (column == kTime) {
        if (!JVSettingsManager::showAbsoluteTime())
            return chapter->timeString();
        // A chapter read from a file without a date has no wall-clock time to show.
        const auto date = chapter->realDate();
        return date ? absoluteTimeText(*date) : QString();
    }
    if (column == kTitle)
        return chapter->title();
    if (column == kLink)
        return chapter->link();
    if (column == kDuration) {
        const JVChapterPtr next = m_chapterManager->chapterAtRow(static_cast<int>(row) + 1);
        return next ? chapter->durationToNextChapter(*next) : QString();
    }
    return {};
}

void JVChapterDocument::setCellValue(const QVariant &value, const QString &column, qsizetype row)
{
    const JVChapterPtr chapter = m_chapterManager->chapterAtIndex(row);
    if (chapter) {
        if (column == kEnabled) {
            setChapterEnabled(chapter, value.toBool());
        } else if (column == kTitle) {
            setChapterTitle(chapter, value.toString());
        } else if (column == kLink) {
            setChapterLink(chapter, value.toString());
        } else if (column == kTime) {
            std::optional<double> time;
            if (JVSettingsManager::showAbsoluteTime()) {
                const auto typed = parseAbsoluteTime(value.toString());
                const auto date = chapter->realDate();
                if (typed && date) {
                    time = typed->secondsSinceReferenceDate - date->secondsSinceReferenceDate +
                           chapter->timeStamp();
                }
            } else {
                time = parseRelativeTime(value.toString());
            }
            if (time && std::isfinite(*time)) {
                setChapterTime(chapter, *time);
            } else {
                JVDocumentEnvironment::current().runAlert(
                    QStringLiteral("Invalid Timestamp"),
                    QStringLiteral("The timestamp you have entered is not valid!"));
            }
        }
    }
    emit statusChanged();
}

bool JVChapterDocument::isCellEnabled(const QString &column, qsizetype row) const
{
    const JVChapterPtr chapter = m_chapterManager->chapterAtRow(static_cast<int>(row));
    if (chapter && chapter->timeStamp() < 0.0)
        return column != kEnabled;
    return true;
}

std::optional<double> JVChapterDocument::parseRelativeTime(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 3)
        return std::nullopt;
    const bool negative = parts.at(0).startsWith(QLatin1Char('-'));
    qint64 hours = integerPrefix(parts.at(0));
    if (negative)
        hours = -hours;
    const qint64 minutes = integerPrefix(parts.at(1));
    const QStringList seconds = parts.at(2).split(QLatin1Char('.'));
    if (seconds.size() != 2)
        return std::nullopt;
    const qint64 wholeSeconds = integerPrefix(seconds.at(0));
    // The fraction counts milliseconds whatever its digits, divided in single precision.
    const double fraction =
        static_cast<double>(static_cast<float>(integerPrefix(seconds.at(1))) / 1000.0f);
    const double magnitude =
        (static_cast<double>(hours) * 60.0 + static_cast<double>(minutes)) * 60.0 +
        static_cast<double>(wholeSeconds) + fraction;
    return negative ? -magnitude : magnitude;
}

QString JVChapterDocument::absoluteTimeText(const PlistDate &date)
{
    return date.toDateTime().toLocalTime().toString(kAbsolutePattern);
}

std::optional<PlistDate> JVChapterDocument::parseAbsoluteTime(const QString &text)
{
    QDateTime parsed = QDateTime::fromString(text, kAbsolutePattern);
    if (!parsed.isValid())
        return std::nullopt;
    parsed.setTimeSpec(Qt::LocalTime);
    return PlistDate::fromDateTime(parsed);
}

QString JVChapterDocument::clockText(double seconds)
{
    const std::uint64_t ms = JVTimeText::truncatedUnsigned(seconds * 1000.0);
    QString text;
    JVTimeText::appendHoursMinutesSeconds(text, ms / 1000);
    text += QLatin1Char('.');
    JVTimeText::appendPadded(text, (ms % 1000) / 100, 1);
    return text;
}

void JVChapterDocument::updateDisplay()
{
    double reading = currentDuration();
    if (m_clockSource && isRecording()) {
        reading = std::max(reading, m_shownReading);
        m_shownReading = reading;
    }
    const JVChapterPtr last = m_chapterManager->lastChapter();
    emit timeTextChanged(clockText(reading), last ? last->durationToTimestamp(reading) : QString());
}

void JVChapterDocument::updateAddButton()
{
    const bool next = m_templateViewController->chapterManager().count() > 0 &&
                      !JVDocumentEnvironment::current().isOptionKeyHeld();
    if (next)
        emit addItemChanged(QStringLiteral("NextChapter"), QStringLiteral("Next"));
    else
        emit addItemChanged(QStringLiteral("AddButton"), QStringLiteral("Add"));
}

void JVChapterDocument::updateInterfaceForNewChapter(const JVChapterPtr &chapter)
{
    const qsizetype row = m_chapterManager->indexOfChapter(chapter);
    if (row == JVChapterManager::NotFound)
        return;
    selectRow(row);
    if (!JVDocumentEnvironment::current().isApplicationActive())
        return;
    emit editRequested(kTitle, row);
}

void JVChapterDocument::setFontSize()
{
    const double size = JVSettingsManager::fontSize();
    emit tableFontChanged(size, size + 4.0);
}

void JVChapterDocument::editCurrentTitle()
{
    if (selectedRow() >= 0)
        emit editRequested(kTitle, selectedRow());
}

void JVChapterDocument::editCurrentLink()
{
    if (selectedRow() >= 0)
        emit editRequested(kLink, selectedRow());
}

bool JVChapterDocument::validateToolbarItem(int tag) const
{
    if (tag == AddItemTag)
        return isRecording();
    if (tag == RemoveItemTag)
        return selectedRow() >= 0;
    return true;
}

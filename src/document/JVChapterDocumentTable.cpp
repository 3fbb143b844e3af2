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

namespace {

const QString kNumber = QStringLiteral("number");
const QString kEnabled = QStringLiteral("enabled");
const QString kTime = QStringLiteral("time");
const QString kTitle = QStringLiteral("title");
const QString kLink = QStringLiteral("link");
const QString kDuration = QStringLiteral("duration");
// Seconds a followed clock may fall back on screen by before it is shown: a correction is a
// few milliseconds, a new take or a moved cursor is more.
constexpr double kLargestHiddenStepBack = 1.0;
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
    if (column == kTime)
        return timeCellText(*chapter);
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
        } else if (column == kTime && value.toString() != timeCellText(*chapter)) {
            // The text the cell shows is rounded to the millisecond: read back, it would move
            // the chapter (a date's fraction could even make it negative) though nothing was
            // typed.
            const QString typed = value.toString();
            const bool absolute = JVSettingsManager::showAbsoluteTime();
            std::optional<double> time;
            if (absolute) {
                const auto realDate = chapter->realDate();
                const auto date = realDate ? JVTimeText::parseAbsoluteTime(
                                                 typed, realDate->toDateTime().toLocalTime().date())
                                           : std::nullopt;
                if (date && realDate)
                    time = *date - realDate->secondsSinceReferenceDate + chapter->timeStamp();
            } else {
                time = JVTimeText::parseRelativeTime(typed);
            }
            const bool refusedAlready =
                m_refusedTimeChapter.lock() == chapter && m_refusedTimeText == typed;
            if (time && std::isfinite(*time)) {
                m_refusedTimeChapter.reset();
                setChapterTime(chapter, *time);
            } else if (refusedAlready) {
                emit timeEntryRefused(row, typed);
            } else {
                m_refusedTimeChapter = chapter;
                m_refusedTimeText = typed;
                // The view offers the text again, and the alert says what would have been read.
                // The alert comes after the edit: its event loop inside the view's commit would
                // let a chapter arriving meanwhile close the very editor being committed. One
                // alert for the refusals of a burst.
                emit timeEntryRefused(row, typed);
                if (!m_timeAlertPending) {
                    m_timeAlertPending = true;
                    QMetaObject::invokeMethod(
                        this,
                        [this, absolute] {
                            JVDocumentEnvironment::current().runAlert(
                                QStringLiteral("Invalid Timestamp"),
                                QStringLiteral("The timestamp you have entered is not valid! ") +
                                    (absolute ? JVTimeText::absoluteTimeForms()
                                              : JVTimeText::relativeTimeForms()));
                            m_timeAlertPending = false;
                        },
                        Qt::QueuedConnection);
                }
            }
        }
    }
    emit statusChanged();
}

// A chapter with a negative time locks only its enabled cell; its time stays editable, so it can
// be brought back to zero or later. This matches setChapterTime, which disables such a chapter.
bool JVChapterDocument::isCellEnabled(const QString &column, qsizetype row) const
{
    const JVChapterPtr chapter = m_chapterManager->chapterAtRow(static_cast<int>(row));
    if (chapter && chapter->timeStamp() < 0.0)
        return column != kEnabled;
    return true;
}

QString JVChapterDocument::timeCellText(const JVChapter &chapter)
{
    if (!JVSettingsManager::showAbsoluteTime())
        return chapter.timeString();
    // A chapter read from a file without a date has no wall-clock time to show.
    const auto date = chapter.realDate();
    return date ? absoluteTimeText(*date) : QString();
}

QString JVChapterDocument::absoluteTimeText(const PlistDate &date)
{
    return date.toDateTime().toLocalTime().toString(JVTimeText::absoluteTimePattern);
}

QString JVChapterDocument::clockText(double seconds)
{
    // The reading is cut, not rounded, down to tenths: 12.98 seconds become 12980 milliseconds,
    // shown as 12 seconds and the digit 980 / 100 = 9.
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
        // A correction of the recorder's position never shows as the clock running back; a
        // jump of the recorder itself (a new take, a moved play cursor) is shown as it is.
        if (reading > m_shownReading - kLargestHiddenStepBack)
            reading = std::max(reading, m_shownReading);
        m_shownReading = reading;
    }
    const JVChapterPtr last = m_chapterManager->lastChapter();
    emit timeTextChanged(clockText(reading), last ? last->durationToTimestamp(reading) : QString());
}

void JVChapterDocument::updateAddButton()
{
    // The button offers the next template only while templates remain; holding the Option key
    // brings back the plain add.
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
    // The new row is selected even when the application is in the background, but typing into its
    // title starts only when it is active.
    selectRow(row);
    if (!JVDocumentEnvironment::current().isApplicationActive())
        return;
    emit editRequested(kTitle, row);
}

void JVChapterDocument::setFontSize()
{
    const double size = JVSettingsManager::fontSize();
    // The row height follows the font with 4 points to spare: size 13 gives rows of 17 points. The
    // window converts points to pixels.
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

// Adding needs a running recording and removing needs a selected row. Every other tag is always
// enabled.
bool JVChapterDocument::validateToolbarItem(int tag) const
{
    if (tag == AddItemTag)
        return isRecording();
    if (tag == RemoveItemTag)
        return selectedRow() >= 0;
    return true;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/JVChapter.h"

#include "model/JVTimeText.h"

#include <QUuid>

#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace {

const QString kTimeStamp = QStringLiteral("TimeStamp");
const QString kEnabled = QStringLiteral("Enabled");
const QString kTitle = QStringLiteral("Title");
const QString kLink = QStringLiteral("Link");
const QString kTags = QStringLiteral("Tags");
const QString kDate = QStringLiteral("Date");
const QString kUUID = QStringLiteral("UUID");

qint64 truncatedSeconds(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9.2e18)
        return std::numeric_limits<qint64>::max();
    if (value <= -9.2e18)
        return std::numeric_limits<qint64>::min() + 1;
    return static_cast<qint64>(value);
}

} // namespace

JVChapter::JVChapter()
    : JVChapter(generateUUID())
{}

JVChapter::JVChapter(QString uuid)
    : m_realDate(PlistDate::distantPast())
    , m_uuid(std::move(uuid))
{}

std::shared_ptr<JVChapter>
JVChapter::initWithDictionaryRepresentation(const PlistValue::Dictionary &dictionary)
{
    // A value of the wrong kind reads as if its key were missing: the chapter survives.
    std::optional<QString> uuid = dictionary.value(kUUID).toString();
    auto chapter = std::make_shared<JVChapter>(uuid ? std::move(*uuid) : generateUUID());
    // A time that is not a finite number would break the ordering of every list it joins.
    const double timeStamp = dictionary.value(kTimeStamp).toReal().value_or(0.0);
    chapter->m_timeStamp = std::isfinite(timeStamp) ? timeStamp : 0.0;
    chapter->m_enabled = dictionary.value(kEnabled).toBoolean().value_or(false);
    chapter->m_title = dictionary.value(kTitle).toString().value_or(QString());
    chapter->m_link = dictionary.value(kLink).toString().value_or(QString());
    chapter->m_tags = dictionary.value(kTags).toString().value_or(QString());
    // A date no clock could have stamped (NaN, or millions of years away) reads as no date.
    const std::optional<PlistDate> date = dictionary.value(kDate).toDate();
    if (date && date->isValid())
        chapter->m_realDate = date;
    else
        chapter->m_realDate.reset();
    return chapter;
}

PlistValue::Dictionary JVChapter::dictionaryRepresentation() const
{
    PlistValue::Dictionary dictionary;
    dictionary.insert(kTimeStamp, PlistValue::real(m_timeStamp));
    dictionary.insert(kEnabled, PlistValue::boolean(m_enabled));
    dictionary.insert(kTitle, PlistValue::string(m_title));
    dictionary.insert(kLink, PlistValue::string(m_link));
    dictionary.insert(kTags, PlistValue::string(m_tags));
    if (m_realDate)
        dictionary.insert(kDate, PlistValue::date(*m_realDate));
    dictionary.insert(kUUID, PlistValue::string(m_uuid));
    return dictionary;
}

QString JVChapter::timeString() const
{
    const bool negative = m_timeStamp < 0.0;
    const double magnitude = negative ? m_timeStamp * -1000.0 : m_timeStamp * 1000.0;
    const std::uint64_t ms = JVTimeText::truncatedUnsigned(magnitude);
    QString text;
    text.reserve(16);
    if (negative)
        text += QLatin1Char('-');
    JVTimeText::appendHoursMinutesSeconds(text, ms / 1000);
    text += QLatin1Char('.');
    JVTimeText::appendPadded(text, ms % 1000, 3);
    return text;
}

QString JVChapter::durationToTimestamp(double timestamp) const
{
    // A target a second or more before the chapter gets a leading "-" on the magnitude,
    // so that a chapter lying ahead of the clock never shows a wrapped-around number.
    const qint64 s = truncatedSeconds(timestamp - m_timeStamp);
    QString text;
    if (s < 0)
        text += QLatin1Char('-');
    JVTimeText::appendHoursMinutesSeconds(text, static_cast<std::uint64_t>(s < 0 ? -s : s));
    return text;
}

QString JVChapter::durationToNextChapter(const JVChapter &chapter) const
{
    return durationToTimestamp(chapter.timeStamp());
}

QString JVChapter::generateUUID()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/JVTimeText.h"
#include "model/JVChapter.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace {

TEST(JVTimeTextTest, RelativeTimesReadEveryFormAHostTypes)
{
    // Parts are read from the right, so 1:05 is 65 seconds and 01:02:03,5 is 3600 + 120 + 3 + 0.5.
    // Minutes may pass 59, as in 75 minutes for 4500, and a minus is accepted only in front of the
    // whole text.
    const struct
    {
        const char *typed;
        std::optional<double> expected;
    } cases[] = {
        {"00:01:05.300", 65.3},
        {"1:05", 65.0},
        {"65", 65.0},
        {"1:05.5", 65.5},
        {"01:02:03,5", 3723.5},
        {"00:07:00.5", 420.5}, // a decimal fraction, not 5 milliseconds
        {"00:00:01.5000", 1.5},
        {"0.25", 0.25},
        {"-00:00:02.000", -2.0},
        {"-01:30:00.000", -5400.0}, // the sign applies to the whole value
        {"- 1:05", -65.0},
        {"00:75:00.000", 4500.0},
        {" 1:2:3.4 ", 3723.4},
        {"1:2:3", 3723.0},
        {"1:2:3.4.5", std::nullopt},
        {"1:2:3:4.5", std::nullopt},
        {"1::5", std::nullopt},
        {"1:05.", std::nullopt},
        {"12abc", std::nullopt},
        {"1:-5", std::nullopt},
        {"1e3", std::nullopt},
        {"1234567890", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto parsed = JVTimeText::parseRelativeTime(QString::fromLatin1(c.typed));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.typed;
        // The assertion above also passes when both sides are empty, and reading an empty optional
        // would be undefined.
        if (parsed) {
            EXPECT_NEAR(*parsed, *c.expected, 1e-9) << c.typed;
        }
    }
}

// Wall-clock times, in the local zone: the column's full form, or the time of day alone on the
// chapter's own day.
TEST(JVTimeTextTest, AbsoluteTimesReadTheColumnsFormAndShorterOnes)
{
    const QDate day(2014, 5, 3);
    // Gives the expected value as seconds since the start of 2001: Unix milliseconds become
    // seconds, less the 978307200 seconds between 1970 and 2001. Building it in local time lets
    // the table hold in whatever zone the tests run.
    const auto at = [](QDate date, QTime time) {
        return QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch() / 1000.0 - 978307200.0;
    };
    // Here two parts mean hours and minutes, so 9:05 is five past nine. Hour 24 and minute 60 are
    // refused rather than carried over, and digits past the millisecond are cut: .5129 becomes
    // 512.
    const struct
    {
        const char *typed;
        std::optional<double> expected;
    } cases[] = {
        {"14:03:27.512 2014-05-03", at(day, QTime(14, 3, 27, 512))},
        {"14:03:27,512 2014-05-04", at(QDate(2014, 5, 4), QTime(14, 3, 27, 512))},
        {"14:03:27.5", at(day, QTime(14, 3, 27, 500))}, // a decimal fraction
        {"14:03:27.5129", at(day, QTime(14, 3, 27, 512))},
        {" 14:03:27 ", at(day, QTime(14, 3, 27))},
        {"9:05", at(day, QTime(9, 5))},
        {"24:00", std::nullopt},
        {"14:60", std::nullopt},
        {"14:03:27.512 2014-02-30", std::nullopt},
        {"14", std::nullopt},
        {"14:03:27.", std::nullopt},
        {"tomorrow", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto parsed = JVTimeText::parseAbsoluteTime(QString::fromLatin1(c.typed), day);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.typed;
        if (parsed) {
            EXPECT_NEAR(*parsed, *c.expected, 1e-6) << c.typed;
        }
    }
}

TEST(JVTimeTextTest, TypedMillisecondsShowAsTyped)
{
    // The nearest double to a time may lie just below it; the table must still show what was
    // typed, for every millisecond of a long show.
    JVChapter chapter;
    // 997 shares no factor with 1000, so the steps run through every possible millisecond part
    // while needing only some 14,000 passes for the four hours.
    for (int ms = 0; ms < 4 * 3600 * 1000; ms += 997) {
        QString typed;
        // The text is put together from integers, so the expected string never passes through a
        // double.
        JVTimeText::appendHoursMinutesSeconds(typed, static_cast<std::uint64_t>(ms / 1000));
        typed += QLatin1Char('.') + JVTimeText::padded(static_cast<std::uint64_t>(ms % 1000), 3);
        const auto parsed = JVTimeText::parseRelativeTime(typed);
        ASSERT_TRUE(parsed) << typed.toStdString();
        chapter.setTimeStamp(*parsed);
        // timeString cuts rather than rounds, and a plain 1.005 would show as 1.004. The parser
        // must therefore return a value that does not fall below the typed millisecond.
        ASSERT_EQ(chapter.timeString(), typed);
    }
}

TEST(JVTimeTextTest, MillisecondAmountsAreNumbersOrNothing)
{
    constexpr double infinity = std::numeric_limits<double>::infinity();
    const struct
    {
        const char *typed;
        std::optional<double> expected;
    } cases[] = {
        {"1500", 1500.0},
        {" 1500ms", 1500.0},
        {"1500 ms", 1500.0},
        {"-250.5", -250.5},
        {"+2,5", 2.5},
        {"-2.5e3", -2500.0},
        // In full: a single-precision 0.1 lies 1.5 ns off, enough to show a millisecond less.
        {"0.1", 0.1},
        {"14501.001", 14501.001},
        // Numbers all: how large an amount may be is the caller's to say.
        {"1e99", 1e99},
        {"1e400", infinity},
        {"-1e400", -infinity},
        {"abc", std::nullopt},
        {"12abc", std::nullopt},
        {"1e400e", std::nullopt},
        {"inf", std::nullopt},
        {"nan", std::nullopt},
        {"0x10", std::nullopt},
        {"", std::nullopt},
        {"ms", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto parsed = JVTimeText::parseMilliseconds(QString::fromLatin1(c.typed));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.typed;
        if (parsed) {
            EXPECT_EQ(*parsed, *c.expected) << c.typed;
        }
    }
}

} // namespace

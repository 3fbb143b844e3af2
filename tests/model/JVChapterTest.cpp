// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/JVChapter.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Checks how a chapter turns its time into text and how it travels through a plist dictionary. The
// time tests run tables of inputs against timeString and durationToTimestamp, which cut off
// fractions and treat the sign differently. The dictionary tests write a chapter and read it back,
// then feed in absent keys, values of the wrong kind and numbers out of range, where a chapter
// must still come out with usable defaults. The last two tests take dates and times to the limits
// of what a double can hold.
struct TimeCase
{
    double timeStamp;
    const char *expected;
};

// Digits past the millisecond are cut, not rounded: 59.9999 gives 59999 whole milliseconds and
// stays below the minute. Hours are not wrapped, so 360000 seconds read as 100:00:00.000.
TEST(JVChapterTest, TimeStringTruncatesAndKeepsTheSign)
{
    // The sign comes from the time and not from the digits shown: -0.0004 keeps its minus although
    // every digit is zero, while -0.0, which is not less than zero, has none.
    const TimeCase cases[] = {
        {0.0, "00:00:00.000"},
        {3723.456, "01:02:03.456"},
        {0.001, "00:00:00.001"},
        {360000.0, "100:00:00.000"},
        {1.005, "00:00:01.004"}, // 1.005 * 1000 lies just below 1005
        {59.9999, "00:00:59.999"},
        {-61.5, "-00:01:01.500"},
        {-0.0004, "-00:00:00.000"},
        {-0.0, "00:00:00.000"},
    };
    for (const auto &c : cases) {
        JVChapter chapter;
        chapter.setTimeStamp(c.timeStamp);
        EXPECT_EQ(chapter.timeString(), QString::fromLatin1(c.expected)) << c.timeStamp;
    }
}

// A span runs from the chapter's own time stamp to a later or earlier point.
struct DurationCase
{
    double from;
    double to;
    const char *expected;
};

TEST(JVChapterTest, DurationTextDropsFractionsAndSignsNegativeSpans)
{
    // Unlike timeString, a span that cuts to zero loses its sign: 9.5 - 10.0 is -0.5 and shows as
    // 00:00:00. Spans of a day or more keep counting hours, so 90000 seconds are 25:00:00.
    const DurationCase cases[] = {
        {10.0, 75.9, "00:01:05"},
        {10.0, 10.5, "00:00:00"},
        {10.0, 9.5, "00:00:00"},
        {0.0, 90000.0, "25:00:00"},
        {0.0, 3599.999, "00:59:59"},
        // A chapter ahead of the clock (edited or shifted) shows how far ahead it is.
        {100.0, 94.5, "-00:00:05"},
        {3700.0, 0.0, "-01:01:40"},
    };
    for (const auto &c : cases) {
        JVChapter chapter;
        chapter.setTimeStamp(c.from);
        EXPECT_EQ(chapter.durationToTimestamp(c.to), QString::fromLatin1(c.expected))
            << c.from << " -> " << c.to;
    }
    // A new chapter starts at 0.0, so the span to the second one is its full 61 seconds. The
    // chapter called is the start and the argument is the end.
    JVChapter first;
    JVChapter second;
    second.setTimeStamp(61.0);
    EXPECT_EQ(first.durationToNextChapter(second), QStringLiteral("00:01:01"));
}

TEST(JVChapterTest, NewChapterHasDefaultsAndAFreshUppercaseUuid)
{
    JVChapter chapter;
    EXPECT_EQ(chapter.timeStamp(), 0.0);
    EXPECT_TRUE(chapter.enabled());
    EXPECT_TRUE(chapter.title().isEmpty());
    EXPECT_TRUE(chapter.link().isEmpty());
    EXPECT_TRUE(chapter.tags().isEmpty());
    // A new chapter carries a date from the start, whereas one read from a dictionary without the
    // Date key has none.
    ASSERT_TRUE(chapter.realDate().has_value());
    EXPECT_EQ(chapter.realDate()->secondsSinceReferenceDate, -63114076800.0);

    const QString a = JVChapter::generateUUID();
    const QString b = JVChapter::generateUUID();
    EXPECT_NE(a, b);
    // 32 hex digits and 4 hyphens make 36 characters, which leaves no room for the braces
    // QUuid::toString adds by default.
    EXPECT_EQ(a.size(), 36);
    EXPECT_EQ(a, a.toUpper());
    EXPECT_EQ(a.count(QLatin1Char('-')), 4);
}

// The trip goes through the dictionary in memory; no file is written, so the special characters in
// title and link must come back exactly as set.
TEST(JVChapterTest, DictionaryRoundTripKeepsEveryField)
{
    JVChapter chapter;
    chapter.setTimeStamp(123.4567);
    chapter.setEnabled(false);
    chapter.setTitle(QStringLiteral("Grüße & <Gäste>"));
    chapter.setLink(QStringLiteral("https://example.org/?a=1&b=2"));
    chapter.setTags(QStringLiteral("news, tech"));
    chapter.setRealDate(PlistDate{620737053.764021});

    const auto back =
        JVChapter::initWithDictionaryRepresentation(chapter.dictionaryRepresentation());
    EXPECT_EQ(back->timeStamp(), chapter.timeStamp());
    EXPECT_EQ(back->enabled(), chapter.enabled());
    EXPECT_EQ(back->title(), chapter.title());
    EXPECT_EQ(back->link(), chapter.link());
    EXPECT_EQ(back->tags(), chapter.tags());
    EXPECT_EQ(back->realDate(), chapter.realDate());
    // The identifier travels in the dictionary too, so a chapter keeps its identity across saving
    // and loading.
    EXPECT_EQ(back->uuid(), chapter.uuid());

    // Without a date the key is left out altogether, so reading the dictionary again also gives no
    // date.
    chapter.setRealDate(std::nullopt);
    EXPECT_FALSE(chapter.dictionaryRepresentation().contains(QStringLiteral("Date")));
}

TEST(JVChapterTest, MissingKeysReadAsDefaultsWithoutInitDefaults)
{
    const PlistValue::Dictionary onlyTitle{{QStringLiteral("Title"), PlistValue::string("Intro")}};
    const auto a = JVChapter::initWithDictionaryRepresentation(onlyTitle);
    // The same dictionary is read twice to show that a missing UUID is replaced by a fresh one on
    // each reading.
    const auto b = JVChapter::initWithDictionaryRepresentation(onlyTitle);
    EXPECT_EQ(a->title(), QStringLiteral("Intro"));
    // Differs from a new chapter, which starts enabled: an absent Enabled key means false here.
    EXPECT_FALSE(a->enabled());
    EXPECT_EQ(a->timeStamp(), 0.0);
    EXPECT_TRUE(a->link().isEmpty());
    EXPECT_TRUE(a->tags().isEmpty());
    EXPECT_FALSE(a->realDate().has_value());
    EXPECT_EQ(a->uuid().size(), 36);
    EXPECT_NE(a->uuid(), b->uuid());
}

TEST(JVChapterTest, ValuesOfTheWrongKindReadAsMissing)
{
    // Archives from other writers may hold integers for reals and numbers for booleans; those
    // convert. Anything else is treated like an absent key so the chapter itself survives.
    const PlistValue::Dictionary dictionary{
        {QStringLiteral("TimeStamp"), PlistValue::integer(42)},
        {QStringLiteral("Enabled"), PlistValue::integer(1)},
        {QStringLiteral("Title"), PlistValue::real(3.0)},
        {QStringLiteral("Link"), PlistValue::boolean(true)},
        {QStringLiteral("Date"), PlistValue::string("yesterday")},
        {QStringLiteral("UUID"), PlistValue::integer(7)},
    };
    // The integers 42 and 1 convert to 42.0 and true. The title, link and date are dropped, and
    // the integer UUID is replaced by a generated one of the usual length.
    const auto chapter = JVChapter::initWithDictionaryRepresentation(dictionary);
    EXPECT_EQ(chapter->timeStamp(), 42.0);
    EXPECT_TRUE(chapter->enabled());
    EXPECT_TRUE(chapter->title().isEmpty());
    EXPECT_TRUE(chapter->link().isEmpty());
    EXPECT_FALSE(chapter->realDate().has_value());
    EXPECT_EQ(chapter->uuid().size(), 36);

    // The kind is right but the value is not. A NaN compares false with every number, so letting
    // it in would leave a list sorted by time without a defined order.
    const PlistValue::Dictionary notANumber{
        {QStringLiteral("TimeStamp"), PlistValue::real(std::numeric_limits<double>::quiet_NaN())}};
    EXPECT_EQ(JVChapter::initWithDictionaryRepresentation(notANumber)->timeStamp(), 0.0);
}

} // namespace

TEST(JVChapterTest, DatesNoClockCouldStampReadAsNoDate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct DateCase
    {
        double seconds;
        bool kept;
    };
    // The valid range includes its start and excludes its end: distantPastSeconds itself is kept,
    // endOfYear9999Seconds is not, and a millisecond to the other side of either limit turns the
    // answer around.
    const DateCase cases[] = {
        {PlistDate::distantPastSeconds, true},
        {0.0, true},
        {620737053.764021, true},
        {PlistDate::endOfYear9999Seconds - 0.001, true},
        {PlistDate::endOfYear9999Seconds, false},
        {PlistDate::distantPastSeconds - 0.001, false},
        {nan, false},
        {infinity, false},
        {-infinity, false},
        {1e300, false},
        {-9.3e15, false}, // beyond 64-bit milliseconds
    };
    for (const DateCase &c : cases) {
        const PlistDate date{c.seconds};
        EXPECT_EQ(date.isValid(), c.kept) << c.seconds;
        EXPECT_EQ(date.toDateTime().isValid(), c.kept) << c.seconds;
        // A refused date is dropped on reading, so writing the chapter again has no Date key; the
        // checks below hold both directions to the answer isValid gave.
        const auto chapter = JVChapter::initWithDictionaryRepresentation(
            {{QStringLiteral("Date"), PlistValue::date(date)}});
        EXPECT_EQ(chapter->realDate().has_value(), c.kept) << c.seconds;
        EXPECT_EQ(chapter->dictionaryRepresentation().contains(QStringLiteral("Date")), c.kept)
            << c.seconds;
    }
    // Fixes the zero point: dates count seconds from the start of 2001 in UTC.
    const QDateTime first = PlistDate{0.0}.toDateTime();
    EXPECT_EQ(first, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    // One millisecond below the limit still converts to the very last millisecond of 9999, so the
    // upper limit cuts off nothing before it.
    EXPECT_EQ(PlistDate{PlistDate::endOfYear9999Seconds - 0.001}.toDateTime(),
              QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
}

// As milliseconds, 9.3e15 seconds are 9.3e18, just above the roughly 9.22e18 a signed 64-bit
// integer holds, and converting a double beyond that range is undefined in C++. The texts only
// have to exist here; their content is not fixed.
TEST(JVChapterTest, TimeTextsOfExtremeTimeStampsFromAFileStayDefined)
{
    // A file may hold any double; the texts saturate rather than overflow.
    for (const double time : {1e300, -1e300, 9.3e15, -9.3e15, std::numeric_limits<double>::max()}) {
        const auto chapter = JVChapter::initWithDictionaryRepresentation(
            {{QStringLiteral("TimeStamp"), PlistValue::real(time)}});
        EXPECT_FALSE(chapter->timeString().isEmpty()) << time;
        EXPECT_FALSE(chapter->durationToTimestamp(0.0).isEmpty()) << time;
        // The span from a time to its own negative is twice as long. For the largest double the
        // subtraction itself overflows to infinity, so a check of the time stamp alone would not
        // be enough.
        EXPECT_FALSE(chapter->durationToTimestamp(-time).isEmpty()) << time;
    }
    // Values that are not finite never reach the texts, because reading replaces them with 0.0.
    for (const double time :
         {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        const auto chapter = JVChapter::initWithDictionaryRepresentation(
            {{QStringLiteral("TimeStamp"), PlistValue::real(time)}});
        EXPECT_EQ(chapter->timeStamp(), 0.0) << time;
    }
}

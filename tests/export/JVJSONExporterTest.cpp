// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExportTestSupport.h"

#include "export/JVJSONExporter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include <gtest/gtest.h>

namespace {
// The start time and title are passed as raw JSON text, the title with its quotes, so each case
// fixes the exact digits and escapes expected in the output.
QByteArray object(int number, const char *start, const char *title)
{
    return QByteArray("{\"chapter\":") + QByteArray::number(number) + ",\"start-time\":" + start +
           ",\"titles\":[{\"language\":\"und\",\"title\":" + title + "}]}";
}
} // namespace

TEST(JVJSONExporter, Renders)
{
    struct Case
    {
        const char *name;
        JVChapterManager::ChapterList chapters;
        QByteArray expected;
    };
    // Times are cut towards zero at the millisecond: -1.2345 gives -1.234, not -1.235. For
    // 20000.0015 that leaves 20000001 ms; single precision holds only even whole numbers of that
    // size, so it becomes 20000000 and prints as 20000.
    const QList<Case> cases = {
        {"nothing enabled", {makeChapter(1, "X", "", false)}, "[]"},
        {"numbers skip disabled chapters",
         {makeChapter(0, "A"), makeChapter(30, "X", "", false), makeChapter(62.5, "B")},
         "[" + object(1, "0", "\"A\"") + "," + object(2, "62.5", "\"B\"") + "]"},
        {"milliseconds truncated, then single precision",
         {makeChapter(-1.2345, "n"), makeChapter(3723.4567, "a"), makeChapter(20000.0015, "b")},
         "[" + object(1, "-1.234", "\"n\"") + "," + object(2, "3723.456", "\"a\"") + "," +
             object(3, "20000", "\"b\"") + "]"},
        {"large values without exponent",
         {makeChapter(1e9, "a"), makeChapter(0.001, "b")},
         "[" + object(1, "1000000000", "\"a\"") + "," + object(2, "0.001", "\"b\"") + "]"},
        {"string escapes, solidus and non-ASCII as they are",
         {makeChapter(0, "q\"b\\n\nt\tc\x01/\u00FC\u2028")},
         "[" + object(1, "0", "\"q\\\"b\\\\n\\nt\\tc\\u0001/\xC3\xBC\xE2\x80\xA8\"") + "]"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JVJSONExporter().fileData(contentWith(c.chapters)), c.expected);
    }
}

// Whatever digits are chosen, a reader must get back exactly the single-precision value.
TEST(JVJSONExporter, StartTimesReadBackAsTheSameFloat)
{
    JVChapterManager::ChapterList chapters;
    for (double t : {0.1,
                     0.7,
                     1.005,
                     59.999,
                     3599.9995,
                     16777.217,
                     86399.999,
                     123456.789,
                     -0.001,
                     -4321.1234,
                     1e7,
                     9.87654321e12})
        chapters.append(makeChapter(t, "t"));
    const QByteArray data = JVJSONExporter().fileData(contentWith(chapters));
    // Plain decimals, never an exponent.
    ASSERT_FALSE(data.contains("e+") || data.contains("e-")) << data.constData();

    QJsonParseError error;
    const QJsonArray array = QJsonDocument::fromJson(data, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    // Makes the shared index below valid for both lists; all chapters here are enabled, so none is
    // left out.
    ASSERT_EQ(array.size(), chapters.size());
    for (qsizetype i = 0; i < chapters.size(); ++i) {
        // Follows the same order of steps: cut in double precision, narrow to float, then divide.
        // For 16777.217 the narrowing yields 16777216, as a float cannot hold 16777217.
        const float expected = float(std::trunc(chapters[i]->timeStamp() * 1000.0)) / 1000.0f;
        // The parsed double is narrowed first, so the digits written need only identify the float,
        // not match its full decimal expansion.
        EXPECT_EQ(float(array[i].toObject()["start-time"].toDouble()), expected) << i;
    }
}

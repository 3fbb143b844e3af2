// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentTestSupport.h"

namespace {

class TableTest : public DocumentTest
{
protected:
    JVChapterPtr chapterAt(double time, const QString &title = QString())
    {
        auto chapter = JVChapter::create();
        chapter->setTimeStamp(time);
        chapter->setTitle(title);
        chapter->setRealDate(PlistDate{700000000.5});
        document->chapterManager().addChapter(chapter);
        return chapter;
    }
};

TEST_F(TableTest, RelativeTimesParseAsTyped)
{
    const struct
    {
        const char *typed;
        std::optional<double> expected;
    } cases[] = {
        {"00:01:05.300", 65.30000001192093},
        {"-00:00:02.000", -2.0},
        {"-01:30:00.000", -5400.0},
        {"00:00:01.5", 1.0049999998882413},
        {"00:00:01.5000", 6.0},
        {"00:75:00.000", 4500.0},
        {" 1:2:3.4", 3723.0 + static_cast<double>(4.0f / 1000.0f)},
        {"1:2:3", std::nullopt},
        {"1:2:3.4.5", std::nullopt},
        {"1:2:3:4.5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto parsed = JVChapterDocument::parseRelativeTime(QString::fromLatin1(c.typed));
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.typed;
        if (parsed) {
            EXPECT_DOUBLE_EQ(*parsed, *c.expected) << c.typed;
        }
    }
}

TEST_F(TableTest, TypedTimesEditTheChapterOrRaiseTheAlert)
{
    const auto chapter = chapterAt(10.0);
    document->setCellValue(QStringLiteral("00:01:05.300"), "time", 0);
    EXPECT_EQ(chapter->timeStamp(), 65.30000001192093);
    EXPECT_EQ(document->cellValue("time", 0).toString(), QStringLiteral("00:01:05.300"));

    document->setCellValue(QStringLiteral("1:2:3"), "time", 0);
    EXPECT_EQ(chapter->timeStamp(), 65.30000001192093);
    ASSERT_EQ(environment.alerts.size(), 1);
    EXPECT_EQ(environment.alerts.first(),
              QStringLiteral("Invalid Timestamp / The timestamp you have entered is not valid!"));

    document->setCellValue(QStringLiteral("-00:00:02.000"), "time", 0);
    EXPECT_FALSE(chapter->enabled());
    EXPECT_FALSE(document->isCellEnabled("enabled", 0));
    EXPECT_TRUE(document->isCellEnabled("title", 0));

    // Rows past the end are ignored.
    document->setCellValue(QStringLiteral("x"), "title", 5);
    EXPECT_FALSE(document->cellValue("title", 5).isValid());
}

TEST_F(TableTest, AbsoluteTimesShowAndEditTheWallClockDate)
{
    const auto chapter = chapterAt(10.0);
    JVSettingsManager::setShowAbsoluteTime(true);
    const QString shown = document->cellValue("time", 0).toString();
    const QDateTime parsed = QDateTime::fromString(shown, "HH:mm:ss.zzz yyyy-MM-dd");
    ASSERT_TRUE(parsed.isValid()) << shown.toStdString();

    document->setCellValue(parsed.addSecs(1).toString("HH:mm:ss.zzz yyyy-MM-dd"), "time", 0);
    // One second later, less the part of the stored date below a millisecond.
    EXPECT_NEAR(chapter->timeStamp(), 11.0, 0.001);
    EXPECT_NEAR(chapter->realDate()->secondsSinceReferenceDate, 700000001.5, 0.001);

    document->setCellValue(QStringLiteral("tomorrow"), "time", 0);
    EXPECT_EQ(environment.alerts.size(), 1);

    // A chapter without a date shows no absolute time, and typing one cannot place it.
    chapter->setRealDate(std::nullopt);
    EXPECT_EQ(document->cellValue("time", 0).toString(), QString());
    document->setCellValue(shown, "time", 0);
    EXPECT_EQ(environment.alerts.size(), 2);
    EXPECT_NEAR(chapter->timeStamp(), 11.0, 0.001);
}

TEST_F(TableTest, CellsShowNumbersFlagsTextsAndDurations)
{
    chapterAt(0.0, "Intro");
    const auto second = chapterAt(65.0, "News");
    second->setLink("https://example.org");
    EXPECT_EQ(document->chapterManager().count(), 2);
    EXPECT_EQ(document->cellValue("number", 0).toString(), "1");
    EXPECT_EQ(document->cellValue("enabled", 0).toBool(), true);
    EXPECT_EQ(document->cellValue("title", 1).toString(), "News");
    EXPECT_EQ(document->cellValue("link", 1).toString(), "https://example.org");
    EXPECT_EQ(document->cellValue("duration", 0).toString(), "00:01:05");
    EXPECT_EQ(document->cellValue("duration", 1).toString(), "");
    EXPECT_FALSE(document->cellValue("other", 0).isValid());

    document->setCellValue(false, "enabled", 1);
    EXPECT_FALSE(second->enabled());
    document->setCellValue(QStringLiteral("Weather"), "title", 1);
    EXPECT_EQ(second->title(), "Weather");
}

TEST_F(TableTest, ClockTextAndCurrentChapterDuration)
{
    EXPECT_EQ(JVChapterDocument::clockText(3723.46), QStringLiteral("01:02:03.4"));
    EXPECT_EQ(JVChapterDocument::clockText(90000.0), QStringLiteral("25:00:00.0"));
    EXPECT_EQ(JVChapterDocument::clockText(0.0), QStringLiteral("00:00:00.0"));

    document->setDuration(75.0);
    document->updateDisplay();
    EXPECT_EQ(view->durationText, QString());
    chapterAt(10.0);
    document->updateDisplay();
    EXPECT_EQ(view->clockText, QStringLiteral("00:01:15.0"));
    EXPECT_EQ(view->durationText, QStringLiteral("00:01:05"));
}

TEST_F(TableTest, AddButtonAndToolbarFollowTemplatesOptionKeyAndClock)
{
    EXPECT_EQ(view->addLabel, QStringLiteral("Add"));
    addTemplates({"A"});
    EXPECT_EQ(view->addImage, QStringLiteral("NextChapter"));
    EXPECT_EQ(view->addLabel, QStringLiteral("Next"));
    environment.optionHeld = true;
    document->updateAddButton();
    EXPECT_EQ(view->addImage, QStringLiteral("AddButton"));

    EXPECT_FALSE(document->validateToolbarItem(JVChapterDocument::AddItemTag));
    EXPECT_FALSE(document->validateToolbarItem(JVChapterDocument::RemoveItemTag));
    EXPECT_TRUE(document->validateToolbarItem(1));
    document->toggleRecording();
    EXPECT_TRUE(document->validateToolbarItem(JVChapterDocument::AddItemTag));
    EXPECT_GT(view->validations, 0);
}

TEST_F(TableTest, Font)
{
    EXPECT_EQ(view->fontSize, 13.0);
    EXPECT_EQ(view->rowHeight, 17.0);
}

} // namespace

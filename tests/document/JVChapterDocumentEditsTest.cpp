// SPDX-License-Identifier: GPL-3.0-or-later
#include "DocumentTestSupport.h"

#include "model/JVChapter.h"
#include "model/JVTimeText.h"

#include <iomanip>

namespace {

// Changes chapters through the document's own setters, its move command and its move prompt, and
// checks the values, the undo and redo names, the edited flag and the alerts that result.
// chapterAt() puts a chapter straight into the document's manager, so the setup is not itself a
// step that a test could undo. The edits under test then go through the document, and endEvent()
// is called before a test looks at the undo manager, so that the calls of one test step count as
// one undo step. The last test opens a second document to show that settings are shared between
// documents.
class EditsTest : public DocumentTest
{
protected:
    JVChapterPtr chapterAt(double time)
    {
        auto chapter = JVChapter::create();
        chapter->setTimeStamp(time);
        // The date runs 1000 seconds ahead of the time, so a test can tell whether an edit took
        // the date along: a chapter at 10.0 has the date 1010.0.
        chapter->setRealDate(PlistDate{1000.0 + time});
        document->chapterManager().addChapter(chapter);
        return chapter;
    }
};

TEST_F(EditsTest, UnchangedValuesRecordNoStep)
{
    const auto chapter = chapterAt(10.0);
    // The setters get what the chapter already holds: the test counts on create() leaving it
    // enabled, with empty title and link. A setter that recorded a step without comparing first
    // would fail here.
    document->setChapterEnabled(chapter, true);
    document->setChapterTitle(chapter, QString());
    document->setChapterLink(chapter, QString());
    document->setChapterTime(chapter, 10.0);
    endEvent();
    EXPECT_FALSE(document->undoManager().canUndo());
    EXPECT_FALSE(document->isDocumentEdited());
}

TEST_F(EditsTest, EachEditUndoesAndRedoesUnderItsName)
{
    const auto chapter = chapterAt(10.0);
    const struct
    {
        const char *name;
        std::function<void()> edit;
        // Tells the edited state from the original one. It must be false again after one undo, so
        // no case may set a value the chapter starts with.
        std::function<bool()> changed;
    } cases[] = {
        {"Change Title",
         [&] { document->setChapterTitle(chapter, "Intro"); },
         [&] {
             return chapter->title() == "Intro";
         }},
        {"Change Link",
         [&] { document->setChapterLink(chapter, "https://x.org"); },
         [&] {
             return chapter->link() == "https://x.org";
         }},
        {"Change Enabled",
         [&] { document->setChapterEnabled(chapter, false); },
         [&] {
             return !chapter->enabled();
         }},
        {"Change Time",
         [&] { document->setChapterTime(chapter, 15.0); },
         [&] {
             // The typed time takes the date along by the same 5 seconds: 10.0 to 15.0 and 1010.0
             // to 1015.0.
             return chapter->timeStamp() == 15.0 &&
                    chapter->realDate()->secondsSinceReferenceDate == 1015.0;
         }},
    };
    for (const auto &c : cases) {
        c.edit();
        endEvent();
        EXPECT_TRUE(c.changed()) << c.name;
        EXPECT_EQ(document->undoManager().undoActionName(), QString::fromLatin1(c.name));
        EXPECT_TRUE(document->isDocumentEdited()) << c.name;
        document->undo();
        EXPECT_FALSE(c.changed()) << c.name;
        EXPECT_FALSE(document->isDocumentEdited()) << c.name;
        EXPECT_EQ(document->undoManager().redoActionName(), QString::fromLatin1(c.name));
        document->redo();
        EXPECT_TRUE(c.changed()) << c.name;
        // Ends the case unedited. Were the redone edit left in place, the next case's single undo
        // would still leave the document edited.
        document->undo();
    }
}

TEST_F(EditsTest, ANegativeTimeDisablesInTheSameStep)
{
    const auto chapter = chapterAt(10.0);
    document->setChapterTime(chapter, -2.0);
    endEvent();
    EXPECT_FALSE(chapter->enabled());
    // The step holds two changes, the time and the disabling, and carries the name of the
    // disabling. One undo must take back both.
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Change Enabled"));
    document->undo();
    EXPECT_EQ(chapter->timeStamp(), 10.0);
    EXPECT_TRUE(chapter->enabled());
}

// What a chapter holds that a move changes or must give back.
struct Held
{
    double time;
    bool enabled;
    // Compares the times exactly, without a tolerance, so a move or an undo that is off by the
    // last bit of a double fails.
    bool operator==(const Held &) const = default;
    // Found by GoogleTest when a comparison fails. Seventeen significant digits tell any two
    // different doubles apart; the default precision would print them alike.
    friend void PrintTo(const Held &held, std::ostream *out)
    {
        *out << std::setprecision(17) << held.time << (held.enabled ? "" : " disabled");
    }
};

TEST_F(EditsTest, MovedTimesShowAsTypedAndUndoGivesBackWhatWasThere)
{
    // The result is dereferenced unchecked, so the texts in the cases must be ones the parser
    // accepts.
    const auto typed = [](const QString &text) {
        return *JVTimeText::parseRelativeTime(text);
    };
    // The snapshots are compared position by position, so the texts of a case are listed in
    // ascending time, the order the manager returns.
    const auto held = [&] {
        QList<Held> result;
        for (const auto &chapter : document->chapterManager().allChapters())
            result.append({chapter->timeStamp(), chapter->enabled()});
        return result;
    };
    struct Case
    {
        double amount;
        // "!" in front: the chapter is disabled.
        QStringList before, after;
    };
    // A move below zero disables: by -2000, the chapter at 1 second lands on -1 and is marked "!",
    // while the one at 3 lands on 1 and stays enabled. Moving back above zero does not enable
    // again, as the 2000 case shows. The largest move is 168 hours, so 10.001 moved earlier by it
    // becomes -167:59:49.999.
    QList<Case> cases = {
        {1500, {"14.501", "14.504", "15.900"}, {"00:00:16.001", "00:00:16.004", "00:00:17.400"}},
        {-100, {"1.005", "14.501"}, {"00:00:00.905", "00:00:14.401"}},
        {-2000, {"1", "3"}, {"!-00:00:01.000", "00:00:01.000"}},
        {2000, {"!-1", "!2"}, {"!00:00:01.000", "!00:00:04.000"}},
        {100, {"0"}, {"00:00:00.100"}},
        // A recorded time between milliseconds keeps its fraction, and Undo gives it back
        // where subtracting the amount again would not.
        {JVTimeText::maximumMoveMilliseconds,
         {"0.0001234", "10.001"},
         {"168:00:00.0001234", "168:00:10.001"}},
        {-JVTimeText::maximumMoveMilliseconds, {"10.001"}, {"!-167:59:49.999"}},
    };
    // Every 997th millisecond of a long show, moved later and earlier.
    for (const double amount : {1500.0, -100.0}) {
        Case sweep{amount, {}, {}};
        // Starting at 10 seconds keeps the times above zero after the move by -100, so no "!" is
        // needed. 997 shares no factor with 1000, so the steps pass through all the millisecond
        // remainders.
        for (qint64 ms = 10'000; ms < 2 * 3600 * 1000; ms += 997) {
            JVChapter shown;
            shown.setTimeStamp(JVTimeText::secondsOfMilliseconds(ms));
            sweep.before << shown.timeString();
            // The expected time comes from whole milliseconds, 10000 + 1500 = 11500, and not from
            // adding to a double, so it carries no rounding from the sum.
            shown.setTimeStamp(JVTimeText::secondsOfMilliseconds(ms + qint64(amount)));
            sweep.after << shown.timeString();
        }
        cases << sweep;
    }
    for (const Case &c : cases) {
        const std::string name = std::to_string(c.amount) + " " + c.before.first().toStdString();
        for (const auto &chapter : document->chapterManager().allChapters())
            document->chapterManager().removeChapter(chapter);
        // Steps left from the previous case concern chapters that are gone now, and would be
        // within reach of this case's undo.
        document->undoManager().removeAllActions();
        for (QString time : c.before) {
            // Has to be read before remove() below, which takes the mark out of the string in
            // place.
            const bool disabled = time.startsWith('!');
            const auto chapter = chapterAt(typed(time.remove('!')));
            // Set directly for both states, since chapterAt() gives a negative time without going
            // through the document's edit.
            chapter->setEnabled(!disabled);
        }
        const QList<Held> original = held();

        document->moveChaptersByMilliseconds(c.amount);
        endEvent();
        QList<Held> expected;
        QStringList shown;
        for (QString time : c.after) {
            const bool disabled = time.startsWith('!');
            time.remove('!');
            // Exactly where the same time typed into the cell lands.
            expected.append({typed(time), !disabled});
            // The cell shows three decimals, so the point and three digits are kept:
            // "168:00:00.0001234" is shown as "168:00:00.000", though the stored time keeps the
            // rest.
            shown << time.left(time.indexOf('.') + 4);
        }
        const QList<Held> moved = held();
        ASSERT_EQ(moved, expected) << name;
        QStringList texts;
        for (const auto &chapter : document->chapterManager().allChapters())
            texts << chapter->timeString();
        ASSERT_EQ(texts, shown) << name;

        // Undo and redo alternate, each giving back exactly what it took.
        for (int round = 0; round < 2; ++round) {
            // The second round shows that a redo puts back a step that can be undone again under
            // the same name.
            ASSERT_EQ(document->undoManager().undoActionName(), QStringLiteral("Move Chapters"));
            document->undo();
            ASSERT_EQ(held(), original) << name;
            ASSERT_EQ(document->undoManager().redoActionName(), QStringLiteral("Move Chapters"));
            document->redo();
            ASSERT_EQ(held(), moved) << name;
        }
    }
}

TEST_F(EditsTest, MovingChaptersLeavesTheirDates)
{
    const auto chapter = chapterAt(1.0);
    document->moveChaptersByMilliseconds(-2000.0);
    // Unlike a typed time, a move shifts the time alone: 1.0 becomes -1.0 and the date stays at
    // 1001.0.
    EXPECT_EQ(chapter->realDate()->secondsSinceReferenceDate, 1001.0);
}

TEST_F(EditsTest, MovePromptTakesANumberOrSaysWhy)
{
    const auto chapter = chapterAt(10.0);
    const QString notANumber = QStringLiteral("is not a number of milliseconds");
    // The limit itself is accepted in both directions: 604800000 moves 10.0 to 604810.0, while
    // 604800001 and -604800000.5 raise this alert. 1e400 does not fit in a double and must still
    // count as too far, not as text that is no number.
    const QString tooFar = QStringLiteral("is more than a week");
    const struct
    {
        // Optional, so that Cancel stays distinct from OK on an empty field.
        std::optional<QString> answer;
        // The chapter's time afterwards, starting from 10.0: " 1500ms" adds 1.5 and gives 11.5.
        double expected;
        bool step;
        QString alert;
    } cases[] = {
        {std::nullopt, 10.0, false, {}}, // Cancel
        {QString(), 10.0, false, {}},    // OK on nothing typed
        {QStringLiteral("0"), 10.0, false, {}},
        {QStringLiteral("abc"), 10.0, false, notANumber},
        {QStringLiteral("15s"), 10.0, false, notANumber},
        {QStringLiteral(" 1500ms"), 11.5, true, {}},
        {QStringLiteral("-2.5e3"), 7.5, true, {}},
        {QStringLiteral("604800000"), 604810.0, true, {}},
        {QStringLiteral("-604800000 ms"), -604790.0, true, {}},
        {QStringLiteral("604800001"), 10.0, false, tooFar},
        {QStringLiteral("-604800000.5"), 10.0, false, tooFar},
        {QStringLiteral("1e12"), 10.0, false, tooFar},
        {QStringLiteral("3.4e38"), 10.0, false, tooFar},
        {QStringLiteral("1e99"), 10.0, false, tooFar},
        {QStringLiteral("1e400"), 10.0, false, tooFar},
    };
    for (const auto &c : cases) {
        const std::string name = c.answer.value_or("cancel").toStdString();
        // The chapter is shared by the cases, so its time is put back directly, which records no
        // step.
        chapter->setTimeStamp(10.0);
        document->undoManager().removeAllActions();
        environment.movePromptAnswer = c.answer;
        document->moveChapters();
        endEvent();
        EXPECT_EQ(chapter->timeStamp(), c.expected) << name;
        EXPECT_EQ(document->undoManager().canUndo(), c.step) << name;
        // An assertion that stops the test, because first() below needs an entry in the list.
        ASSERT_EQ(environment.alerts.size(), c.alert.isEmpty() ? 0 : 1) << name;
        if (!c.alert.isEmpty()) {
            EXPECT_TRUE(environment.alerts.first().contains(c.alert)) << name;
            EXPECT_TRUE(
                environment.alerts.first().contains(QStringLiteral("moves the chapters later")))
                << name;
        }
        environment.alerts.clear();
    }
}

TEST_F(EditsTest, AbsoluteTimeSwitchReachesEveryOpenDocument)
{
    JVChapterDocument other;
    other.chapterManager().addChapter(JVChapter::create());
    RecordingView otherView(other);
    // Attaching a view may already have reloaded it, so the test compares with this count and not
    // with zero.
    const int before = otherView.reloads;
    document->toggleAbsoluteTime();
    EXPECT_TRUE(JVSettingsManager::showAbsoluteTime());
    EXPECT_GT(otherView.reloads, before);
    // The switch is a setting and not part of the document, so it must not ask for a save.
    EXPECT_FALSE(document->isDocumentEdited());

    JVSettingsManager::setFontSize(18.0);
    // No document is called here: changing the setting alone has to reach both views.
    EXPECT_EQ(view->rowHeight, 22.0);
    EXPECT_EQ(otherView.rowHeight, 22.0);
}

} // namespace

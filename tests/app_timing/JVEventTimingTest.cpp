// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVEventTiming.h"

#include "TestWait.h"
#include "document/JVChapterDocument.h"
#include "settings/JVSettingsManager.h"
#include "views/JVChapterDocumentWindow.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The one store of captured lines, filled by the message handler and read by the tests. As a local
// static it exists from its first use, so the handler can run at any time.
QStringList &timingLines()
{
    static QStringList lines;
    return lines;
}

// Null until qInstallMessageHandler() has returned. Until then captureTiming drops messages of
// other categories.
QtMessageHandler s_previousHandler = nullptr;

// Keeps messages of the timing category and passes the rest to the handler that was there before,
// so ordinary Qt warnings still come out.
void captureTiming(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (context.category && qstrcmp(context.category, "jelvane.timing") == 0)
        timingLines() << message;
    else if (s_previousHandler)
        s_previousHandler(type, context, message);
}

// A pattern may match anywhere in a line unless it is anchored with ^ and $. The lines come back
// in the order in which they were logged.
QStringList linesMatching(const QString &pattern)
{
    const QRegularExpression expression(pattern);
    QStringList found;
    for (const QString &line : timingLines()) {
        if (expression.match(line).hasMatch())
            found << line;
    }
    return found;
}

// Types from QEvent::User upwards are left to applications, so QWindow gives these two no meaning
// of its own.
const QEvent::Type kAccepted = QEvent::Type(QEvent::User + 1);
const QEvent::Type kRefused = QEvent::Type(QEvent::User + 2);

// A window that notes every event it gets and how, and answers the two test kinds as named.
class RecordingWindow : public QWindow
{
public:
    // Copies of the two values, since an event is gone once its dispatch is over.
    struct Seen
    {
        QEvent::Type type;
        bool spontaneous;
    };
    QList<Seen> seen;
    int count(QEvent::Type type) const
    {
        return int(std::count_if(
            seen.begin(), seen.end(), [type](const Seen &s) { return s.type == type; }));
    }

protected:
    // Notes the event before answering, so a refused one is counted too. The two test kinds return
    // here; the rest must reach QWindow, or showing the window would not work.
    bool event(QEvent *event) override
    {
        seen.append({event->type(), event->spontaneous()});
        if (event->type() == kAccepted)
            return true;
        if (event->type() == kRefused)
            return false;
        return QWindow::event(event);
    }
};

// Deletes itself in the middle of its own dispatch.
class SelfDeleting : public QObject
{
    Q_OBJECT
};

// The filter, handler and timing are installed once for the suite and stay in place. Each test
// then clears the lines, so it sees only what was logged since it began.
class EventTimingTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("jelvane.timing.debug=true"));
        // The handler goes in before the timing, so no timing line is missed.
        s_previousHandler = qInstallMessageHandler(captureTiming);
        JVEventTiming::install();
    }
    void SetUp() override { timingLines().clear(); }
};

TEST_F(EventTimingTest, EventsArriveOnceWithTheirFlagsAndResults)
{
    RecordingWindow window;
    window.resize(200, 100);
    window.show();
    // A window has to be on screen before input can be sent to it through the window system.
    ASSERT_TRUE(jvtest::waitUntil([&] { return window.isExposed(); }));

    // From the window system: spontaneous, and so it must stay.
    window.seen.clear();
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_EQ(window.count(QEvent::MouseButtonPress), 1);
    for (const auto &seen : window.seen) {
        if (seen.type == QEvent::MouseButtonPress) {
            // QCoreApplication::sendEvent() clears this flag, so an event passed on that way would
            // arrive as one sent by the program.
            EXPECT_TRUE(seen.spontaneous);
        }
    }
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(10, 10));

    // Sent by the program: not spontaneous, and the receiver's answer comes back.
    const struct
    {
        QEvent::Type type;
        bool result;
    } sent[] = {{kAccepted, true}, {kRefused, false}};
    for (const auto &c : sent) {
        window.seen.clear();
        // sendEvent() returns after delivery and does not take the event over, so it can live on
        // the stack. The posted one below must come from new, because the queue deletes it.
        QEvent event(c.type);
        EXPECT_EQ(QCoreApplication::sendEvent(&window, &event), c.result) << c.type;
        // No event loop runs between the clearing and this check, so the whole list can be
        // counted.
        ASSERT_EQ(window.seen.size(), 1);
        EXPECT_FALSE(window.seen.first().spontaneous);
    }

    // Posted: once, not twice.
    window.seen.clear();
    QCoreApplication::postEvent(&window, new QEvent(kAccepted));
    ASSERT_TRUE(jvtest::waitUntil([&] { return window.count(kAccepted) > 0; }));
    // The wait ends with the first delivery; this gives a second one time to turn up.
    jvtest::runEventLoopFor(50);
    EXPECT_EQ(window.count(kAccepted), 1);
}

TEST_F(EventTimingTest, OneLinePerTopLevelDispatchNamingTheTimer)
{
    RecordingWindow inner;
    QTimer timer;
    // An unusual interval, so that the line found below belongs to this timer. Being single-shot,
    // it fires once and gives one line.
    timer.setInterval(7);
    timer.setSingleShot(true);
    bool fired = false;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        // Delivered inside the timer's dispatch: no line of its own.
        QEvent event(kAccepted);
        QCoreApplication::sendEvent(&inner, &event);
        fired = true;
    });
    timer.start();
    ASSERT_TRUE(jvtest::waitUntil([&] { return fired; }));

    const QStringList timerLines = linesMatching(QStringLiteral(
        "^dispatch type=Timer receiver=QTimer interval=7 us=\\d+ at=\\d+\\.\\d{3}$"));
    EXPECT_EQ(timerLines.size(), 1) << timingLines().join('\n').toStdString();
    EXPECT_TRUE(linesMatching(QStringLiteral("type=User")).isEmpty());
    // Shows that the nested event did arrive, so its missing line is not for want of a dispatch.
    EXPECT_EQ(inner.count(kAccepted), 1);
}

TEST_F(EventTimingTest, ReceiverGoneAfterItsOwnDispatchIsNamedFromBefore)
{
    // The queued call below deletes this object. Q_OBJECT gives the class its own name in the
    // meta-object; without it the line would say QObject.
    auto *object = new SelfDeleting;
    bool deleted = false;
    QObject::connect(object, &QObject::destroyed, [&] { deleted = true; });
    // Queued, so the deletion runs inside a MetaCall event sent to the object itself. When that
    // dispatch returns there is no receiver left to ask for its name.
    QMetaObject::invokeMethod(
        object, [object] { delete object; }, Qt::QueuedConnection);
    ASSERT_TRUE(jvtest::waitUntil([&] { return deleted; }));
    EXPECT_EQ(
        linesMatching(QStringLiteral("^dispatch type=MetaCall receiver=SelfDeleting us=")).size(),
        1);
}

TEST_F(EventTimingTest, FirstPaintOfEachDocumentTableOnce)
{
    JVSettingsManager::registerDefaults();
    auto document = std::make_shared<JVChapterDocument>();
    auto *window = new JVChapterDocumentWindow(document);
    window->show();
    // The row count is part of the pattern. Both windows show the same document, so one pattern
    // fits the first paint of either.
    const QString firstPaint =
        QStringLiteral("^first-paint widget=JVChapterDocumentWindow rows=%1 ms=\\d+\\.\\d{3}$")
            .arg(window->tableView()->model()->rowCount());
    ASSERT_TRUE(jvtest::waitUntil([&] { return !linesMatching(firstPaint).isEmpty(); }))
        << timingLines().join('\n').toStdString();
    EXPECT_FALSE(linesMatching(QStringLiteral("painted=JVChapterDocumentWindow")).isEmpty());

    // Painting again is no first paint; another window's table is.
    window->tableView()->viewport()->repaint();
    auto *second = new JVChapterDocumentWindow(document);
    second->show();
    ASSERT_TRUE(jvtest::waitUntil([&] { return linesMatching(firstPaint).size() >= 2; }));
    // Lets late lines come in before the exact count: two windows, two first paints, however often
    // each is painted.
    jvtest::runEventLoopFor(100);
    EXPECT_EQ(linesMatching(firstPaint).size(), 2);
    delete second;
    delete window;
}

} // namespace

#include "JVEventTimingTest.moc"

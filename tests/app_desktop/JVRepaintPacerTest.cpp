// SPDX-License-Identifier: GPL-3.0-or-later
// Repaints while remote commands stream in: at most one per interval, and the last state is
// always painted once the stream stops.
#include "views/JVRepaintPacer.h"

#include "TestWait.h"

#include <QElapsedTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Counts its repaints and remembers which state the last one showed.
class CountingWidget : public QWidget
{
public:
    int paints = 0;
    int state = 0;
    int paintedState = -1;

protected:
    void paintEvent(QPaintEvent *) override
    {
        ++paints;
        paintedState = state;
    }
};

struct Window
{
    CountingWidget widget;
    Window()
    {
        new JVRepaintPacer(&widget);
        widget.resize(200, 100);
        widget.show();
        EXPECT_TRUE(jvtest::waitUntil([&] { return widget.paints > 0; }));
    }
    void change()
    {
        ++widget.state;
        widget.update();
    }
    bool showsLatest() const { return widget.paintedState == widget.state; }
};

} // namespace

TEST(RepaintPacer, WithoutCommandsEveryChangeIsPaintedAsItComes)
{
    Window window;
    for (int i = 0; i < 5; ++i) {
        const int before = window.widget.paints;
        window.change();
        ASSERT_TRUE(jvtest::waitUntil([&] { return window.showsLatest(); }));
        EXPECT_EQ(window.widget.paints, before + 1);
    }
}

TEST(RepaintPacer, AStreamOfCommandsRepaintsOncePerIntervalAndEndsOnTheLatestState)
{
    Window window;
    const int before = window.widget.paints;
    QElapsedTimer stream;
    stream.start();
    int changes = 0;
    // Commands about a millisecond apart for a quarter of a second.
    while (stream.elapsed() < 250) {
        JVRepaintPacer::holdForCommand();
        window.change();
        ++changes;
        jvtest::runEventLoopFor(1);
    }
    const qint64 elapsed = stream.elapsed();
    const int during = window.widget.paints - before;
    ASSERT_GT(changes, 20);
    EXPECT_LE(during, elapsed / JVRepaintPacer::interval.count() + 2);
    EXPECT_GE(during, 1);
    // Nothing is left unpainted.
    EXPECT_TRUE(jvtest::waitUntil([&] { return window.showsLatest(); }));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QPointer>

#include <chrono>

class QEvent;
class QObject;
class QThread;
class QWidget;

Q_DECLARE_LOGGING_CATEGORY(lcTiming)

// Main-thread time per event, for measuring the application from outside. Enabled only with
// the logging category "jelvane.timing" (QT_LOGGING_RULES="jelvane.timing.debug=true"); off,
// install() does nothing and no event pays for it. On, every top-level dispatch on the main
// thread is timed, and lines like these go to the log:
//   dispatch type=Timer receiver=QTimer interval=100 us=42 at=1234.567
//   dispatch type=Wheel receiver=QWidgetWindow widget=JVChapterDocumentWindow us=900 at=...
//   dispatch type=UpdateRequest receiver=JVChapterDocumentWindow painted=... us=... at=...
//   first-paint widget=JVChapterDocumentWindow rows=10000 ms=245.125
// "at" (start of the dispatch) and "ms" (end of the first paint of a document window's table)
// count milliseconds since the process started. "widget" is the widget a window receiver
// shows, "painted" the window whose widgets the dispatch painted. Painting, wheel, timer,
// socket-notifier and queued-call dispatches are always written, others from 50 us. A modal
// loop's events count as part of the dispatch that opened it.
class JVEventTiming
{
public:
    // Call once on the main thread, after the application object exists.
    static void install();

    ~JVEventTiming();

private:
    using Clock = std::chrono::steady_clock;

    JVEventTiming();

    static bool eventNotified(void **data);
    bool dispatch(QObject *receiver, QEvent *event, bool *result);
    void noteNestedEvent(QObject *receiver, QEvent *event);
    void notePaint(QWidget *widget);
    static QByteArray describe(QObject *receiver);
    void writeDispatch(const QByteArray &receiver,
                       int type,
                       Clock::time_point start,
                       Clock::time_point end);
    double msSinceProcessStart(Clock::time_point at) const;

    static JVEventTiming *s_instance;

    const QThread *m_mainThread = nullptr;
    Clock::time_point m_processStart;
    int m_depth = 0;
    // The event handed back to Qt from the top-level call, whose spontaneous flag is restored.
    QEvent *m_resent = nullptr;
    bool m_resentSpontaneous = false;
    // The window whose widgets the dispatch under way painted (the first one), if any.
    QByteArray m_paintedWindow;
    // A document window's table painted for the first time in the dispatch under way.
    QPointer<QWidget> m_firstPaintWindow;
    int m_firstPaintRows = 0;
    QList<QPointer<QWidget>> m_paintedTables;
};

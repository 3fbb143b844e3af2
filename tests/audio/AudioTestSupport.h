#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

// Which sound server run_with_pulseaudio.sh set up for this run: "pulseaudio" or "none".
inline bool soundServerIs(const char *kind)
{
    return qgetenv("JELVANE_TEST_SOUND_SERVER") == QByteArray(kind);
}

#define JV_REQUIRE_SOUND_SERVER(kind)                                                              \
    do {                                                                                           \
        if (!soundServerIs(kind))                                                                  \
            GTEST_SKIP() << "run by run_with_pulseaudio.sh";                                       \
    } while (false)

// Runs the event loop until done() holds or the time is up; returns the time taken.
inline qint64 runEventsUntil(const std::function<bool()> &done,
                             int limitMs,
                             const std::function<void()> &eachTurn = {})
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < limitMs) {
        if (eachTurn)
            eachTurn();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return clock.elapsed();
}

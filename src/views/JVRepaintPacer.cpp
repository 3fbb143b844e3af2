// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVRepaintPacer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

// Holds back a window's UpdateRequest events while commands keep moving this deadline forward. The
// deadline is shared by all pacers, but each has its own timer and time of last repaint. An early
// request is swallowed, and the timer later posts a new one through the same filter.
JVRepaintPacer::Clock::time_point JVRepaintPacer::s_pacedUntil;

JVRepaintPacer::JVRepaintPacer(QWidget *window)
    : QObject(window)
    , m_window(window)
{
    m_due.setSingleShot(true);
    connect(&m_due, &QTimer::timeout, this, [this] {
        // The request held back; the window's repaint manager waits for it to paint again.
        QCoreApplication::postEvent(
            m_window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
    });
    window->installEventFilter(this);
}

void JVRepaintPacer::holdForCommand()
{
    s_pacedUntil = Clock::now() + interval;
}

bool JVRepaintPacer::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest)
        return QObject::eventFilter(watched, event);
    const Clock::time_point now = Clock::now();
    const Clock::time_point next = m_lastRepaint + interval;
    if (now < s_pacedUntil && now < next) {
        // After a repaint at 0 ms, requests at 10 and 30 ms share one 40 ms timer.
        if (!m_due.isActive())
            m_due.start(std::chrono::ceil<std::chrono::milliseconds>(next - now));
        return true;
    }
    m_due.stop();
    m_lastRepaint = now;
    return QObject::eventFilter(watched, event);
}

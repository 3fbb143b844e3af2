// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

#include <chrono>

class QWidget;

// Paces a window's repaints while remote commands come in quick succession: each repaint
// costs the main thread a few milliseconds, during which the next command waits. While
// commands keep arriving (holdForCommand()), a window repaints at most once per interval, and
// what was left to paint is painted when the interval ends. At other times repaints run as
// they come.
class JVRepaintPacer : public QObject
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds interval{50};

    // Watches window, a top-level widget; goes with it.
    explicit JVRepaintPacer(QWidget *window);

    // A remote command arrived: repaints are paced until an interval after it.
    static void holdForCommand();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using Clock = std::chrono::steady_clock;

    QWidget *m_window;
    QTimer m_due;
    Clock::time_point m_lastRepaint;
    static Clock::time_point s_pacedUntil;
};

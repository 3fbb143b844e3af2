// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/EventLoop.h"

#include <QAbstractEventDispatcher>

#include <glib.h>

namespace {
// Steers Qt to its own event loop through an environment variable that Qt reads when it creates
// its dispatcher, and polls glib's default context from a timer whenever that loop is the one
// running.
const char *const kNoGlib = "QT_NO_GLIB";
} // namespace

bool EventLoop::chooseQtsOwn()
{
    // An empty value counts as unset; false here keeps forgetChoice() from removing a setting that
    // came from outside.
    if (!qEnvironmentVariableIsEmpty(kNoGlib))
        return false;
    qputenv(kNoGlib, "1");
    return true;
}

void EventLoop::forgetChoice(bool chosen)
{
    if (chosen)
        qunsetenv(kNoGlib);
}

bool EventLoop::isGlibs()
{
    const QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->inherits("QEventDispatcherGlib");
}

GlibContextPump::GlibContextPump(QObject *parent)
    : QObject(parent)
{
    if (EventLoop::isGlibs())
        return;
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, [] {
        // What is ready now; a source that keeps itself ready cannot hold the loop here.
        for (int k = 0; k < 64 && g_main_context_iteration(nullptr, FALSE); ++k) {
        }
    });
    m_timer.start();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>

// Which event loop the program runs on. After a pause, Qt's own loop reaches the program's code
// for a datagram or a key in less than half the time the glib loop takes, which is what a remote
// command waits for; glib's default context is then driven only where a library answers on it
// (GlibContextPump).
namespace EventLoop {

// Before the application object: asks Qt for its own loop unless the environment chose one.
// True when it did, for forgetChoice() once the application exists.
bool chooseQtsOwn();
// After the application object: the programs Jelvane starts do not inherit the choice.
void forgetChoice(bool chosen);
// Whether the running loop is glib's (then it drives glib's default context itself).
bool isGlibs();

} // namespace EventLoop

// While it lives, glib's default main context is dispatched from Qt's event loop, for libraries
// that deliver their answers there (the secret store's client library). Does nothing when the
// loop is glib's own.
class GlibContextPump : public QObject
{
    Q_OBJECT
public:
    static constexpr int intervalMs = 10;

    explicit GlibContextPump(QObject *parent = nullptr);

private:
    QTimer m_timer;
};

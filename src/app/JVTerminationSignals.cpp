// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVTerminationSignals.h"

#include <QSocketNotifier>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Turns ending signals into a Qt signal through a socket pair. The handler writes the signal's
// number as one byte to one end. A notifier on the other wakes the event loop, where readSignals()
// emits requested() outside the handler's restrictions.
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// Written by the handler, which may do no more than write(2).
volatile std::sig_atomic_t g_writeEnd = -1;

void noteSignal(int signalNumber)
{
    // The interrupted code may be about to read errno, which write() can change.
    const int saved = errno;
    const char byte = static_cast<char>(signalNumber);
    if (g_writeEnd >= 0 && ::write(g_writeEnd, &byte, 1) < 0) {
        // A full pipe already holds a request; nothing else can be done here.
    }
    errno = saved;
}

} // namespace

JVTerminationSignals::JVTerminationSignals(QObject *parent)
    : QObject(parent)
{
    // With another object active, m_installed stays false, so this one's destructor leaves the
    // handlers alone.
    if (g_writeEnd >= 0 ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, m_fds) != 0) {
        qWarning("jelvane: ending signals are not handled; a kill loses unsaved changes");
        return;
    }
    // Set before the handlers go in, so that the first signal already finds it.
    g_writeEnd = m_fds[1];
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[0], QSocketNotifier::Read);
    connect(
        m_notifier.get(), &QSocketNotifier::activated, this, &JVTerminationSignals::readSignals);
    struct sigaction action = {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &action, &m_previous[i]);
    m_installed = true;
}

JVTerminationSignals::~JVTerminationSignals()
{
    if (!m_installed)
        return;
    // Handlers go back first, so that none writes to a closed descriptor.
    for (int i = 0; i < 3; ++i)
        sigaction(kSignals[i], &m_previous[i], nullptr);
    g_writeEnd = -1;
    m_notifier.reset();
    ::close(m_fds[0]);
    ::close(m_fds[1]);
}

void JVTerminationSignals::readSignals()
{
    char bytes[16];
    ssize_t count;
    int last = 0;
    // Reads until the non-blocking socket is empty; signals that piled up merge into the latest:
    // 15 then 2 emits only 2.
    while ((count = ::read(m_fds[0], bytes, sizeof bytes)) > 0)
        last = static_cast<unsigned char>(bytes[count - 1]);
    if (last)
        emit requested(last);
}

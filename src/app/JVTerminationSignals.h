// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>

#include <csignal>
#include <memory>

class QSocketNotifier;

// SIGTERM (the session ending, a service manager), SIGHUP (the terminal gone) and SIGINT
// (Ctrl+C in a terminal), handed to the event loop as requested(): killed outright, the program
// would lose what was changed since the last autosave. One at a time; the handlers that were
// there before come back when it goes.
class JVTerminationSignals : public QObject
{
    Q_OBJECT
public:
    explicit JVTerminationSignals(QObject *parent = nullptr);
    ~JVTerminationSignals() override;

signals:
    void requested(int signalNumber);

private:
    void readSignals();

    int m_fds[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> m_notifier;
    struct sigaction m_previous[3] = {};
    bool m_installed = false;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusUnixFileDescriptor>
#include <QString>

// Keeps the machine from sleeping while the application listens for remote commands: the
// login manager's inhibitor lock, or the desktop portal's, whichever the session offers.
// Where neither is there, nothing is held and nothing fails.
class ProcessActivity
{
public:
    enum class Holder { None, LoginManager, Portal };

    ProcessActivity() = default;
    ~ProcessActivity();
    ProcessActivity(const ProcessActivity &) = delete;
    ProcessActivity &operator=(const ProcessActivity &) = delete;

    void begin(const QString &reason);
    void end();
    Holder holder() const { return m_holder; }

private:
    QDBusUnixFileDescriptor m_lock; // login manager: held while the descriptor is open
    QString m_portalRequest;        // portal: the request object to close
    Holder m_holder = Holder::None;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "remote/JVRemoteController.h"

#include <QList>
#include <QString>
#include <QThread>
#include <QVariantMap>

// Key codes and modifier flags of the stored form, as the recorder writes them.
namespace StoredKey {
constexpr unsigned J = 0x26;
constexpr unsigned K = 0x28;
constexpr unsigned L = 0x25;
constexpr unsigned F5 = 0x60;
constexpr unsigned One = 0x12;
constexpr unsigned shift = 0x20000;
constexpr unsigned control = 0x40000;
constexpr unsigned option = 0x80000;
constexpr unsigned command = 0x100000;
} // namespace StoredKey

inline QVariantMap keyCombo(unsigned keyCode, unsigned modifierFlags)
{
    return {{QStringLiteral("keyCode"), keyCode}, {QStringLiteral("modifierFlags"), modifierFlags}};
}

// Remembers every action it is handed, with who sent it and on which thread.
class RecordingDelegate : public JVRemoteControllerDelegate
{
public:
    struct Call
    {
        JVRemoteController *controller;
        QString action;
        QThread *thread;
    };

    void remoteControllerReceivedAction(JVRemoteController *controller,
                                        const QString &action) override
    {
        calls.append({controller, action, QThread::currentThread()});
    }

    QList<Call> calls;
};

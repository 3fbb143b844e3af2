// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/AudioDevices.h"

#include <QAudioDevice>
#include <QMediaDevices>

QList<QVariantMap> AudioDevices::outputDevices()
{
    QList<QVariantMap> devices;
    // Asked anew each time: Qt 6.4 does not announce devices coming and going.
    for (const QAudioDevice &device : QMediaDevices::audioOutputs()) {
        devices.append({
            {QStringLiteral("id"), QString::fromUtf8(device.id())},
            {QStringLiteral("name"), device.description()},
        });
    }
    return devices;
}

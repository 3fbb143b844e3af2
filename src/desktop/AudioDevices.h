// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QVariantMap>

// The audio outputs the start sound can play on, as the sound server lists them.
class AudioDevices
{
public:
    // One entry per output device, in the system's order: {"id": device id, "name": its
    // description}. The id is what the output-device setting stores. Empty without a server.
    static QList<QVariantMap> outputDevices();
};

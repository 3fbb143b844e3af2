// SPDX-License-Identifier: GPL-3.0-or-later
// Any bytes as one datagram from the network: decoding stays inside them, and a datagram is taken
// whole or not at all.
#include "osc/OscManager.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const QString sender = QStringLiteral("192.0.2.1:9000");
    std::vector<OscIncomingMessage> messages;
    const bool accepted =
        OscManager::decodeDatagram(reinterpret_cast<const char *>(data), size, sender, messages);
    if (!accepted && !messages.empty())
        __builtin_trap();
    if (messages.size() > static_cast<std::size_t>(OscManager::maxMessagesPerDatagram))
        __builtin_trap();
    for (const OscIncomingMessage &message : messages) {
        if (!message.address.startsWith(QLatin1Char('/')) || !message.description.endsWith(sender))
            __builtin_trap();
    }
    return 0;
}

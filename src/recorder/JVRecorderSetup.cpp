// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVRecorderSetup.h"

#include "recorder/JVArdourLink.h"
#include "recorder/JVObsLink.h"
#include "recorder/JVReaperLink.h"

#include <QStringList>

namespace JVRecorderSetup {

namespace {

// Digits alone are not enough: "0" and "65536" parse but fall outside the range, while an empty or
// non-numeric text fails in toInt. All of them give nullopt.
std::optional<int> port(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return std::nullopt;
    return value;
}

} // namespace

// Works from the recorder's name to its two values and leaves at the first mismatch. The error
// text is written only on failure and only if a pointer was given, so a caller must look at the
// returned optional, not at the text.
std::optional<Settings> parseFollow(const QString &text, QString *error)
{
    const auto fail = [&](const QString &message) -> std::optional<Settings> {
        if (error)
            *error = message;
        return std::nullopt;
    };
    // split yields at least one part even for empty text, so takeFirst has something to take.
    // "OBS:Studio:4455" becomes kind "obs" with "Studio" and "4455" left; only the kind is
    // lower-cased.
    QStringList parts = text.split(QLatin1Char(':'));
    const QString kind = parts.takeFirst().toLower();
    Settings settings;
    settings.kind = kind;
    if (kind != QLatin1String("obs") && kind != QLatin1String("reaper") &&
        kind != QLatin1String("ardour"))
        return fail(QStringLiteral("--follow takes obs, reaper or ardour, not '%1'").arg(text));
    if (parts.isEmpty())
        return settings;
    // Both values or neither: "obs:4455" leaves one part and is refused, as is a host that
    // contains a colon itself.
    if (parts.size() != 2)
        return fail(QStringLiteral("--follow %1 takes %2, not '%3'")
                        .arg(kind,
                             kind == QLatin1String("reaper")
                                 ? QStringLiteral("LISTEN_PORT:REAPER_PORT")
                                 : QStringLiteral("HOST:PORT"),
                             text));
    // The last part is a port for every kind, so it is checked before the kinds part ways.
    const std::optional<int> second = port(parts.at(1));
    if (!second)
        return fail(
            QStringLiteral("--follow: '%1' is not a port from 1 to 65535").arg(parts.at(1)));
    if (kind == QLatin1String("reaper")) {
        const std::optional<int> first = port(parts.at(0));
        if (!first)
            return fail(
                QStringLiteral("--follow: '%1' is not a port from 1 to 65535").arg(parts.at(0)));
        settings.reaperListenPort = *first;
        settings.reaperPort = *second;
        return settings;
    }
    if (parts.at(0).isEmpty())
        return fail(QStringLiteral("--follow %1: the host is missing").arg(kind));
    if (kind == QLatin1String("obs")) {
        settings.obsHost = parts.at(0);
        settings.obsPort = *second;
    } else {
        settings.ardourHost = parts.at(0);
        settings.ardourPort = *second;
    }
    return settings;
}

// Kinds are compared in lower case, the form parseFollow produces. The caller owns the link and
// must expect null for any other kind; the password is used for OBS alone.
std::unique_ptr<JVRecorderLink> createLink(const Settings &settings, const QString &obsPassword)
{
    if (settings.kind == QLatin1String("obs"))
        return std::make_unique<JVObsLink>(settings.obsHost, settings.obsPort, obsPassword);
    if (settings.kind == QLatin1String("reaper"))
        return std::make_unique<JVReaperLink>(settings.reaperListenPort, settings.reaperPort);
    if (settings.kind == QLatin1String("ardour"))
        return std::make_unique<JVArdourLink>(settings.ardourHost, settings.ardourPort);
    return nullptr;
}

} // namespace JVRecorderSetup

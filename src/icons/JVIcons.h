// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>

// Jelvane's symbolic icons: one-colour SVG drawings painted in the palette's text colour at the
// moment they are drawn, so they follow a dark palette, a change of palette and any scale.
namespace JVIcons {

// "general", "shortcuts", "about", "templates". A null icon for any other name.
QIcon symbolic(const QString &name);
// The names there are, for tests.
QStringList names();

} // namespace JVIcons

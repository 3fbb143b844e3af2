// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// The one string escaping of the JSON formats we write.
namespace JVJsonText {

// A JSON string in double quotes, UTF-8: the quote, the backslash and the controls escaped,
// everything else as it is.
void appendString(QByteArray &out, const QString &text);

} // namespace JVJsonText

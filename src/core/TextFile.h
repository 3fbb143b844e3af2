// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whole-file reads and atomic writes: a write goes to a temporary file beside the target that
// replaces it only once complete, so a failure leaves the target as it was.
namespace TextFile {
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *errorMessage);
bool readAll(const QString &path, QByteArray *bytes, QString *errorMessage);
// The text of UTF-8 bytes without a leading byte-order mark, or nothing for bytes that are not
// UTF-8 throughout.
std::optional<QString> utf8Text(const QByteArray &bytes);
} // namespace TextFile

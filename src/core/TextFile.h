// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

// Whole-file reads and atomic writes: a write goes to a temporary file beside the target that
// replaces it only once complete, so a failure leaves the target as it was.
namespace TextFile {
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *errorMessage);
bool readAll(const QString &path, QByteArray *bytes, QString *errorMessage);
} // namespace TextFile

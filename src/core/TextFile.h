// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Whole-file reads and atomic writes: a write goes to a temporary file beside the target that
// replaces it only once complete, so a failure leaves the target as it was.
namespace TextFile {
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *errorMessage);
// What a read takes: at most so many bytes (a larger file, or /dev/zero, is refused having read
// no more), and, where asked, only a regular file: a FIFO or a device named as a document would
// hold the program until something writes into it. Opening never waits (a FIFO without a writer
// reads as empty).
struct ReadLimits
{
    qint64 maxBytes = -1; // -1: any size
    bool regularFilesOnly = false;
};
bool readAll(const QString &path,
             QByteArray *bytes,
             QString *errorMessage,
             ReadLimits limits = ReadLimits());
// The text of UTF-8 bytes without a leading byte-order mark, or nothing for bytes that are not
// UTF-8 throughout.
std::optional<QString> utf8Text(const QByteArray &bytes);
} // namespace TextFile

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFile.h"

#include <QFile>
#include <QSaveFile>

namespace TextFile {

bool writeAtomically(const QString &path, const QByteArray &bytes, QString *errorMessage)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (errorMessage)
            *errorMessage = file.errorString();
        return false;
    }
    // A short write counts as failure too, so a truncated file never reaches commit().
    if (file.write(bytes) != bytes.size()) {
        if (errorMessage)
            *errorMessage = file.errorString();
        file.cancelWriting();
        return false;
    }
    // Only here does the new content take the target's place; without a successful commit,
    // QSaveFile discards its temporary file.
    if (!file.commit()) {
        if (errorMessage)
            *errorMessage = file.errorString();
        return false;
    }
    return true;
}

// On failure after opening, bytes may already be overwritten, so callers should use it only when
// the result is true. Unlike errorMessage, bytes must not be null.
bool readAll(const QString &path, QByteArray *bytes, QString *errorMessage)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (errorMessage)
            *errorMessage = file.errorString();
        return false;
    }
    *bytes = file.readAll();
    // readAll() reports no failure itself; an empty result could equally be an empty file.
    if (file.error() != QFileDevice::NoError) {
        if (errorMessage)
            *errorMessage = file.errorString();
        return false;
    }
    return true;
}

} // namespace TextFile

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/TextFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TextFile {

// Moves whole files between disk and memory and decodes their text. Writing repeats until the save
// file has accepted every byte and only then commits; reading opens a descriptor, checks kind and
// size on that same descriptor, then collects chunks until the end. Both answer false on failure,
// with a reason if the caller passed a pointer for one, and the read's output is assigned only on
// success.
bool writeAtomically(const QString &path, const QByteArray &bytes, QString *errorMessage)
{
    const auto fail = [errorMessage](const QString &reason) {
        if (errorMessage)
            *errorMessage = reason;
        return false;
    };
    // Unbuffered: a buffered write that fills the disk is only found by the flush inside
    // commit(), which ignores it and would put a cut-off file in place of the old one.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail(file.errorString());
    for (qint64 written = 0; written < bytes.size();) {
        const qint64 count = file.write(bytes.constData() + written, bytes.size() - written);
        // Zero ends the loop too, since retrying without progress might never finish; it need not
        // come with an error, hence the fixed message.
        if (count <= 0) {
            const QString reason =
                count < 0 && file.error() != QFileDevice::NoError
                    ? file.errorString()
                    : QCoreApplication::translate("TextFile", "The disk is full.");
            file.cancelWriting();
            return fail(reason);
        }
        written += count;
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

bool readAll(const QString &path, QByteArray *bytes, QString *errorMessage, ReadLimits limits)
{
    const auto fail = [errorMessage](const QString &reason) {
        if (errorMessage)
            *errorMessage = reason;
        return false;
    };
    const auto failWithErrno = [&fail](int error) {
        return fail(QString::fromLocal8Bit(std::strerror(error)));
    };
    const auto tooLarge = [&] {
        return fail(QCoreApplication::translate("TextFile", "The file is larger than %1 MB.")
                        .arg(limits.maxBytes / (1024 * 1024)));
    };
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failWithErrno(errno);
    const auto closeFd = qScopeGuard([fd] { ::close(fd); });
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return failWithErrno(errno);
    // A directory can be opened read-only, so it has to be turned away here.
    if (S_ISDIR(info.st_mode))
        return failWithErrno(EISDIR);
    if (limits.regularFilesOnly && !S_ISREG(info.st_mode))
        return fail(QCoreApplication::translate("TextFile", "It is not a regular file."));
    // Spares reading a file already known to be too large; only a regular file's size says how
    // much there is to read.
    if (limits.maxBytes >= 0 && S_ISREG(info.st_mode) && info.st_size > limits.maxBytes)
        return tooLarge();
    // Reads wait again (for a pipe that has a writer).
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
        return failWithErrno(errno);

    QByteArray data;
    if (S_ISREG(info.st_mode))
        data.reserve(static_cast<qsizetype>(info.st_size));
    char chunk[65536];
    for (;;) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return failWithErrno(errno);
        if (count == 0)
            break;
        data.append(chunk, static_cast<qsizetype>(count));
        // Counts what really arrived, as a pipe has no size to check beforehand and a file can
        // grow meanwhile. With a limit of 1048576, sixteen full chunks of 65536 pass and one more
        // byte fails.
        if (limits.maxBytes >= 0 && data.size() > limits.maxBytes)
            return tooLarge();
    }
    *bytes = std::move(data);
    return true;
}

std::optional<QString> utf8Text(const QByteArray &bytes)
{
    // Stateless, so a sequence cut off at the end is an error instead of waiting for more: a lone
    // 0xC3 gives nothing, while empty input gives an empty string.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    return text;
}

} // namespace TextFile

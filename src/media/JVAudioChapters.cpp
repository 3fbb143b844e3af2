// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVAudioChapters.h"

#include "media/JVAudioChapterFormats.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool fail(QString *errorMessage, const QString &message)
{
    if (errorMessage)
        *errorMessage = message;
    return false;
}

bool copyInto(const QString &source, QFile &destination, QString *reason)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *reason = in.errorString();
        return false;
    }
    QByteArray buffer;
    while (!in.atEnd()) {
        buffer = in.read(1 << 20);
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) {
            *reason = in.errorString();
            return false;
        }
        if (destination.write(buffer) != buffer.size()) {
            *reason = destination.errorString();
            return false;
        }
    }
    if (!destination.flush()) {
        *reason = destination.errorString();
        return false;
    }
    return true;
}

// On the disk before it replaces anything, so a crash right after the rename cannot leave an
// empty file under the original's name.
bool syncToDisk(const QString &path, QString *reason)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        *reason = systemError();
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

JVAudioChapters::Container JVAudioChapters::containerOfBytes(const QByteArray &head)
{
    const auto byte = [&](qsizetype i) {
        return i < head.size() ? static_cast<unsigned char>(head.at(i)) : 0u;
    };
    if (head.startsWith("ID3"))
        return Container::Mp3;
    // An MPEG audio frame header: the sync bits, then a layer other than the reserved 00 that
    // AAC's ADTS headers carry.
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && ((byte(1) >> 1) & 0x03) != 0)
        return Container::Mp3;
    if (head.size() >= 8 && head.mid(4, 4) == "ftyp")
        return Container::Mpeg4;
    return Container::Unknown;
}

JVAudioChapters::Container JVAudioChapters::containerOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Container::Unknown;
    return containerOfBytes(file.read(16));
}

bool JVAudioChapters::writeChapters(const QString &audioPath,
                                    const QList<JVChapterMark> &marks,
                                    const QString &outputPath,
                                    QString *errorMessage)
{
    QList<JVChapterMark> enabled;
    std::copy_if(marks.begin(), marks.end(), std::back_inserter(enabled), [](const auto &mark) {
        return mark.enabled && mark.startMs >= 0;
    });
    JVChapterMark::sortByStart(enabled);

    const QFileInfo source(audioPath);
    if (!source.exists())
        return fail(errorMessage, QStringLiteral("%1 does not exist.").arg(audioPath));
    if (!source.isFile())
        return fail(errorMessage, QStringLiteral("%1 is not a file.").arg(audioPath));
    const Container container = containerOfFile(audioPath);
    if (container == Container::Unknown)
        return fail(errorMessage,
                    QStringLiteral("%1 is neither an MP3 nor an MP4 or M4A file.").arg(audioPath));
    if (enabled.isEmpty())
        return fail(
            errorMessage,
            QStringLiteral("There are no enabled chapters to write into %1.").arg(audioPath));

    // In place through a link means replacing the file it points to, not the link.
    const QFileInfo target(outputPath.isEmpty() ? source.canonicalFilePath()
                                                : QFileInfo(outputPath).absoluteFilePath());
    const QString targetName = outputPath.isEmpty() ? audioPath : outputPath;
    if (target.exists() && (!target.isFile() || !target.isWritable()))
        return fail(errorMessage, QStringLiteral("%1 cannot be replaced.").arg(targetName));

    const QString suffix = target.suffix().isEmpty() ? QString() : u'.' + target.suffix();
    QTemporaryFile work(target.absolutePath() + QStringLiteral("/.") + target.completeBaseName() +
                        QStringLiteral(".XXXXXX") + suffix);
    if (!work.open())
        return fail(
            errorMessage,
            QStringLiteral("Cannot write beside %1: %2").arg(targetName, work.errorString()));
    const QString workPath = work.fileName();

    QString reason;
    if (container == Container::Mp3) {
        if (!copyInto(audioPath, work, &reason))
            return fail(errorMessage, QStringLiteral("Cannot copy %1: %2").arg(audioPath, reason));
        work.close();
        if (!JVAudioChapterFormats::writeId3Chapters(workPath, audioPath, enabled, errorMessage))
            return false;
    } else {
        work.close();
        if (!JVAudioChapterFormats::remuxMpeg4WithChapters(
                audioPath, workPath, audioPath, enabled, errorMessage))
            return false;
    }

    if (!syncToDisk(workPath, &reason))
        return fail(errorMessage, QStringLiteral("Cannot write %1: %2").arg(targetName, reason));
    QFile::setPermissions(workPath, QFile::permissions(source.canonicalFilePath()));
    if (std::rename(QFile::encodeName(workPath).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(errorMessage,
                    QStringLiteral("Cannot replace %1: %2").arg(targetName, systemError()));
    work.setAutoRemove(false);
    return true;
}

std::optional<QList<JVChapterMark>> JVAudioChapters::readChapters(const QString &path,
                                                                  QString *errorMessage)
{
    std::optional<QList<JVChapterMark>> marks;
    switch (containerOfFile(path)) {
    case Container::Mp3:
        marks = JVAudioChapterFormats::readId3Chapters(path, path, errorMessage);
        break;
    case Container::Mpeg4:
        marks = JVAudioChapterFormats::readMpeg4Chapters(path, path, errorMessage);
        break;
    case Container::Unknown:
        fail(errorMessage,
             QStringLiteral("%1 is neither an MP3 nor an MP4 or M4A file.").arg(path));
        return std::nullopt;
    }
    if (!marks)
        return std::nullopt;
    if (marks->isEmpty()) {
        fail(errorMessage, QStringLiteral("%1 holds no chapters.").arg(path));
        return std::nullopt;
    }
    JVChapterMark::sortByStart(*marks);
    return marks;
}

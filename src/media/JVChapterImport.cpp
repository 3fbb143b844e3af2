// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVChapterImport.h"

#include "media/JVAudioChapters.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Far beyond any chapter list; a bigger file is something else and is not read into memory.
constexpr qint64 kLargestTextFile = 16 * 1024 * 1024;

} // namespace

// Turns any supported file into chapters plus the name of its format. The first bytes decide the
// way: audio goes to JVAudioChapters::readChapters(), anything else is read whole and handed to
// JVChapterTextFormats::parse(). Each failure returns nullopt with a message, and errorMessage may
// be null.
std::optional<JVChapterTextFormats::Result> JVChapterImport::importFile(const QString &path,
                                                                        QString *errorMessage)
{
    const auto fail = [&](const QString &message) -> std::optional<JVChapterTextFormats::Result> {
        if (errorMessage)
            *errorMessage = message;
        return std::nullopt;
    };
    const QFileInfo info(path);
    if (!info.exists())
        return fail(QStringLiteral("%1 does not exist.").arg(path));
    if (!info.isFile())
        return fail(QStringLiteral("%1 is not a file.").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));

    // peek() leaves the bytes unread, so readAll() below still starts at the beginning.
    switch (JVAudioChapters::containerOfBytes(file.peek(16))) {
    case JVAudioChapters::Container::Mp3:
        if (auto marks = JVAudioChapters::readChapters(path, errorMessage))
            return JVChapterTextFormats::Result{std::move(*marks), QStringLiteral("MP3")};
        // readChapters() has already set the message, which names the file.
        return std::nullopt;
    case JVAudioChapters::Container::Mpeg4:
        if (auto marks = JVAudioChapters::readChapters(path, errorMessage))
            return JVChapterTextFormats::Result{std::move(*marks), QStringLiteral("MP4")};
        return std::nullopt;
    case JVAudioChapters::Container::Unknown:
        break;
    }
    // Checked only after the audio cases, since recordings may well be larger than this.
    if (file.size() > kLargestTextFile)
        return fail(QStringLiteral("%1 is too large for a chapter list.").arg(path));
    const QByteArray bytes = file.readAll();
    // readAll() reports no failure itself; without this check a partly read file would be parsed
    // as complete.
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    QString reason;
    auto result = JVChapterTextFormats::parse(bytes, &reason);
    // The parser sees only bytes, so the file's name is added here.
    if (!result)
        return fail(QStringLiteral("%1: %2").arg(info.fileName(), reason));
    return result;
}

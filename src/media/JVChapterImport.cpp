// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVChapterImport.h"

#include "media/JVAudioChapters.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <optional>

namespace {

// Far beyond any chapter list; a bigger file is something else and is not read into memory.
constexpr qint64 kLargestTextFile = 16 * 1024 * 1024;

// Text with a UTF-16 byte-order mark, as Windows Notepad saves it, whose first character is
// ASCII. Its first bytes would otherwise pass for the frame sync of MPEG audio.
std::optional<QStringDecoder::Encoding> utf16Text(const QByteArray &start)
{
    // The mark and one character take four bytes; anything shorter cannot be told apart this way.
    if (start.size() < 4)
        return std::nullopt;
    const auto byte = [&](int i) {
        return static_cast<unsigned char>(start.at(i));
    };
    // FF FE 43 00 is the mark and a "C" in little-endian order; FE FF 00 43 is the same in
    // big-endian.
    if (byte(0) == 0xFF && byte(1) == 0xFE && byte(2) != 0 && byte(3) == 0)
        return QStringDecoder::Utf16LE;
    if (byte(0) == 0xFE && byte(1) == 0xFF && byte(2) == 0 && byte(3) != 0)
        return QStringDecoder::Utf16BE;
    return std::nullopt;
}

} // namespace

std::optional<JVChapterTextFormats::Result> JVChapterImport::importFile(const QString &path,
                                                                        QString *errorMessage)
{
    // Gives callers an empty result to return directly; errorMessage may be null.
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

    // peek() leaves the position at the start, so readAll() below still gets the whole file.
    const auto utf16 = utf16Text(file.peek(4));
    // UTF-16 has to be ruled out first: FF FE has the sync bits and a non-zero layer, so
    // containerOfBytes() would call it MP3.
    switch (utf16 ? JVAudioChapters::Container::Unknown
                  : JVAudioChapters::containerOfBytes(file.peek(16))) {
    case JVAudioChapters::Container::Mp3:
        // readChapters() opens the path itself, sorts the marks and fills errorMessage. Its
        // failure ends the import; the file is not tried as text.
        if (auto marks = JVAudioChapters::readChapters(path, errorMessage))
            return JVChapterTextFormats::Result{std::move(*marks), QStringLiteral("MP3")};
        return std::nullopt;
    case JVAudioChapters::Container::Mpeg4:
        if (auto marks = JVAudioChapters::readChapters(path, errorMessage))
            return JVChapterTextFormats::Result{std::move(*marks), QStringLiteral("MP4")};
        return std::nullopt;
    case JVAudioChapters::Container::Unknown:
        break;
    }
    // Checked only after the audio cases, since a recording may well be larger than this.
    if (file.size() > kLargestTextFile)
        return fail(QStringLiteral("%1 is too large for a chapter list.").arg(path));
    QByteArray bytes = file.readAll();
    // readAll() returns what it had when an error struck, and a list cut short could still parse.
    if (file.error() != QFileDevice::NoError)
        return fail(QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()));
    if (utf16) {
        // Stateless makes an incomplete sequence at the end, such as an odd last byte, an error
        // instead of something kept for a next call.
        QStringDecoder decoder(*utf16, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(bytes);
        if (decoder.hasError())
            return fail(
                QStringLiteral("%1: The file is not UTF-16 text throughout.").arg(info.fileName()));
        // From here on both kinds of text take the same path, as UTF-8 bytes.
        bytes = text.toUtf8();
    }
    QString reason;
    // The parser's reason does not go out alone: the file's name is put in front of it.
    auto result = JVChapterTextFormats::parse(bytes, &reason);
    if (!result)
        return fail(QStringLiteral("%1: %2").arg(info.fileName(), reason));
    return result;
}

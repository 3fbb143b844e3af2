// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "media/JVChapterMark.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// Chapters inside audio files, where podcast apps read them: ID3v2 CHAP and CTOC frames in an
// MP3 (TagLib), the QuickTime chapter track and the Nero list in an MP4 or M4A (libavformat).
namespace JVAudioChapters {

enum class Container { Unknown, Mp3, Mpeg4 };

// What a file's first bytes say it is, whatever its name.
Container containerOfBytes(const QByteArray &head);
Container containerOfFile(const QString &path);

// Writes the enabled marks as the file's chapters, replacing those it has, each ending where
// the next starts and the last at the end of the audio; every other tag and the audio stay as
// they are. With an outputPath the result goes there and the original is left alone. The
// work happens on a copy beside the target that replaces it only once complete, so a failure
// (an unsupported or damaged file, a full disk) leaves every file as it was.
bool writeChapters(const QString &audioPath,
                   const QList<JVChapterMark> &marks,
                   const QString &outputPath,
                   QString *errorMessage);

// The chapters of an MP3 or MP4 file in time order; an error for a file without any.
std::optional<QList<JVChapterMark>> readChapters(const QString &path, QString *errorMessage);

// The work on the files themselves lives in a module, loaded once, by the first call that needs
// it. This is where it is looked for: beside an installed program in its prefix's
// lib/jelvane, else, for a program or test in the build tree, where the build put it.
QString modulePath();

// For tests only: the next call that needs the module loads it from path instead, asking for
// the interface abiVersion (0: this build's); an empty path goes back to modulePath().
void useModuleForTests(const QString &path, int abiVersion = 0);

} // namespace JVAudioChapters

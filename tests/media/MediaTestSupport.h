// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestWait.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

// Independent tools that make and read the audio files: FFmpeg and mutagen. Debian's own
// Python, where mutagen is installed.
namespace mediatest {

// Runs outside programs to make small tagged audio files and to report what is in them, so that
// tests need not rely on the code they examine. Everything goes through one runner, which waits
// with a deadline and records a test failure when a program hangs or exits with an error. The
// failure does not stop the test: callers go on with whatever output there was. The inspecting
// functions turn printed JSON into an object, which is empty if the output was not valid JSON, so
// that later checks on its values fail.
struct ToolResult
{
    // Stays -1 for a program that crashed or was killed, which keeps that apart from an exit code
    // the program chose itself.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

inline ToolResult runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Gives the program an end of input at once, so that one which reads its standard input, as
    // ffmpeg does for key commands, cannot wait for more.
    process.closeWriteChannel();
    // After the kill a second wait is needed so that the process has really ended before its
    // status and output are collected.
    if (!process.waitForFinished(jvtest::kDefaultDeadlineMs)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "still running: " << program.toStdString();
    }
    ToolResult result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    // Uses the non-fatal macro because googletest's fatal ones can only be used in functions
    // returning void, and this one returns a result.
    if (result.status != 0)
        ADD_FAILURE() << program.toStdString() << " failed: " << result.err.toStdString();
    return result;
}

// An existing file is replaced. A failed assertion leaves only this function, and the caller
// carries on. The file is closed on return, so a program started afterwards sees all the bytes.
inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Returns a marker rather than nothing for a file that cannot be opened, so that a missing file is
// not taken for an empty one.
inline QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Twelve seconds of a tone with a title, an artist and two chapters that a new write must
// replace. MP3 tagged in ID3v2.3; M4A with its index in front.
inline void makeTestAudio(const QString &folder, QString *mp3, QString *m4a)
{
    const QString metadata = QDir(folder).filePath(QStringLiteral("old.ffmeta"));
    // With a time base of 1/1000 the numbers are milliseconds; the two chapters run from 0 to 5000
    // and on to 12000, the full length of the tone.
    writeFile(metadata,
              ";FFMETADATA1\ntitle=Episode\nartist=Tester\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=5000\ntitle=Old One\n"
              "[CHAPTER]\nTIMEBASE=1/1000\nSTART=5000\nEND=12000\ntitle=Old Two\n");
    *mp3 = QDir(folder).filePath(QStringLiteral("base.mp3"));
    *m4a = QDir(folder).filePath(QStringLiteral("base.m4a"));
    // The tone is input 0 and the metadata file input 1. The sound is mapped from the first, the
    // tags and chapters from the second; the order of the two -i options is what these numbers
    // refer to.
    const QStringList input = {QStringLiteral("-v"),
                               QStringLiteral("error"),
                               QStringLiteral("-f"),
                               QStringLiteral("lavfi"),
                               QStringLiteral("-i"),
                               QStringLiteral("sine=frequency=440:duration=12"),
                               QStringLiteral("-i"),
                               metadata,
                               QStringLiteral("-map"),
                               QStringLiteral("0"),
                               QStringLiteral("-map_metadata"),
                               QStringLiteral("1"),
                               QStringLiteral("-map_chapters"),
                               QStringLiteral("1")};
    runTool(QStringLiteral("ffmpeg"),
            input + QStringList{QStringLiteral("-c:a"),
                                QStringLiteral("libmp3lame"),
                                QStringLiteral("-b:a"),
                                QStringLiteral("32k"),
                                QStringLiteral("-id3v2_version"),
                                QStringLiteral("3"),
                                *mp3});
    // Here +faststart moves the index before the audio data. The test with a cut-off M4A depends
    // on that, since the index must survive the cut.
    runTool(QStringLiteral("ffmpeg"),
            input + QStringList{QStringLiteral("-c:a"),
                                QStringLiteral("aac"),
                                QStringLiteral("-b:a"),
                                QStringLiteral("32k"),
                                QStringLiteral("-movflags"),
                                QStringLiteral("+faststart"),
                                *m4a});
}

// The checksum of the audio packets as they are stored: the same after a stream copy.
inline QByteArray audioChecksum(const QString &path)
{
    // Only audio streams are mapped, so an added chapter text track or changed tags do not alter
    // the result. Because the packets are copied, not decoded, even a re-encoding that sounds the
    // same would be noticed. The sum is printed to standard output, and its line end is trimmed.
    return runTool(QStringLiteral("ffmpeg"),
                   {QStringLiteral("-v"),
                    QStringLiteral("error"),
                    QStringLiteral("-i"),
                    path,
                    QStringLiteral("-map"),
                    QStringLiteral("0:a"),
                    QStringLiteral("-c"),
                    QStringLiteral("copy"),
                    QStringLiteral("-f"),
                    QStringLiteral("md5"),
                    QStringLiteral("-")})
        .out.trimmed();
}

// What mutagen sees in an MP3's ID3v2 tag.
inline QJsonObject mutagenId3(const QString &path)
{
    // The path is handed over as an argument and not pasted into the script, so spaces or quotes
    // in it do no harm. A missing title or artist becomes null, which reads as an empty string in
    // the tests. Links are always a list, empty for a chapter without one.
    static const QString script = QStringLiteral(R"(
import json, sys
from mutagen.id3 import ID3
t = ID3(sys.argv[1])
chapters = []
for c in t.getall("CHAP"):
    chapters.append({"id": c.element_id, "start": c.start_time, "end": c.end_time,
                     "startOffset": c.start_offset, "endOffset": c.end_offset,
                     "title": c.sub_frames["TIT2"].text[0] if "TIT2" in c.sub_frames else None,
                     "url": [f.url for f in c.sub_frames.getall("WXXX")]})
tocs = [{"id": c.element_id, "flags": int(c.flags), "children": list(c.child_element_ids)}
        for c in t.getall("CTOC")]
print(json.dumps({"version": list(t.version), "chapters": chapters, "tocs": tocs,
                  "title": str(t["TIT2"]) if "TIT2" in t else None,
                  "artist": str(t["TPE1"]) if "TPE1" in t else None}))
)");
    const ToolResult result =
        runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    return QJsonDocument::fromJson(result.out).object();
}

// What mutagen sees in an MP4's Nero chapter list.
inline QJsonObject mutagenMp4(const QString &path)
{
    // mutagen gives starts in seconds as floating-point numbers; multiplying and rounding gives
    // whole milliseconds, so 2.5 becomes 2500 and compares exactly.
    static const QString script = QStringLiteral(R"(
import json, sys
from mutagen.mp4 import MP4
m = MP4(sys.argv[1])
print(json.dumps({"chapters": [[round(c.start * 1000), c.title] for c in m.chapters]}))
)");
    const ToolResult result =
        runTool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    return QJsonDocument::fromJson(result.out).object();
}

// Chapters, streams and container tags are fetched in one run. Many numbers, such as times and
// frame counts, come as JSON strings, and have to be read with toString first.
inline QJsonObject ffprobe(const QString &path)
{
    const ToolResult result = runTool(QStringLiteral("ffprobe"),
                                      {QStringLiteral("-v"),
                                       QStringLiteral("error"),
                                       QStringLiteral("-show_chapters"),
                                       QStringLiteral("-show_streams"),
                                       QStringLiteral("-show_format"),
                                       QStringLiteral("-of"),
                                       QStringLiteral("json"),
                                       path});
    return QJsonDocument::fromJson(result.out).object();
}

} // namespace mediatest

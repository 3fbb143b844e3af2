// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/JVAudioChapters.h"

#include "media/JVAudioFormatsModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

// Reads and replaces the chapters of MP3 and MP4 files, choosing the container by the first bytes
// and leaving the format work to a module loaded with dlopen. Reading and writing both go from
// containerOfFile() to audioFormats(), which keeps the module's table, or the reason for refusing
// it, in one mutex-guarded Module. A write goes to a hidden working file beside the target, which
// is filled, synced, given the source's permissions and renamed over the target last. The source's
// identity is noted before the work and compared before the rename, so a change seen in between
// stops the replacement.
QString systemError()
{
    // errno holds only until the next failing call overwrites it, so this has to be called right
    // after the failure it describes.
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Returns false so that a caller can report and leave in one statement; errorMessage may be null.
bool fail(QString *errorMessage, const QString &message)
{
    if (errorMessage)
        *errorMessage = message;
    return false;
}

// The destination must already be open for writing, and reason must not be null.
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
        // An empty read alone is no failure; only the error state tells a broken read from the end
        // of the file.
        if (buffer.isEmpty() && in.error() != QFileDevice::NoError) {
            *reason = in.errorString();
            return false;
        }
        // A short write, as on a full disk, counts as a failure too.
        if (destination.write(buffer) != buffer.size()) {
            *reason = destination.errorString();
            return false;
        }
    }
    // Pushes out what QFile still buffers, so that a late write error is reported here and not
    // lost in close().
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
    // fsync() works on the file, not on the descriptor that wrote it, so a read-only one also
    // covers what the module wrote under this path.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        *reason = systemError();
        // The reason was taken first because close() may change errno.
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

// A recorder still writing the file would go on writing into the old file once the new one
// took its name, and the rest of the recording would be lost.
bool isOpenForWriting(const QString &path)
{
    // O_NONBLOCK keeps open() from waiting, for instance on another process's lease.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A read lease is refused while any process has the file open for writing. Where leases
    // are not to be had (another owner's file, some file systems), this cannot tell.
    const bool writing = ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0 && errno == EAGAIN;
    // The lease was only a probe. If it were still held when another program opened the file for
    // writing, the kernel would signal this process.
    if (!writing)
        ::fcntl(fd, F_SETLEASE, F_UNLCK);
    ::close(fd);
    return writing;
}

// The file as it stands: another program's write in the meantime changes it.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    // No real file has this size, so a source that vanishes after its first look compares as
    // changed.
    off_t size = -1;
    timespec modified = {};

    static FileIdentity of(const QString &path)
    {
        FileIdentity identity;
        struct stat info = {};
        if (::stat(QFile::encodeName(path).constData(), &info) == 0)
            identity = {info.st_dev, info.st_ino, info.st_size, info.st_mtim};
        return identity;
    }
    bool operator==(const FileIdentity &other) const
    {
        // The nanoseconds matter: a rewrite of the same length within the same second would
        // otherwise go unnoticed.
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// What is known of the module, shared by all threads; mutex guards every other field. After a
// load, either api is set or error says why not.
struct Module
{
    std::mutex mutex;
    // Also set after a failed load, so the failure is remembered and not tried again on each call.
    bool tried = false;
    const JVAudioFormatsApi *api = nullptr;
    QString error;
    QString pathForTests;
    int abiVersionForTests = 0;
};

Module &module()
{
    static Module instance;
    return instance;
}

// The caller holds the mutex. The test path wins, then an installed module that exists, then the
// build's own for a program inside the build directory.
QString modulePathLocked(const Module &state)
{
    if (!state.pathForTests.isEmpty())
        return state.pathForTests;
    const QFileInfo executable(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    const QString installed = QDir::cleanPath(executable.absolutePath() + u'/' +
                                              QStringLiteral(JELVANE_AUDIO_MODULE_FROM_BINDIR));
    if (QFileInfo::exists(installed))
        return installed;
    const QString buildDir = QFileInfo(QStringLiteral(JELVANE_BUILD_DIR)).canonicalFilePath();
    // The added slash keeps a sibling out: with a build directory /src/build, a program in
    // /src/build2 does not match.
    if (!buildDir.isEmpty() && executable.absoluteFilePath().startsWith(buildDir + u'/'))
        return QStringLiteral(JELVANE_AUDIO_MODULE_BUILD_PATH);
    // Nothing exists here, but the path lets the load error name the place where the module was
    // expected.
    return installed;
}

// Runs with the mutex held and sets either state.api or state.error.
void load(Module &state)
{
    const QString path = modulePathLocked(state);
    const auto refuse = [&](const QString &reason) {
        state.error = QStringLiteral("Reading and writing chapters inside audio files needs %1: %2")
                          .arg(path, reason);
    };
    const QByteArray encoded = QFile::encodeName(path);
    // Local, so that the codec libraries it brings stay out of the program's symbol scope.
    void *handle = ::dlopen(encoded.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *text = ::dlerror();
        QString reason = text ? QString::fromLocal8Bit(text) : QStringLiteral("cannot load it");
        // The loader puts the path in front, which the message says already.
        if (reason.startsWith(path + QStringLiteral(": ")))
            reason.remove(0, path.size() + 2);
        return refuse(reason);
    }
    const int wanted =
        state.abiVersionForTests ? state.abiVersionForTests : kJVAudioFormatsAbiVersion;
    const auto entry = reinterpret_cast<JVAudioFormatsEntry>(::dlsym(handle, kJVAudioFormatsEntry));
    const JVAudioFormatsApi *api = entry ? entry(wanted) : nullptr;
    // The order matters: a null table is never dereferenced, and the version is compared before
    // the fields whose layout depends on it.
    if (!entry || !api || api->abiVersion != wanted ||
        api->markSize != static_cast<int>(sizeof(JVChapterMark)) || !api->writeId3Chapters ||
        !api->readId3Chapters || !api->remuxMpeg4WithChapters || !api->readMpeg4Chapters) {
        // Left loaded: unloading would not undo all that its libraries set up when loaded.
        return refuse(entry ? QStringLiteral("it belongs to another build of Jelvane.")
                            : QStringLiteral("it is not Jelvane's audio module."));
    }
    state.api = api;
}

// The module's table, loading it on the first call; null with the reason if it cannot be had.
const JVAudioFormatsApi *audioFormats(QString *errorMessage)
{
    Module &state = module();
    const std::lock_guard lock(state.mutex);
    if (!state.tried) {
        state.tried = true;
        load(state);
    }
    // Later callers get the stored reason of the first failure.
    if (!state.api)
        fail(errorMessage, state.error);
    // The pointer stays good after the lock is released, since nothing here unloads a module.
    return state.api;
}

} // namespace

QString JVAudioChapters::modulePath()
{
    Module &state = module();
    const std::lock_guard lock(state.mutex);
    return modulePathLocked(state);
}

void JVAudioChapters::useModuleForTests(const QString &path, int abiVersion)
{
    Module &state = module();
    const std::lock_guard lock(state.mutex);
    // A module loaded before stays loaded: what it handed out may still be in use.
    state.pathForTests = path;
    state.abiVersionForTests = abiVersion;
    // Forgetting the earlier outcome is what makes the next audioFormats() call load again.
    state.tried = false;
    state.api = nullptr;
    state.error.clear();
}

// FF FB counts as MP3: FB has its top three bits set, and its layer bits are 01. FF F1, an ADTS
// header, has layer bits 00 and does not.
JVAudioChapters::Container JVAudioChapters::containerOfBytes(const QByteArray &head)
{
    // Bytes past the end read as 0, so a short or empty head simply fails the tests.
    const auto byte = [&](qsizetype i) {
        return i < head.size() ? static_cast<unsigned char>(head.at(i)) : 0u;
    };
    if (head.startsWith("ID3"))
        return Container::Mp3;
    // An MPEG audio frame header: the sync bits, then a layer other than the reserved 00 that
    // AAC's ADTS headers carry.
    if (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0 && ((byte(1) >> 1) & 0x03) != 0)
        return Container::Mp3;
    // An MP4 file opens with a box: four bytes of size, then the type.
    if (head.size() >= 8 && head.mid(4, 4) == "ftyp")
        return Container::Mpeg4;
    return Container::Unknown;
}

// A file that cannot be opened is Unknown as well.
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
    // Refused before the module is loaded or a working file made, so an empty list never strips a
    // file of its chapters.
    if (enabled.isEmpty())
        return fail(
            errorMessage,
            QStringLiteral("There are no enabled chapters to write into %1.").arg(audioPath));

    // In place through a link means replacing the file it points to, not the link.
    const JVAudioFormatsApi *formats = audioFormats(errorMessage);
    if (!formats)
        return false;

    const QFileInfo target(outputPath.isEmpty() ? source.canonicalFilePath()
                                                : QFileInfo(outputPath).absoluteFilePath());
    const QString targetName = outputPath.isEmpty() ? audioPath : outputPath;
    // rename() needs write permission only for the directory, so a read-only target has to be
    // caught here. A target that does not exist yet is fine.
    if (target.exists() && (!target.isFile() || !target.isWritable()))
        return fail(errorMessage, QStringLiteral("%1 cannot be replaced.").arg(targetName));

    if (isOpenForWriting(source.canonicalFilePath()))
        return fail(errorMessage,
                    QStringLiteral("%1 is still open for writing in another program (a recorder "
                                   "still recording?); nothing was changed. Write the chapters "
                                   "once it is closed.")
                        .arg(audioPath));
    // Taken before the first byte is read, so that a write during the copy shows as well.
    const FileIdentity before = FileIdentity::of(source.canonicalFilePath());

    const QString suffix = target.suffix().isEmpty() ? QString() : u'.' + target.suffix();
    // In the target's own directory, because rename() cannot cross file systems. For show.mp3 the
    // pattern is .show.XXXXXX.mp3.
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
        // Closing keeps the file, which goes only with the QTemporaryFile object, and lets the
        // module open it by path.
        work.close();
        if (!formats->writeId3Chapters(workPath, audioPath, enabled, errorMessage))
            return false;
    } else {
        // Nothing is copied for MP4: the empty file holds the name, and the module writes into it
        // from the original.
        work.close();
        if (!formats->remuxMpeg4WithChapters(audioPath, workPath, audioPath, enabled, errorMessage))
            return false;
    }

    if (!syncToDisk(workPath, &reason))
        return fail(errorMessage, QStringLiteral("Cannot write %1: %2").arg(targetName, reason));
    // A QTemporaryFile is readable by its owner only; without this the result would shut out other
    // users who could read the source.
    QFile::setPermissions(workPath, QFile::permissions(source.canonicalFilePath()));
    if (!(FileIdentity::of(source.canonicalFilePath()) == before))
        return fail(errorMessage,
                    QStringLiteral("%1 changed while the chapters were written (another program "
                                   "wrote to it); nothing was changed. Try again once it is "
                                   "done.")
                        .arg(audioPath));
    // Puts the new file in the old one's place in a single step, where QFile::rename() would
    // refuse an existing target.
    if (std::rename(QFile::encodeName(workPath).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        return fail(errorMessage,
                    QStringLiteral("Cannot replace %1: %2").arg(targetName, systemError()));
    // The working name is gone now, so there is nothing left to remove. Every earlier return
    // leaves auto-removal on, which deletes the unfinished file.
    work.setAutoRemove(false);
    return true;
}

std::optional<QList<JVChapterMark>> JVAudioChapters::readChapters(const QString &path,
                                                                  QString *errorMessage)
{
    const Container container = containerOfFile(path);
    if (container == Container::Unknown) {
        fail(errorMessage,
             QStringLiteral("%1 is neither an MP3 nor an MP4 or M4A file.").arg(path));
        return std::nullopt;
    }
    const JVAudioFormatsApi *formats = audioFormats(errorMessage);
    if (!formats)
        return std::nullopt;
    std::optional<QList<JVChapterMark>> marks =
        container == Container::Mp3 ? formats->readId3Chapters(path, path, errorMessage)
                                    : formats->readMpeg4Chapters(path, path, errorMessage);
    if (!marks)
        return std::nullopt;
    // The module reports a file without chapters as an empty list; callers here get an error
    // instead.
    if (marks->isEmpty()) {
        fail(errorMessage, QStringLiteral("%1 holds no chapters.").arg(path));
        return std::nullopt;
    }
    JVChapterMark::sortByStart(*marks);
    return marks;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVRunningClocks.h"

#include "app/JVDocumentController.h"
#include "core/JVLogging.h"
#include "core/MonotonicClock.h"
#include "core/TextFile.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace JVRunningClocks {
namespace {

// A name of the path's hash: any document path, however long or odd, gives one plain name.
QString recordPath(const QString &documentPath)
{
    // The path is hashed exactly as given, so two spellings of one file have two records: write(),
    // read() and remove() must get the same string.
    const QByteArray hash =
        QCryptographicHash::hash(documentPath.toUtf8(), QCryptographicHash::Sha256).toHex();
    // 32 hex digits are half of the SHA-256 value. Should two paths still share a name, read()
    // notices because the record also holds the full path.
    return QDir(directory()).filePath(QString::fromLatin1(hash.left(32)) + QStringLiteral(".json"));
}

// The kernel makes a new id at each boot, so equal ids mean that monotonic times and process
// numbers from a record can still be compared with today's. Empty when the id cannot be read;
// callers take that as a different boot.
QString currentBootId()
{
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

} // namespace

QString directory()
{
    // dir() gives the parent, so the records lie beside the autosave folder and not in it.
    return QFileInfo(JVDocumentController::autosaveDirectory())
        .dir()
        .filePath(QStringLiteral("Clocks"));
}

Record recordOfRun(const QString &documentPath, double readingAtStart, double monotonicStart)
{
    Record record;
    record.documentPath = documentPath;
    record.readingAtStart = readingAtStart;
    record.monotonicStart = monotonicStart;
    record.bootId = currentBootId();
    // The run may have started before this call, so its wall-clock start is counted back from now:
    // a run that began 90.5 s ago gets the present time minus 90500 ms.
    const double sinceStart = MonotonicClock::now() - monotonicStart;
    record.wallStartMs =
        QDateTime::currentMSecsSinceEpoch() - static_cast<qint64>(sinceStart * 1000.0);
    record.processId = QCoreApplication::applicationPid();
    return record;
}

bool write(const Record &record, QString *errorMessage)
{
    // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far above
    // milliseconds since 1970 or a process number.
    const QJsonObject object{
        {QStringLiteral("document"), record.documentPath},
        {QStringLiteral("readingAtStart"), record.readingAtStart},
        {QStringLiteral("monotonicStart"), record.monotonicStart},
        {QStringLiteral("bootId"), record.bootId},
        {QStringLiteral("wallStartMs"), static_cast<double>(record.wallStartMs)},
        {QStringLiteral("processId"), static_cast<double>(record.processId)},
        {QStringLiteral("recorder"), record.recorder},
        {QStringLiteral("unwrittenVersion"), record.unwrittenVersionPath},
        {QStringLiteral("fileIsAnothers"), record.fileIsAnothers},
    };
    QDir().mkpath(directory());
    return TextFile::writeAtomically(recordPath(record.documentPath),
                                     QJsonDocument(object).toJson(QJsonDocument::Indented),
                                     errorMessage);
}

namespace {
// Bytes that are not a JSON object give an empty object and so a record of defaults, with no error
// reported. Callers must check the fields: read() refuses such a record, and removeOrphans()
// deletes it because its empty path names no file.
Record recordFromJson(const QByteArray &bytes)
{
    const QJsonObject object = QJsonDocument::fromJson(bytes).object();
    Record record;
    record.documentPath = object.value(QStringLiteral("document")).toString();
    // 0 is a valid reading, so a missing one becomes -1, which read() rejects.
    record.readingAtStart = object.value(QStringLiteral("readingAtStart")).toDouble(-1.0);
    record.monotonicStart = object.value(QStringLiteral("monotonicStart")).toDouble();
    record.bootId = object.value(QStringLiteral("bootId")).toString();
    record.wallStartMs =
        static_cast<qint64>(object.value(QStringLiteral("wallStartMs")).toDouble());
    record.processId = static_cast<qint64>(object.value(QStringLiteral("processId")).toDouble());
    record.recorder = object.value(QStringLiteral("recorder")).toString();
    record.unwrittenVersionPath = object.value(QStringLiteral("unwrittenVersion")).toString();
    record.fileIsAnothers = object.value(QStringLiteral("fileIsAnothers")).toBool();
    return record;
}
} // namespace

void remove(const QString &documentPath)
{
    QByteArray bytes;
    // A record of this process does not count as held by another, so it is deleted. One that
    // cannot be read skips the check and goes on to the deletion as well.
    if (TextFile::readAll(recordPath(documentPath), &bytes, nullptr) &&
        isHeldByAnotherProcess(recordFromJson(bytes))) {
        qCWarning(lcDocuments) << "the clock record of" << documentPath
                               << "belongs to another Jelvane that is running; left";
        return;
    }
    QFile::remove(recordPath(documentPath));
}

std::optional<Record> read(const QString &documentPath)
{
    QByteArray bytes;
    if (!TextFile::readAll(recordPath(documentPath), &bytes, nullptr))
        return std::nullopt;
    const Record record = recordFromJson(bytes);
    // Another path with the same hash, or a record that says nothing usable.
    if (record.documentPath != documentPath || !(record.readingAtStart >= 0.0) ||
        record.wallStartMs <= 0) {
        qCWarning(lcDocuments) << "unusable clock record for" << documentPath;
        return std::nullopt;
    }
    return record;
}

double readingNow(const Record &record)
{
    // Within one boot the monotonic clock decides, since setting the wall clock does not move it:
    // a run started at reading 120 and monotonic 500 reads 180 at monotonic 560.
    if (!record.bootId.isEmpty() && record.bootId == currentBootId())
        return record.readingAtStart + (MonotonicClock::now() - record.monotonicStart);
    // After a restart only the wall clock spans the gap. The time the machine was off counts as
    // running time, and a wall clock set meanwhile shifts the result.
    return record.readingAtStart +
           static_cast<double>(QDateTime::currentMSecsSinceEpoch() - record.wallStartMs) / 1000.0;
}

QList<Record> removeOrphans()
{
    QList<Record> left;
    const QDir dir(directory());
    // The names are listed once before the loop, so deleting files inside it does not disturb the
    // walk.
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        QByteArray bytes;
        if (!TextFile::readAll(dir.filePath(name), &bytes, nullptr))
            continue;
        const Record record = recordFromJson(bytes);
        // This comes before the check for files: another running process may have an untitled
        // document not yet autosaved, whose record would otherwise be deleted as an orphan.
        // Records of this process get no such protection.
        if (isHeldByAnotherProcess(record))
            continue;
        // A file gone with its drive still comes back from the version kept meanwhile.
        if (QFileInfo::exists(record.documentPath) ||
            (!record.unwrittenVersionPath.isEmpty() &&
             QFileInfo::exists(record.unwrittenVersionPath)))
            left << record;
        else
            QFile::remove(dir.filePath(name));
    }
    return left;
}

bool isHeldByAnotherProcess(const Record &record)
{
    // A process number means something only within the boot that gave it out, so an unknown or
    // different boot id settles the matter before /proc is asked.
    if (record.processId <= 0 || record.processId == QCoreApplication::applicationPid() ||
        record.bootId.isEmpty() || record.bootId != currentBootId())
        return false;
    // Numbers are reused: only a live Jelvane under that number holds the run.
    QFile comm(QStringLiteral("/proc/%1/comm").arg(record.processId));
    // Linux cuts the name in comm to 15 bytes, so this program's own file name is shortened before
    // the two are compared.
    if (!comm.open(QIODevice::ReadOnly) ||
        comm.readAll().trimmed() !=
            QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15).toUtf8())
        return false;
    // One that crashed stays listed until its parent collects it: then it holds nothing.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(record.processId));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The line reads "number (name) state ...", and the name may itself contain spaces or
    // parentheses. After the last ")" come a space and the state letter: "4711 (a) b) S 1" gives
    // S.
    const qsizetype name = line.lastIndexOf(')');
    // A line too short to hold a state counts as X, a dead process.
    const char state = name >= 0 && name + 2 < line.size() ? line.at(name + 2) : 'X';
    return state != 'Z' && state != 'X';
}

} // namespace JVRunningClocks

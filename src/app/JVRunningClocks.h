// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>

#include <optional>

// While a document's clock runs, a small record beside the autosaves says where the run
// started. The file holds only the reading of its last save, and an idle document is not saved
// again, so after a crash this record is what still knows how far the show has gone (or, while
// a recorder leads the clock, which recorder's recording it follows). A pause or a close takes
// it away.
namespace JVRunningClocks {

struct Record
{
    // The file the document is written to: its own, or its autosave.
    QString documentPath;
    double readingAtStart = 0.0;
    // The monotonic clock at the start, good for as long as the machine has not restarted.
    double monotonicStart = 0.0;
    QString bootId;
    // The wall clock at the start, for a reading across a restart of the machine.
    qint64 wallStartMs = 0;
    qint64 processId = 0;
    // The recorder that led the clock ("OBS"), empty while the clock ran on its own: then the
    // recording itself says how far the show has gone, and the follower goes on in it.
    QString recorder;
    // The document's version that could not be written into its file (a full disk), kept in
    // the autosave folder: that, not the file, is the show.
    QString unwrittenVersionPath;
    // Another program put its own version into the file: the kept one is the show, and the
    // file is not written over.
    bool fileIsAnothers = false;
};

QString directory();
// A record of a run that started at that monotonic time, made now by this process.
Record recordOfRun(const QString &documentPath, double readingAtStart, double monotonicStart);
bool write(const Record &record, QString *errorMessage);
// Leaves a record that another Jelvane still running holds (one on another session bus, or in
// another login session, that opened the same file).
void remove(const QString &documentPath);
// Nothing when there is none, or it cannot be read.
std::optional<Record> read(const QString &documentPath);
// What the clock reads now, had it run on since the start.
double readingNow(const Record &record);
// Takes away the records of documents that are gone (an untitled one that crashed before its
// first autosave, a file deleted since) and that kept no version of their own. Gives the others
// that no live Jelvane holds: runs that a crash or a power cut ended.
QList<Record> removeOrphans();
// The run goes on in another Jelvane that is still running, which holds the document.
bool isHeldByAnotherProcess(const Record &record);

} // namespace JVRunningClocks

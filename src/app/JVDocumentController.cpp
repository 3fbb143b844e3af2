// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVDocumentController.h"

#include "app/JVDesktopDialogs.h"
#include "app/JVRunningClocks.h"
#include "core/JVLogging.h"
#include "core/TextFile.h"
#include "core/UserDefaults.h"
#include "document/JVChapterDocument.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVChapterDocumentWindow.h"
#include "views/JVCompactWindow.h"

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>
#include <QWindow>

#include <sys/stat.h>

namespace {
const QString kRecentDocumentsKey = QStringLiteral("RecentDocuments");

// What the bar of a file changed by another program offers.
QString conflictChoices()
{
    return QObject::tr(
        "Reload opens the changed file; Save As keeps this version under a new name.");
}
} // namespace

JVDocumentController::JVDocumentController(JVDesktopDialogs &dialogs, QObject *parent)
    : QObject(parent)
    , m_dialogs(dialogs)
{
    // Focus leaving the application keeps the last main window, as remote commands and the
    // OSC status are meant for the show being recorded while another program is in front.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow *window) {
        // The focus window is null when focus leaves for another program, and then m_mainWindow
        // keeps its value.
        if (window && QApplication::activeWindow())
            noteActiveWindow(QApplication::activeWindow());
    });
    // A file replaced or rewritten by another program (a sync client, a restore) is noticed at
    // once, not only at the next save.
    connect(&m_watcher,
            &QFileSystemWatcher::fileChanged,
            this,
            &JVDocumentController::checkForOutsideChanges);
    connect(&m_watcher,
            &QFileSystemWatcher::directoryChanged,
            this,
            &JVDocumentController::checkForOutsideChanges);
}

// Takes a fingerprint of the file as it is now, to be compared later with a fresh one. If stat
// fails, the stamp is returned with its defaults, which stand for no file.
JVDocumentController::FileStamp JVDocumentController::stampOf(const QString &path)
{
    FileStamp stamp;
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return stamp;
    stamp.exists = true;
    stamp.size = info.st_size;
    // Widened to 64 bits before multiplying. Whole seconds and the rest become one number: 2 s and
    // 5 ns give 2000000005, so two writes within the same second can still differ.
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.inode = info.st_ino;
    stamp.device = info.st_dev;
    return stamp;
}

// Declares the file on disk to be the version this entry knows, and watches it. The document's
// path must be set first; an untitled document has none and is left alone.
void JVDocumentController::adoptFileVersion(Entry &entry)
{
    const QString path = entry.document->filePath();
    if (path.isEmpty())
        return;
    entry.fileStamp = stampOf(path);
    // The folder too: a file replaced by a rename leaves the watch on the old one.
    for (const QString &watched : {path, QFileInfo(path).absolutePath()}) {
        // A path already watched is skipped, which is common for the folder when several documents
        // lie in it.
        if (!m_watcher.files().contains(watched) && !m_watcher.directories().contains(watched))
            m_watcher.addPath(watched);
    }
}

void JVDocumentController::checkForOutsideChanges()
{
    for (Entry &entry : m_entries) {
        const QString path = entry.document->filePath();
        if (path.isEmpty())
            continue;
        if (QFile::exists(path) && !m_watcher.files().contains(path))
            m_watcher.addPath(path);
        const bool exists = stampOf(path).exists;
        if (entry.fileConflict) {
            if (exists)
                continue;
            // The other program's version went too: nothing is left to write over. The copy
            // kept meanwhile stays until the file is written again.
            qCWarning(lcDocuments) << path << "changed by another program, is gone as well";
            entry.fileConflict = false;
            entry.fileGone = true;
            entry.autosaveTimer->start();
            if (entry.document->isRecording())
                noteRunningClock(*entry.document);
            continue;
        }
        if (isChangedOnDisk(entry)) {
            enterFileConflict(entry);
        } else if (!entry.fileGone && entry.fileStamp.exists && !exists) {
            // The window may hold the only copy of the show now. Written again after the
            // autosave's pause: a program that replaces files by deleting them first has put
            // its version there by then, and that is a conflict, not a file to write over.
            qCWarning(lcDocuments) << path << "was deleted or moved by another program";
            entry.fileGone = true;
            entry.autosaveTimer->start();
        }
    }
}

bool JVDocumentController::isChangedOnDisk(const Entry &entry) const
{
    // A file that is gone holds no other version: writing it again loses nothing.
    const FileStamp now = stampOf(entry.document->filePath());
    return now.exists && now != entry.fileStamp;
}

void JVDocumentController::enterFileConflict(Entry &entry)
{
    JVChapterDocument &document = *entry.document;
    qCWarning(lcDocuments) << document.filePath() << "was changed by another program";
    entry.fileConflict = true;
    // Another version came in where the file had gone: that is the news now.
    entry.fileGone = false;
    entry.autosaveTimer->stop();
    // What the window holds is kept where a crash cannot take it: the autosave folder, whose
    // documents come back at the next start.
    QString error;
    const bool kept = writeKeptCopy(entry, &error);
    // After a crash, the kept version is the show, and the file stays the other program's.
    if (kept && document.isRecording())
        noteRunningClock(document);
    if (entry.window) {
        QString text = tr("\u201c%1\u201d was changed by another program, so Jelvane no longer "
                          "writes into it.")
                           .arg(document.displayName());
        text += u' ';
        text += conflictChoices();
        text += u' ';
        text += kept ? tr("Meanwhile this version is kept in %1.")
                           .arg(QDir::toNativeSeparators(entry.conflictCopyPath))
                     : tr("This version could not be kept in the autosave folder (%1): do not "
                          "close the window.")
                           .arg(error);
        entry.window->showFileConflict(text);
    }
}

bool JVDocumentController::writeKeptCopy(Entry &entry, QString *error)
{
    JVChapterDocument &document = *entry.document;
    if (entry.conflictCopyPath.isEmpty()) {
        QDir().mkpath(autosaveDirectory());
        entry.conflictCopyPath =
            QDir(autosaveDirectory())
                .filePath(QStringLiteral("%1 (kept)-%2.%3")
                              .arg(QFileInfo(document.filePath()).completeBaseName(),
                                   QUuid::createUuid().toString(QUuid::WithoutBraces),
                                   fileExtension));
    }
    return TextFile::writeAtomically(entry.conflictCopyPath, document.documentData(), error);
}

void JVDocumentController::leaveFileConflict(Entry &entry)
{
    if (!entry.conflictCopyPath.isEmpty())
        QFile::remove(entry.conflictCopyPath);
    entry.conflictCopyPath.clear();
    entry.fileConflict = false;
    if (entry.document->isRecording())
        noteRunningClock(*entry.document);
    if (entry.window)
        entry.window->clearSaveProblem();
}

void JVDocumentController::reloadAfterConflict(JVChapterDocument &document)
{
    // revertDocumentToSaved() also refuses while recording, but silently; asking here first lets
    // the host learn why nothing happens.
    if (document.isRecording()) {
        m_dialogs.runAlert(tr("The document \u201c%1\u201d cannot be reloaded while it records.")
                               .arg(document.displayName()),
                           tr("Pause the recording first. This version stays safe meanwhile."));
        return;
    }
    revertDocumentToSaved(document);
}

JVDocumentController::~JVDocumentController()
{
    for (Entry &entry : m_entries) {
        entry.document->disconnect(this);
        // The windows have no parent to delete them. The QPointer is null for one already gone, so
        // none is deleted twice.
        if (entry.window)
            delete entry.window.data();
    }
}

void JVDocumentController::announceCurrentDocument()
{
    // Asked after the change: the active window may already have been the new one before.
    const std::shared_ptr<JVChapterDocument> current = currentOrLastDocument();
    if (current == m_announcedCurrent.lock())
        return;
    m_announcedCurrent = current;
    emit currentDocumentChanged();
}

void JVDocumentController::noteActiveWindow(QWidget *window)
{
    m_mainWindow = window;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).window.data() == window) {
            m_entries[i].activation = ++m_activations;
            announceCurrentDocument();
            return;
        }
    }
}

QString JVDocumentController::autosaveDirectory()
{
    // Built on the generic data folder with a fixed name, so it does not depend on the application
    // name set in Qt. On Linux this is usually ~/.local/share/Jelvane/Autosave.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Jelvane/Autosave"));
}

QList<std::shared_ptr<JVChapterDocument>> JVDocumentController::documents() const
{
    QList<std::shared_ptr<JVChapterDocument>> result;
    for (const Entry &entry : m_entries)
        result.append(entry.document);
    return result;
}

std::shared_ptr<JVChapterDocument> JVDocumentController::currentDocument() const
{
    // The remembered window counts only while no window of the application is active. If a window
    // that belongs to no document is active, the result is null, and currentOrLastDocument() then
    // goes by rank.
    const QWidget *active =
        QApplication::activeWindow() ? QApplication::activeWindow() : m_mainWindow.data();
    for (const Entry &entry : m_entries) {
        // The compact window stands for its document window.
        if (entry.window &&
            (entry.window.data() == active ||
             (entry.window->compactWindow() && entry.window->compactWindow() == active)))
            return entry.document;
    }
    return nullptr;
}

std::shared_ptr<JVChapterDocument> JVDocumentController::currentOrLastDocument() const
{
    if (auto current = currentDocument())
        return current;
    // The document whose window was active last (or opened last): the episode the host was
    // working in, not whatever window happens to be oldest.
    const Entry *latest = nullptr;
    for (const Entry &entry : m_entries) {
        if (!latest || entry.activation > latest->activation)
            latest = &entry;
    }
    return latest ? latest->document : nullptr;
}

JVChapterDocumentWindow *
JVDocumentController::windowForDocument(const JVChapterDocument *document) const
{
    const Entry *entry = entryFor(document);
    return entry ? entry->window.data() : nullptr;
}

bool JVDocumentController::hasRecordingDocument() const
{
    for (const Entry &entry : m_entries) {
        if (entry.document->isRecording())
            return true;
    }
    return false;
}

// Finds the entry by the document's address, or gives null once it is forgotten. The pointer leads
// into m_entries and holds only until that list changes, so look it up again after anything that
// may open or close a document.
JVDocumentController::Entry *JVDocumentController::entryFor(const JVChapterDocument *document)
{
    for (Entry &entry : m_entries) {
        if (entry.document.get() == document)
            return &entry;
    }
    return nullptr;
}

const JVDocumentController::Entry *
JVDocumentController::entryFor(const JVChapterDocument *document) const
{
    // The cast only reuses the search above; the result goes out as const again.
    return const_cast<JVDocumentController *>(this)->entryFor(document);
}

std::shared_ptr<JVChapterDocument>
JVDocumentController::adopt(std::shared_ptr<JVChapterDocument> document,
                            const QString &autosavePath)
{
    if (document->filePath().isEmpty()) {
        // "Untitled", "Untitled 2"...: the lowest number no other untitled window shows.
        int number = 1;
        auto taken = [this](int n) {
            return std::any_of(m_entries.cbegin(), m_entries.cend(), [n](const Entry &e) {
                return e.document->filePath().isEmpty() && e.document->untitledNumber() == n;
            });
        };
        while (taken(number))
            ++number;
        document->setUntitledNumber(number);
    }
    Entry entry;
    entry.document = document;
    entry.autosavePath = autosavePath;
    entry.autosaveTimer = new QTimer(this);
    entry.autosaveTimer->setSingleShot(true);
    entry.autosaveTimer->setInterval(autosaveDelayMs);
    entry.activation = ++m_activations;
    JVChapterDocument *raw = document.get();
    connect(entry.autosaveTimer, &QTimer::timeout, this, [this, raw] { autosave(*raw); });
    // One write after each batch of edits; a save itself is no edit and starts nothing.
    connect(
        raw, &JVChapterDocument::contentEdited, entry.autosaveTimer, qOverload<>(&QTimer::start));
    connect(
        raw, &JVChapterDocument::recordingChanged, this, [this, raw] { noteRunningClock(*raw); });

    auto *window = new JVChapterDocumentWindow(document);
    entry.window = window;
    connect(window, &JVChapterDocumentWindow::closeRequested, this, [this, raw](QCloseEvent *e) {
        windowCloseRequested(raw, e);
    });
    connect(window, &JVChapterDocumentWindow::activated, this, [this, window] {
        noteActiveWindow(window);
    });
    connect(window, &JVChapterDocumentWindow::retrySaveRequested, this, [this, raw] {
        autosave(*raw);
    });
    connect(window, &JVChapterDocumentWindow::reloadRequested, this, [this, raw] {
        reloadAfterConflict(*raw);
    });
    connect(window, &JVChapterDocumentWindow::saveAsRequested, this, [this, raw] {
        saveDocumentAs(*raw);
    });
    m_entries.append(entry);
    emit documentWindowCreated(window);
    window->show();
    emit documentsChanged();
    return document;
}

// Only the folder and a unique name are prepared here; the file itself appears with the first
// write.
std::shared_ptr<JVChapterDocument> JVDocumentController::newDocument()
{
    QDir().mkpath(autosaveDirectory());
    const QString autosavePath =
        QDir(autosaveDirectory())
            .filePath(QStringLiteral("Untitled-%1.%2")
                          .arg(QUuid::createUuid().toString(QUuid::WithoutBraces), fileExtension));
    return adopt(std::make_shared<JVChapterDocument>(), autosavePath);
}

std::shared_ptr<JVChapterDocument> JVDocumentController::openDocument(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const Entry &entry : m_entries) {
        if (entry.document->filePath() == absolute) {
            if (entry.window) {
                entry.window->show();
                entry.window->raise();
                entry.window->activateWindow();
            }
            return entry.document;
        }
    }
    // Two Jelvanes writing one show would each write over the other's chapters.
    if (const auto run = JVRunningClocks::read(absolute);
        run && JVRunningClocks::isHeldByAnotherProcess(*run)) {
        m_dialogs.runAlert(tr("The document \u201c%1\u201d could not be opened.")
                               .arg(QFileInfo(absolute).fileName()),
                           tr("Another Jelvane (process %1) is recording into it. Continue the "
                              "show there, or pause it there first.")
                               .arg(run->processId));
        return nullptr;
    }
    QByteArray bytes;
    QString error;
    auto document = std::make_shared<JVChapterDocument>();
    if (!JVChapterDocument::readFile(absolute, &bytes, &error) ||
        !document->readDocumentData(bytes, &error)) {
        // Deleted from a folder that is still there: Open Recent offers it no more. On a drive
        // that is away it stays, for when the drive is back.
        const QFileInfo file(absolute);
        if (!file.exists() && file.absoluteDir().exists())
            forgetRecentDocument(absolute);
        m_dialogs.runAlert(tr("The document \u201c%1\u201d could not be opened.")
                               .arg(QFileInfo(absolute).fileName()),
                           error);
        return nullptr;
    }
    adoptFile(document, absolute);
    // Only once the file's window is up: closing the last window first would end the
    // application.
    closeUntouchedUntitledDocuments();
    offerToContinueClock(*document);
    return document;
}

JVDocumentController::Entry *
JVDocumentController::adoptFile(const std::shared_ptr<JVChapterDocument> &document,
                                const QString &absolutePath)
{
    document->setFilePath(absolutePath);
    noteRecentDocument(absolutePath);
    adopt(document);
    Entry *entry = entryFor(document.get());
    if (entry)
        adoptFileVersion(*entry);
    return entry;
}

void JVDocumentController::closeUntouchedUntitledDocuments()
{
    // The empty document a start opens makes way for the first file the user opens, as in
    // other desktop applications; one that holds anything at all stays.
    const QList<Entry> entries = m_entries;
    for (const Entry &entry : entries) {
        JVChapterDocument &document = *entry.document;
        const bool untouched = holdsNothing(document) && !entry.restored &&
                               !document.isDocumentEdited() && !document.undoManager().canUndo() &&
                               !document.undoManager().canRedo();
        if (untouched && entry.window)
            entry.window->close();
    }
}

bool JVDocumentController::holdsNothing(const JVChapterDocument &document)
{
    return document.filePath().isEmpty() && !document.isRecording() &&
           !document.isPlayingStartSound() && document.chapterManager().count() == 0 &&
           document.templateViewController().chapterManager().count() == 0 &&
           document.currentDuration() == 0.0;
}

QString JVDocumentController::documentFolder() const
{
    // The folder of the document in front, else of the latest recent file that is still there.
    QStringList candidates;
    if (const auto current = currentOrLastDocument())
        candidates << current->filePath();
    candidates << recentDocuments();
    for (const QString &path : std::as_const(candidates)) {
        if (path.isEmpty())
            continue;
        const QFileInfo folder(QFileInfo(path).absolutePath());
        if (folder.isDir())
            return folder.absoluteFilePath();
    }
    return QDir::homePath();
}

void JVDocumentController::openDocumentsFromDialog()
{
    for (const QString &path : m_dialogs.chooseDocumentsToOpen(documentFolder()))
        openDocument(path);
}

bool JVDocumentController::writeDocument(JVChapterDocument &document,
                                         const QString &path,
                                         bool reportFailure)
{
    QString error;
    Entry *entry = entryFor(&document);
    const bool ownFile = entry && !document.filePath().isEmpty() && path == document.filePath();
    if (ownFile) {
        // Never over a version that another program put there.
        if (!entry->fileConflict && isChangedOnDisk(*entry))
            enterFileConflict(*entry);
        if (entry->fileConflict)
            return false;
    }
    if (TextFile::writeAtomically(path, document.documentData(), &error)) {
        if (entry) {
            entry->lastWriteFailed = false;
            entry->lastWriteError.clear();
            if (ownFile) {
                entry->fileStamp = stampOf(path);
                // The copy kept while the file could not be written is not needed any more.
                if (!entry->conflictCopyPath.isEmpty()) {
                    QFile::remove(entry->conflictCopyPath);
                    entry->conflictCopyPath.clear();
                    if (document.isRecording())
                        noteRunningClock(document);
                }
            }
            if (entry->window)
                entry->window->clearSaveProblem();
            if (ownFile && std::exchange(entry->fileGone, false) && entry->window) {
                entry->window->showFileNotice(
                    tr("\u201c%1\u201d was deleted or moved away by another program. Jelvane "
                       "wrote it again at %2, so nothing of the show is lost; Save As keeps it "
                       "under another name.")
                        .arg(document.displayName(), QDir::toNativeSeparators(path)));
            }
        }
        qCDebug(lcDocuments) << "wrote" << path;
        emit documentWritten(&document, path);
        return true;
    }
    const QString reason = tr("%1: %2").arg(QDir::toNativeSeparators(path), error);
    qCWarning(lcDocuments) << "could not write" << path << error;
    if (entry) {
        entry->lastWriteFailed = true;
        entry->lastWriteError = reason;
        // A crash before the next good write would take what only the window holds: it goes
        // to the autosave folder (often on another drive), whose documents come back at the
        // next start.
        QString keptError;
        const bool kept = ownFile && writeKeptCopy(*entry, &keptError);
        if (ownFile && !kept)
            qCWarning(lcDocuments) << "could not keep" << path << keptError;
        if (kept && document.isRecording())
            noteRunningClock(document);
        // Said inside the window, where it waits for the host without stopping the show.
        if (entry->window) {
            QString text =
                tr("The document \u201c%1\u201d could not be saved: %2. Nothing is lost yet: "
                   "it stays open and is written again at the next change.")
                    .arg(document.displayName(), reason);
            if (kept) {
                text += u' ';
                text += tr("Meanwhile this version is kept in %1.")
                            .arg(QDir::toNativeSeparators(entry->conflictCopyPath));
            }
            entry->window->showSaveProblem(text);
        }
    }
    if (reportFailure) {
        m_dialogs.runAlert(
            tr("The document \u201c%1\u201d could not be saved.").arg(document.displayName()),
            reason);
    }
    return false;
}

bool JVDocumentController::saveDocument(JVChapterDocument &document)
{
    // Text still in an open editor is not part of the document yet; without this it would be
    // missing from the file.
    document.commitPendingEdits();
    const Entry *entry = entryFor(&document);
    // Saving over a file another program changed would lose its version: ask for a new name.
    if (document.filePath().isEmpty() || (entry && entry->fileConflict))
        return saveDocumentAs(document);
    // If the outside change is first noticed during this write, it fails and the window shows the
    // conflict. The next save then goes to Save As by the check above.
    if (!writeDocument(document, document.filePath(), true))
        return false;
    document.resetChangeCount();
    return true;
}

bool JVDocumentController::saveDocumentAs(JVChapterDocument &document)
{
    document.commitPendingEdits();
    // Beside the file it has, else where the host keeps the other episodes.
    const QString suggested =
        document.filePath().isEmpty()
            ? QDir(documentFolder()).filePath(document.displayName() + u'.' + fileExtension)
            : document.filePath();
    const QString path = m_dialogs.chooseDocumentSavePath(suggested);
    if (path.isEmpty())
        return false;
    // Two windows on one file would each overwrite the other's chapters.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    for (const Entry &other : std::as_const(m_entries)) {
        if (other.document.get() != &document && !other.document->filePath().isEmpty() &&
            QFileInfo(other.document->filePath()) == QFileInfo(absolute)) {
            m_dialogs.runAlert(
                tr("The document \u201c%1\u201d could not be saved.").arg(document.displayName()),
                tr("\u201c%1\u201d is open in another window. Close that window first, or "
                   "choose another name.")
                    .arg(QFileInfo(absolute).fileName()));
            return false;
        }
    }
    if (!writeDocument(document, path, true))
        return false;
    Entry *entry = entryFor(&document);
    if (entry)
        JVRunningClocks::remove(writtenPath(*entry));
    if (entry && !entry->autosavePath.isEmpty()) {
        QFile::remove(entry->autosavePath);
        entry->autosavePath.clear();
    }
    document.setFilePath(absolute);
    document.resetChangeCount();
    noteRunningClock(document);
    noteRecentDocument(document.filePath());
    if (entry) {
        leaveFileConflict(*entry);
        adoptFileVersion(*entry);
    }
    return true;
}

void JVDocumentController::revertDocumentToSaved(JVChapterDocument &document)
{
    if (document.filePath().isEmpty() || document.isRecording())
        return;
    QByteArray bytes;
    QString error;
    if (!JVChapterDocument::readFile(document.filePath(), &bytes, &error) ||
        !document.readDocumentData(bytes, &error)) {
        m_dialogs.runAlert(
            tr("The document \u201c%1\u201d could not be reverted.").arg(document.displayName()),
            error);
        return;
    }
    document.undoManager().removeAllActions();
    document.resetChangeCount();
    document.refreshViews();
    if (Entry *entry = entryFor(&document)) {
        leaveFileConflict(*entry);
        adoptFileVersion(*entry);
    }
}

void JVDocumentController::autosave(JVChapterDocument &document)
{
    Entry *entry = entryFor(&document);
    if (!entry)
        return;
    // An editor's text is no edit yet and stays in the editor: only what is in the document goes.
    if (entry->fileConflict) {
        writeKeptCopy(*entry, nullptr);
    } else if (!document.filePath().isEmpty()) {
        if (writeDocument(document, document.filePath(), false))
            document.resetChangeCount();
    } else if (!entry->autosavePath.isEmpty()) {
        QDir().mkpath(QFileInfo(entry->autosavePath).absolutePath());
        writeDocument(document, entry->autosavePath, false);
    }
}

void JVDocumentController::windowCloseRequested(JVChapterDocument *document, QCloseEvent *event)
{
    Entry *entry = entryFor(document);
    if (!entry)
        return;
    document->commitPendingEdits();
    // A close refused for what cannot be written is refused before the pause question: the
    // show's clock is not stopped for a close that does not happen.
    if (document->isRecording() && !m_endingFromOutside && !document->filePath().isEmpty() &&
        (entry->fileConflict || entry->lastWriteFailed) &&
        (entry->fileConflict || !writeDocument(*document, document->filePath(), false))) {
        sayWhyTheWindowStaysOpen(*entry);
        event->ignore();
        return;
    }
    // Closing would stop the show's clock: the host says whether that is meant.
    if (document->isRecording()) {
        if (m_dialogs.askToPauseBeforeClosing(document->displayName()) ==
            JVDesktopDialogs::RecordingCloseAnswer::KeepRecording) {
            event->ignore();
            return;
        }
        if (document->isRecording())
            document->toggleRecording();
        // The pause is part of what the file keeps.
        document->undoManager().closeGroup();
    }
    entry->autosaveTimer->stop();
    if (!document->filePath().isEmpty()) {
        // A file deleted meanwhile would leave the window as the only copy.
        const bool needsWrite = document->isDocumentEdited() || entry->lastWriteFailed ||
                                !stampOf(document->filePath()).exists;
        // A failure shows in the window's bar, which the host already sees.
        bool unwritten = needsWrite && !writeDocument(*document, document->filePath(), false);
        // A file gone with its folder (an old episode cleaned up): nothing changed in the
        // window, and what it holds is kept in the autosave folder, so it may close.
        if (unwritten && !document->isDocumentEdited() && !entry->fileConflict &&
            !entry->conflictCopyPath.isEmpty() && QFile::exists(entry->conflictCopyPath)) {
            qCWarning(lcDocuments) << document->filePath() << "could not be written again; kept in"
                                   << entry->conflictCopyPath;
            unwritten = false;
        }
        // Closing would lose what could not be written, unless it is kept elsewhere.
        if (unwritten) {
            QString error;
            if (!m_endingFromOutside || !writeKeptCopy(*entry, &error)) {
                if (m_endingFromOutside)
                    qCWarning(lcDocuments) << "could not keep" << document->filePath() << error;
                else
                    sayWhyTheWindowStaysOpen(*entry);
                event->ignore();
                return;
            }
            qCWarning(lcDocuments) << document->filePath() << "could not be written; kept in"
                                   << entry->conflictCopyPath << "for the next start";
        }
    } else if (m_quitting && holdsNothing(*document)) {
        // Kept, it would come back at every start as unsaved work that is not there.
        QFile::remove(entry->autosavePath);
    } else if (m_quitting) {
        if (!writeDocument(*document, entry->autosavePath, false)) {
            // Quitting would lose the only copy of this untitled work.
            if (!m_endingFromOutside)
                sayWhyTheWindowStaysOpen(*entry);
            event->ignore();
            return;
        }
    } else if (document->isDocumentEdited() || document->chapterManager().count() > 0) {
        switch (m_dialogs.askToSaveBeforeClosing(document->displayName())) {
        case JVDesktopDialogs::CloseAnswer::Save:
            if (!saveDocumentAs(*document)) {
                event->ignore();
                return;
            }
            break;
        case JVDesktopDialogs::CloseAnswer::DontSave:
            QFile::remove(entry->autosavePath);
            break;
        case JVDesktopDialogs::CloseAnswer::Cancel:
            event->ignore();
            return;
        }
    } else {
        QFile::remove(entry->autosavePath);
    }
    forget(document);
}

void JVDocumentController::sayWhyTheWindowStaysOpen(const Entry &entry)
{
    // In the window's bar, which then holds the answer: a close with nothing visibly happening
    // looks like a program that hangs.
    JVChapterDocumentWindow *window = entry.window;
    if (!window)
        return;
    const QString name = entry.document->displayName();
    if (entry.fileConflict) {
        window->showFileConflict(
            tr("\u201c%1\u201d stays open: its file was changed by another program.").arg(name) +
            u' ' + conflictChoices());
    } else {
        window->showSaveProblem(
            tr("\u201c%1\u201d stays open: its latest changes could not be saved (%2). Save As "
               "keeps them under a new name; Retry writes them once the file can be written.")
                .arg(name, entry.lastWriteError));
    }
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::beep();
}

void JVDocumentController::forget(JVChapterDocument *document)
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).document.get() != document)
            continue;
        Entry entry = m_entries.takeAt(i);
        entry.document->disconnect(this);
        // Ended (a logout, a signal) while the host was still asked whether to go on with the
        // clock: the next start asks again.
        if (!entry.askingToContinueClock)
            JVRunningClocks::remove(writtenPath(entry));
        if (!entry.document->filePath().isEmpty())
            m_watcher.removePath(entry.document->filePath());
        entry.autosaveTimer->stop();
        entry.autosaveTimer->deleteLater();
        emit documentsChanged();
        return;
    }
}

bool JVDocumentController::closeAllForQuit(QuitKind kind)
{
    m_quitting = true;
    m_endingFromOutside = kind == QuitKind::EndedFromOutside;
    bool allClosed = true;
    const QList<Entry> entries = m_entries;
    for (const Entry &entry : entries) {
        if (entry.window && !entry.window->close())
            allClosed = false;
    }
    m_quitting = false;
    m_endingFromOutside = false;
    return allClosed;
}

void JVDocumentController::writeEverythingNow()
{
    for (const Entry &entry : std::as_const(m_entries)) {
        entry.document->commitPendingEdits();
        if (entry.document->isDocumentEdited())
            autosave(*entry.document);
    }
}

// Lies inside the autosave folder, but the restore lists only files directly in that folder, so
// what is moved here is not read again.
QString JVDocumentController::damagedAutosaveDirectory()
{
    return QDir(autosaveDirectory()).filePath(QStringLiteral("Damaged"));
}

QString JVDocumentController::writtenPath(const Entry &entry)
{
    return entry.document->filePath().isEmpty() ? entry.autosavePath : entry.document->filePath();
}

void JVDocumentController::noteRunningClock(JVChapterDocument &document)
{
    const Entry *entry = entryFor(&document);
    const QString path = entry ? writtenPath(*entry) : QString();
    if (path.isEmpty())
        return;
    if (!document.isRecording()) {
        if (!entry->askingToContinueClock)
            JVRunningClocks::remove(path);
        return;
    }
    QString error;
    auto record = JVRunningClocks::recordOfRun(path, document.duration(), document.startTime());
    // A recorder's clock is the recorder's word after a restart too: the record only says which
    // recorder's recording the document was following.
    if (document.hasClockSource())
        record.recorder = m_leadingRecorder ? m_leadingRecorder() : QString();
    // After a crash the kept version comes back as the file's document, not the file's stale
    // one beside it, nor another program's version that replaced it.
    record.unwrittenVersionPath = entry->conflictCopyPath;
    record.fileIsAnothers = entry->fileConflict;
    // The show goes on without it; only a crash would then resume at the last save's reading.
    if (!JVRunningClocks::write(record, &error))
        qCWarning(lcDocuments) << "could not note the running clock of" << record.documentPath
                               << error;
}

void JVDocumentController::offerToContinueClock(JVChapterDocument &document)
{
    const Entry *entry = entryFor(&document);
    if (!entry || document.isRecording())
        return;
    const QString path = writtenPath(*entry);
    const auto record = JVRunningClocks::read(path);
    if (!record || JVRunningClocks::isHeldByAnotherProcess(*record))
        return;
    if (!record->recorder.isEmpty()) {
        // No question: the recorder says where its recording stands once it is linked again.
        emit recordingOfRecorderRestored(entry->document, record->recorder);
        return;
    }
    // The show's time cannot be behind what the file read when it was saved, unless the wall
    // clock was set back across a restart of the machine.
    const double saved = document.duration();
    if (JVRunningClocks::readingNow(*record) < saved) {
        qCInfo(lcDocuments) << "clock record for" << path << "is behind the file; dropped";
        JVRunningClocks::remove(path);
        return;
    }
    entryFor(&document)->askingToContinueClock = true;
    const auto answer = m_dialogs.askToContinueClock(
        document.displayName(),
        JVChapterDocument::clockText(saved),
        JVChapterDocument::clockText(JVRunningClocks::readingNow(*record)));
    // The window may have gone while the question waited.
    Entry *asked = entryFor(&document);
    if (!asked)
        return;
    asked->askingToContinueClock = false;
    if (document.isRecording())
        return;
    if (answer == JVDesktopDialogs::ClockContinueAnswer::Continue) {
        // Read once answered: the show ran on while the question waited.
        document.continueRecording(JVRunningClocks::readingNow(*record));
        // The file is to hold the new reading: a second crash before the next edit still knows it.
        document.updateChangeCount();
        qCInfo(lcDocuments) << "clock of" << path << "continued at" << document.currentDuration();
    } else {
        JVRunningClocks::remove(path);
    }
}

void JVDocumentController::restoreAutosavedDocuments()
{
    const QList<JVRunningClocks::Record> runsLeft = JVRunningClocks::removeOrphans();
    QStringList damaged;
    const auto readAutosave = [&](const QString &path) -> std::shared_ptr<JVChapterDocument> {
        QByteArray bytes;
        QString error;
        auto document = std::make_shared<JVChapterDocument>();
        if (JVChapterDocument::readFile(path, &bytes, &error) &&
            document->readDocumentData(bytes, &error))
            return document;
        // Kept for the user to rescue, out of the way of the next start.
        const QString name = QFileInfo(path).fileName();
        QDir().mkpath(damagedAutosaveDirectory());
        const QString aside = QDir(damagedAutosaveDirectory()).filePath(name);
        QFile::remove(aside);
        const bool moved = QFile::rename(path, aside);
        qCWarning(lcDocuments) << "damaged autosave" << path << error << "moved to" << aside;
        damaged << tr("%1 (%2)").arg(QDir::toNativeSeparators(moved ? aside : path), error);
        return nullptr;
    };
    // A show whose file could not be written comes back from the version kept meanwhile.
    QHash<QString, JVRunningClocks::Record> unwrittenVersions; // kept copy -> its run
    for (const JVRunningClocks::Record &run : runsLeft) {
        if (!run.unwrittenVersionPath.isEmpty() && QFileInfo::exists(run.unwrittenVersionPath))
            unwrittenVersions.insert(run.unwrittenVersionPath, run);
    }

    const QDir dir(autosaveDirectory());
    const QStringList files = dir.entryList(
        {QStringLiteral("*.") + fileExtension}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QString &name : files) {
        const QString path = dir.filePath(name);
        if (unwrittenVersions.contains(path))
            continue;
        const auto document = readAutosave(path);
        if (!document)
            continue;
        // Restored work counts as unsaved, so closing it asks before anything is deleted; it is
        // already in its file, so nothing is written until it changes.
        document->updateChangeCount();
        adopt(document, path);
        if (Entry *entry = entryFor(document.get())) {
            entry->restored = true;
            entry->autosaveTimer->stop();
        }
        offerToContinueClock(*document);
    }
    // A show that was recording into its own file when Jelvane ended comes back as well, as
    // the untitled ones do: a host restarting in a hurry finds it where it was.
    for (const JVRunningClocks::Record &run : runsLeft) {
        const QFileInfo file(run.documentPath);
        if (file.absoluteDir() == dir)
            continue;
        const QString kept = run.unwrittenVersionPath;
        if (const auto document = unwrittenVersions.contains(kept) ? readAutosave(kept) : nullptr) {
            reopenUnwrittenVersion(document, file.absoluteFilePath(), kept, run.fileIsAnothers);
            continue;
        }
        if (!openDocument(file.absoluteFilePath()))
            JVRunningClocks::remove(run.documentPath);
    }
    if (!damaged.isEmpty()) {
        m_dialogs.runAlert(tr("Some autosaved work could not be read."),
                           tr("It was moved aside, not deleted:\n%1").arg(damaged.join(u'\n')));
    }
}

void JVDocumentController::reopenUnwrittenVersion(
    const std::shared_ptr<JVChapterDocument> &document,
    const QString &filePath,
    const QString &keptPath,
    bool fileIsAnothers)
{
    qCInfo(lcDocuments) << filePath << "comes back from" << keptPath
                        << ", the version its file did not get";
    // The file holds what this program wrote last: it is written over, and the kept copy
    // stays until a write succeeds. Another program's version in it stays untouched, as
    // before the crash, until the host chooses.
    Entry *entry = adoptFile(document, filePath);
    if (!entry)
        return;
    entry->restored = true;
    entry->conflictCopyPath = keptPath;
    if (fileIsAnothers && stampOf(filePath).exists)
        enterFileConflict(*entry);
    document->updateChangeCount();
    offerToContinueClock(*document);
}

QStringList JVDocumentController::recentDocuments() const
{
    return UserDefaults::standardUserDefaults().objectForKey(kRecentDocumentsKey).toStringList();
}

void JVDocumentController::clearRecentDocuments()
{
    UserDefaults::standardUserDefaults().removeObjectForKey(kRecentDocumentsKey);
    emit recentDocumentsChanged();
}

// Moves a known path to the front instead of listing it twice: B, A becomes A, B when A is opened.
// The oldest entries drop off the end beyond maximumRecentDocuments.
void JVDocumentController::noteRecentDocument(const QString &path)
{
    QStringList recent = recentDocuments();
    recent.removeAll(path);
    recent.prepend(path);
    while (recent.size() > maximumRecentDocuments)
        recent.removeLast();
    UserDefaults::standardUserDefaults().setObjectForKey(recent, kRecentDocumentsKey);
    emit recentDocumentsChanged();
}

void JVDocumentController::forgetRecentDocument(const QString &path)
{
    QStringList recent = recentDocuments();
    if (recent.removeAll(path) == 0)
        return;
    UserDefaults::standardUserDefaults().setObjectForKey(recent, kRecentDocumentsKey);
    emit recentDocumentsChanged();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

#include "document/JVChapterDocument.h"

class JVChapterDocument;
class JVChapterDocumentWindow;
class JVDesktopDialogs;
class QCloseEvent;
class QTimer;

// Open documents and their windows: new, open, save, revert, close, recent files, and autosave.
// A document with a file is saved into it shortly after every change and when it closes; an
// untitled one is saved into the autosave folder and reopened at the next start.
class JVDocumentController : public QObject
{
    Q_OBJECT
public:
    static constexpr int autosaveDelayMs = 1000;
    static constexpr int maximumRecentDocuments = 10;
    static inline const QString fileExtension = QStringLiteral("jelvane");
    static inline const QString typeName = QStringLiteral("application/x-jelvane");

    explicit JVDocumentController(JVDesktopDialogs &dialogs, QObject *parent = nullptr);
    ~JVDocumentController() override;

    // In the order they were opened.
    QList<std::shared_ptr<JVChapterDocument>> documents() const;
    // The document of the main window: the active window, or the one that was active before
    // the application went to the background. None while another window (preferences) leads.
    std::shared_ptr<JVChapterDocument> currentDocument() const;
    std::shared_ptr<JVChapterDocument> currentOrLastDocument() const;
    JVChapterDocumentWindow *windowForDocument(const JVChapterDocument *document) const;
    bool hasRecordingDocument() const;

    std::shared_ptr<JVChapterDocument> newDocument();
    // Brings an open file's window forward; shows the reading error and opens nothing when the
    // file cannot be read.
    std::shared_ptr<JVChapterDocument> openDocument(const QString &path);
    void openDocumentsFromDialog();
    bool saveDocument(JVChapterDocument &document);
    bool saveDocumentAs(JVChapterDocument &document);
    void revertDocumentToSaved(JVChapterDocument &document);
    // Saves what needs saving (untitled ones into the autosave folder) and closes every window
    // without asking; untitled documents come back at the next start. False when a window
    // stayed because what it holds could not be written. Ended from outside, where nobody can
    // answer, a document whose file cannot be written is kept in the autosave folder instead,
    // so that the program ends and the next start brings the document back.
    enum class QuitKind { AskedByUser, EndedFromOutside };
    bool closeAllForQuit(QuitKind kind = QuitKind::AskedByUser);
    // The process ends without its event loop (the X server went away): what is being typed is
    // taken in and every document written where its autosave goes. The running clocks' records
    // stay, so the next start offers to continue the show.
    void writeEverythingNow();
    // Where damaged autosaves are moved, so that they are neither lost nor offered again.
    static QString damagedAutosaveDirectory();
    void restoreAutosavedDocuments();

    QStringList recentDocuments() const;
    void clearRecentDocuments();

    static QString autosaveDirectory();
    // Where Open and the first Save of a document start.
    QString documentFolder() const;

    // The window that leads, kept while the application is in the background.
    void noteActiveWindow(QWidget *window);
    // The name of the recorder whose link leads a followed clock ("OBS"), for the clock record.
    void setLeadingRecorder(std::function<QString()> name) { m_leadingRecorder = std::move(name); }

signals:
    void documentWindowCreated(JVChapterDocumentWindow *window);
    // A document's bytes were written to this path (its file or its autosave).
    void documentWritten(JVChapterDocument *document, const QString &path);
    void documentsChanged();
    // Remote commands and the OSC status now go to another document (currentOrLastDocument()).
    void currentDocumentChanged();
    void recentDocumentsChanged();
    // A document came back whose clock a recorder led when Jelvane ended.
    void recordingOfRecorderRestored(const std::shared_ptr<JVChapterDocument> &document,
                                     const QString &recorder);

public:
    // What identifies a file's version on disk: a replaced or rewritten file differs in one.
    struct FileStamp
    {
        bool exists = false;
        qint64 size = -1;
        qint64 modifiedNs = 0;
        quint64 inode = 0;
        quint64 device = 0;
        bool operator==(const FileStamp &) const = default;
    };
    static FileStamp stampOf(const QString &path);

private:
    struct Entry
    {
        std::shared_ptr<JVChapterDocument> document;
        QPointer<JVChapterDocumentWindow> window;
        QTimer *autosaveTimer = nullptr;
        QString autosavePath; // for a document without its own file
        // Order of activation: the highest is the window that was active last.
        quint64 activation = 0;
        bool lastWriteFailed = false;
        // Why, as the window's bar says it.
        QString lastWriteError;
        // Another program deleted or moved the file away: it is written again at its place.
        bool fileGone = false;
        // Reopened from the autosave folder.
        bool restored = false;
        // The Continue Clock question waits for its answer: the run's record must stay.
        bool askingToContinueClock = false;
        // The document's file as it was last read or written.
        FileStamp fileStamp;
        // Another program changed the file: nothing is written into it until the host decides;
        // the document is kept in the autosave folder meanwhile.
        bool fileConflict = false;
        QString conflictCopyPath;
    };

    std::shared_ptr<JVChapterDocument> adopt(std::shared_ptr<JVChapterDocument> document,
                                             const QString &autosavePath = QString());
    Entry *entryFor(const JVChapterDocument *document);
    const Entry *entryFor(const JVChapterDocument *document) const;
    bool writeDocument(JVChapterDocument &document, const QString &path, bool reportFailure);
    void autosave(JVChapterDocument &document);
    void windowCloseRequested(JVChapterDocument *document, QCloseEvent *event);
    // A close the host asked for is refused: the window says why and what to do.
    void sayWhyTheWindowStaysOpen(const Entry &entry);
    void forget(JVChapterDocument *document);
    // A document read from this file, with its window, as the file's version now.
    Entry *adoptFile(const std::shared_ptr<JVChapterDocument> &document,
                     const QString &absolutePath);
    void closeUntouchedUntitledDocuments();
    // After a crash: the version kept while the file could not be written, as the file's
    // document; while the file holds another program's version, in conflict with it.
    void reopenUnwrittenVersion(const std::shared_ptr<JVChapterDocument> &document,
                                const QString &filePath,
                                const QString &keptPath,
                                bool fileIsAnothers);
    // An untitled document with no chapter, no template and its clock at 0: nothing in it is
    // worth keeping.
    static bool holdsNothing(const JVChapterDocument &document);
    void announceCurrentDocument();
    // The document's file is now this one (opened, saved, reloaded).
    void adoptFileVersion(Entry &entry);
    void checkForOutsideChanges();
    bool isChangedOnDisk(const Entry &entry) const;
    void enterFileConflict(Entry &entry);
    // The document's copy in the autosave folder ("NAME (kept)-….jelvane", named once), where
    // the next start finds it.
    bool writeKeptCopy(Entry &entry, QString *error);
    void leaveFileConflict(Entry &entry);
    void reloadAfterConflict(JVChapterDocument &document);
    void noteRecentDocument(const QString &path);
    void forgetRecentDocument(const QString &path);
    // The file the document is written to: its own, or its autosave.
    static QString writtenPath(const Entry &entry);
    // Keeps the record of a running clock for the path the document is written to.
    void noteRunningClock(JVChapterDocument &document);
    // A record left by a run that the program did not end: asks whether the clock goes on.
    void offerToContinueClock(JVChapterDocument &document);

    JVDesktopDialogs &m_dialogs;
    std::function<QString()> m_leadingRecorder;
    QList<Entry> m_entries;
    QPointer<QWidget> m_mainWindow;
    quint64 m_activations = 0;
    QFileSystemWatcher m_watcher;
    bool m_quitting = false;
    bool m_endingFromOutside = false;
    std::weak_ptr<JVChapterDocument> m_announcedCurrent;
};

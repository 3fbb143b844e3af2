// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "archive/KeyedArchive.h"
#include "core/UndoManager.h"
#include "media/JVChapterMark.h"
#include "model/JVChapterManager.h"
#include "templates/JVTemplatesViewControllerDelegate.h"

#include <QByteArray>
#include <QItemSelectionModel>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class JVChapterTableModel;
class JVTemplatesViewController;
class QTimer;

// One recording: its chapters, its clock and its templates, and the file they are saved in.
// All of it runs on the main thread. It owns its state, the selection of its chapter list
// included, and announces every change with signals: views listen and never hold a copy.
class JVChapterDocument : public QObject, public JVTemplatesViewControllerDelegate
{
    Q_OBJECT
public:
    // Toolbar item tags.
    static constexpr int RemoveItemTag = 2;
    static constexpr int AddItemTag = 3;
    // How long a start sound may take before the clock starts without it.
    static constexpr int defaultStartSoundTimeoutMs = 3000;

    explicit JVChapterDocument(QObject *parent = nullptr);
    ~JVChapterDocument() override;
    JVChapterDocument(const JVChapterDocument &) = delete;
    JVChapterDocument &operator=(const JVChapterDocument &) = delete;

    // File and lifecycle.
    // The file's bytes: the keyed archive with "root" holding "Chapters", "Duration" and
    // "Templates". Never fails.
    QByteArray documentData();
    // Replaces chapters, duration and templates from a file's bytes. On a reading error the
    // document is left exactly as it was and errorMessage says why.
    bool readDocumentData(const QByteArray &data, QString *errorMessage);
    static bool autosavesInPlace() { return true; }
    static QString windowObjectName() { return QStringLiteral("JVChapterDocument"); }
    // Announces everything a new view shows (font, clock, toolbar items) once.
    void refreshViews();
    // Asks views to hand in the text being typed into a cell, as an undo step of its own,
    // before anything else changes the lists (a chapter arriving, a save, an export).
    void commitPendingEdits();
    void redo();
    void undo();
    void templatesViewControllerDidUpdateChapters(JVTemplatesViewController *controller) override;
    QString templatesViewControllerRefusalToTake(qsizetype count) const override
    {
        return refusalToTake(count);
    }

    // Recording clock.
    void toggleRecording();
    void soundDidFinishPlaying();
    void startRecording(double time);
    void stopRecording(double originalDuration, double newDuration, double startTime);
    void undoStartRecording(double time);
    void undoStopRecording(double originalDuration, double newDuration, double startTime);
    void startRecordingUndoably(double time);
    void stopRecordingUndoably();
    // The clock runs on from this reading, as a show that went on while the program was away:
    // no chapter of the start and no undo step, like the reading a file opens with.
    void continueRecording(double reading);
    double currentDuration() const;
    bool isRecording() const { return m_displayTimer != nullptr; }
    // Stopped after the clock has run: starting again resumes the recording.
    bool isPaused() const { return !isRecording() && m_duration > 0.0; }
    bool isPlayingStartSound() const { return m_startSoundPending; }
    void setStartSoundTimeoutMs(int ms) { m_startSoundTimeoutMs = ms; }

    // Following a recorder: while a source is set, the running clock reads it (the position in
    // the recorder's file) and the clock on screen never runs backwards. Clearing it while the
    // clock runs keeps the reading and runs on locally.
    using ClockSource = std::function<double()>;
    void setClockSource(ClockSource source);
    bool hasClockSource() const { return static_cast<bool>(m_clockSource); }
    // The recorder started or resumed: the clock runs through the same command as Start (with
    // its automatic chapter unless told otherwise), never after a start sound.
    void startFollowedRecording(bool automaticChapter = true);
    // The recorder paused or stopped at this position.
    void stopFollowedRecording(double position);
    // How the link to a recorder stands, for the label beside the clock (empty without one),
    // and what the recorder refused, said once (empty when nothing).
    QString recorderStatus() const { return m_recorderStatus; }
    QString recorderNotice() const { return m_recorderNotice; }
    void setRecorderStatus(const QString &status, const QString &notice = {});

    // Adding, removing and selecting chapters.
    void addChapterAtCurrentTime();
    // A remote command that lay waiting while the main thread was busy: the chapters it sets
    // while this lives are stamped when it came, the given seconds ago (never before the start
    // of the clock's run).
    class WaitedCommand
    {
    public:
        WaitedCommand(JVChapterDocument &document, double seconds);
        ~WaitedCommand();
        WaitedCommand(const WaitedCommand &) = delete;
        WaitedCommand &operator=(const WaitedCommand &) = delete;

    private:
        JVChapterDocument &m_document;
        double m_previous;
    };
    // Where a chapter stands in the show, or what a template carried before it was taken.
    struct ChapterStamp
    {
        double time = 0.0;
        std::optional<PlistDate> date;
    };
    // A redo gives the chapter it took and the stamp it had: another template first in the
    // drawer by now (the host removed or moved it) is stamped at the clock reading, as by a
    // press.
    struct RedoneChapter
    {
        JVChapterPtr chapter;
        ChapterStamp stamp;
    };
    // The clock reading and the date at which the command being run came.
    ChapterStamp commandStamp() const;
    void addFirstChapterFromTemplates(const std::optional<RedoneChapter> &redone = std::nullopt);
    void readdFirstChapterToTemplates(const JVChapterPtr &chapter, const ChapterStamp &asTemplate);
    void addNewBlankChapter();
    // A blank chapter at the clock reading, opened for typing, whatever templates remain.
    void addBlankChapterAtCurrentTime();
    void addChapter(const JVChapterPtr &chapter);
    void addChapterUndoably(const JVChapterPtr &chapter);
    void removeChapter(const JVChapterPtr &chapter);
    void removeChapterUndoably(const JVChapterPtr &chapter);
    void removeSelectedChapter();
    void removeLastChapter();
    void selectPreviousChapter();
    void selectNextChapter();

    // Chapters read from another file, added as one undo step ("Import Chapters").
    void importChapters(const QList<JVChapterMark> &marks);
    // A document file's bytes: a regular file of at most maximumFileBytes (some 1.5 million
    // chapters), so that a FIFO or a recording named by mistake is refused before it is read.
    static constexpr qint64 maximumFileBytes = qint64(256) * 1024 * 1024;
    static bool readFile(const QString &path, QByteArray *bytes, QString *errorMessage);
    // Chapters and templates together that an import may bring a document to: far beyond any
    // show, so that more comes from a wrong file or paste.
    static constexpr qsizetype maximumEntries = 100'000;
    // Why `count` more chapters or templates are too many to import, or empty.
    QString refusalToTake(qsizetype count) const;
    // The titles and links of the enabled ones appended to the templates, for the next show;
    // answers how many.
    qsizetype importTemplates(const QList<JVChapterMark> &marks);

    // The selection of the chapter list, shared by the table that shows it. Whenever the list
    // has rows, one of them is selected.
    QItemSelectionModel *chapterSelection() const { return m_chapterSelection.get(); }
    qsizetype selectedRow() const;
    void selectRow(qsizetype row);
    JVChapterPtr selectedChapter() const;
    // Selects a row again when the list has rows and none is selected. A view's reset clears the
    // selection without a word, after the document kept one row selected through the reset.
    void keepOneRowSelected();

    // Chapter edits.
    void setChapterEnabled(const JVChapterPtr &chapter, bool enabled);
    void setChapterTitle(const JVChapterPtr &chapter, const QString &title);
    void setChapterLink(const JVChapterPtr &chapter, const QString &link);
    void setChapterTime(const JVChapterPtr &chapter, double time);
    void moveChaptersByMilliseconds(double milliseconds);
    void moveChapters();
    void toggleAbsoluteTime();

    // Chapter table and time display.
    QVariant cellValue(const QString &column, qsizetype row) const;
    void setCellValue(const QVariant &value, const QString &column, qsizetype row);
    bool isCellEnabled(const QString &column, qsizetype row) const;
    // The undo step that text typed into a cell of that column becomes ("Change Title"), so
    // that the Edit menu can name what its Undo takes back while the typing is still open;
    // empty for a column that is not typed into.
    static QString cellEditStepName(const QString &column);
    void updateDisplay();
    void updateAddButton();
    void updateInterfaceForNewChapter(const JVChapterPtr &chapter);
    void setFontSize();
    void editCurrentTitle();
    void editCurrentLink();
    bool validateToolbarItem(int tag) const;

    // Texts and parsing shared by the table and the toolbar.
    static QString clockText(double seconds);
    static QString absoluteTimeText(const PlistDate &date);
    // What the time cell shows for the chapter, in the current time mode.
    static QString timeCellText(const JVChapter &chapter);

    // Fields.
    JVChapterManager &chapterManager();
    const JVChapterManager &chapterManager() const;
    // The chapter list as the table's model.
    JVChapterTableModel *chapterModel() const { return m_chapterManager.get(); }
    JVTemplatesViewController &templateViewController() { return *m_templateViewController; }
    const JVTemplatesViewController &templateViewController() const
    {
        return *m_templateViewController;
    }
    UndoManager &undoManager() { return *m_undoManager; }
    double startTime() const { return m_startTime; }
    void setStartTime(double startTime) { m_startTime = startTime; }
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }

    // The name shown in the window title: the file name, or "Untitled" before the first save.
    QString displayName() const;
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path);
    // Tells untitled documents apart: "Untitled" for 1, "Untitled 2" for 2.
    int untitledNumber() const { return m_untitledNumber; }
    void setUntitledNumber(int number);

    // Edits since the last save; follows the undo history and template changes.
    int changeCount() const { return m_changeCount; }
    // An undo does not make up for an edit that no undo takes back (a template change): only
    // a save does.
    bool isDocumentEdited() const { return m_changeCount != 0 || m_editedOutsideHistory; }
    // One more edit, outside the undo history: contentEdited() follows.
    void updateChangeCount() { setChangeCount(m_changeCount + 1, true, true); }
    // Saved: only the edited state changes, nothing waits to be written.
    void resetChangeCount() { setChangeCount(0, false); }

signals:
    // Something the remote status shows may have changed: a list, the clock, the selection.
    void statusChanged();
    // A new chapter is in the list and is the one selected, while the views and the drawer are
    // still to learn of it: what the remote status shows is known, and may go out first.
    void statusSettled();
    // The content changed by an edit (an undo step, a redo, an undo, a template change): there
    // is something new to save.
    void contentEdited();
    // The edited state (isDocumentEdited()) may be different.
    void editedStateChanged();
    // A save under another name, or a new number for an untitled document.
    void displayNameChanged();
    void recordingChanged(bool recording);
    void recorderStatusChanged();
    void recordItemChanged(const QString &imageName, const QString &label);
    void addItemChanged(const QString &imageName, const QString &label);
    void timeTextChanged(const QString &clock, const QString &currentChapterDuration);
    void tableFontChanged(double pointSize, double rowHeight);
    // A view should start typing into this cell, its text selected.
    void editRequested(const QString &columnIdentifier, qsizetype row);
    // A typed time could not be read and changed nothing; a view may offer the text again.
    void timeEntryRefused(qsizetype row, const QString &typed);
    // Views hand in what is being typed (see commitPendingEdits()).
    void pendingEditsCommitRequested();

private:
    void setChangeCount(int count, bool edited, bool outsideHistory = false);
    void addImportedChapters(const JVChapterManager::ChapterList &chapters);
    void removeImportedChapters(const JVChapterManager::ChapterList &chapters);
    void registerUndo(std::function<void()> inverse, const QString &actionName);
    void beginSoundBeforeStart();
    void addBlankChapterAndOfferQuickEdit();
    void setRecordItem(bool recording);

    std::unique_ptr<JVChapterTableModel> m_chapterManager;
    std::unique_ptr<QItemSelectionModel> m_chapterSelection;
    qsizetype m_lastSelectedRow = -1;
    // The chapter being added, which the command selects, while statusSettled() is out.
    JVChapterPtr m_arrivingChapter;
    std::unique_ptr<JVTemplatesViewController> m_templateViewController;
    std::unique_ptr<UndoManager> m_undoManager;
    std::unique_ptr<QTimer> m_displayTimer;
    std::unique_ptr<QTimer> m_startSoundTimeout;
    // Shared with a pending start sound so a late completion after teardown does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_startSoundPending = false;
    // A refused time's alert waits for the end of the edit that was refused.
    bool m_timeAlertPending = false;
    // The time text last refused, and for which chapter: handed in again (before each chapter,
    // each selection change), it is not alerted again, so that the host's next chapter key is
    // not taken by the alert.
    std::weak_ptr<JVChapter> m_refusedTimeChapter;
    QString m_refusedTimeText;
    int m_startSoundTimeoutMs = defaultStartSoundTimeoutMs;
    double m_startTime = 0.0;
    double m_duration = 0.0;
    ClockSource m_clockSource;
    // The latest reading shown while a recorder leads, so the screen never steps back.
    double m_shownReading = 0.0;
    bool m_automaticChapterSuppressed = false;
    // The automatic chapter of a start is being stamped: the reading is the start's.
    bool m_stampingTheStart = false;
    // Seconds the command being run waited before it was read (WaitedCommand).
    double m_commandWaited = 0.0;
    QString m_recorderStatus;
    QString m_recorderNotice;
    QString m_filePath;
    int m_untitledNumber = 1;
    int m_changeCount = 0;
    bool m_editedOutsideHistory = false;
};

#pragma once

#include "model/JVChapterManager.h"
#include "platform/NotificationCenter.h"
#include "platform/UndoManager.h"
#include "templates/JVTemplatesViewControllerDelegate.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class JVChapterDocumentView;
class JVTemplatesViewController;
class QTimer;

// One recording: its chapters, its clock and its templates, and the file they are saved in.
// All of it runs on the main thread.
class JVChapterDocument : public JVTemplatesViewControllerDelegate
{
public:
    // Toolbar item tags.
    static constexpr int RemoveItemTag = 2;
    static constexpr int AddItemTag = 3;
    // How long a start sound may take before the clock starts without it.
    static constexpr int defaultStartSoundTimeoutMs = 3000;

    JVChapterDocument();
    ~JVChapterDocument() override;
    JVChapterDocument(const JVChapterDocument &) = delete;
    JVChapterDocument &operator=(const JVChapterDocument &) = delete;

    // File and lifecycle.
    // The file's bytes: the keyed archive with "root" holding "Chapters", "Duration" and
    // "Templates". Never fails.
    QByteArray dataOfType(const QString &typeName);
    // Replaces chapters, duration and templates from a file's bytes. On a reading error the
    // document is left exactly as it was and errorMessage says why.
    bool readFromDataOfType(const QByteArray &data, const QString &typeName, QString *errorMessage);
    static bool autosavesInPlace() { return true; }
    static QString windowNibName() { return QStringLiteral("JVChapterDocument"); }
    // Called once the window exists (and with null when it goes).
    void windowControllerDidLoadNib(JVChapterDocumentView *view);
    void toggleDrawer();
    void redo();
    void undo();
    void templatesViewControllerDidUpdateChapters(JVTemplatesViewController *controller) override;

    // Recording clock.
    void recordButtonPressed();
    void soundDidFinishPlaying();
    void startRecordingWithTime(double time);
    void stopRecordingWithOriginalDurationNewDurationAndStartTime(double originalDuration,
                                                                  double newDuration,
                                                                  double startTime);
    void undoStartRecordingWithTime(double time);
    void undoStopRecordingOriginalDurationNewDurationAndStartTime(double originalDuration,
                                                                  double newDuration,
                                                                  double startTime);
    void _realStartRecordingWithTime(double time);
    void _realStopRecording();
    double currentDuration() const;
    bool isRecording() const { return m_displayTimer != nullptr; }
    bool isPlayingStartSound() const { return m_startSoundPending; }
    void setStartSoundTimeoutMs(int ms) { m_startSoundTimeoutMs = ms; }

    // Adding, removing and selecting chapters.
    void addChapterButtonPressed();
    void addFirstChapterFromTemplates();
    void readdFirstChapterToTemplates(const JVChapterPtr &chapter);
    void addNewBlankChapter();
    void addChapter(const JVChapterPtr &chapter);
    void _realAddChapter(const JVChapterPtr &chapter);
    void removeChapter(const JVChapterPtr &chapter);
    void _realRemoveChapter(const JVChapterPtr &chapter);
    void deleteButtonPressed();
    void deleteLastChapter();
    void selectLastChapter();
    void selectNextChapter();

    // Chapter edits.
    void updateChapterToEnabledState(const JVChapterPtr &chapter, bool enabled);
    void updateChapterToTitle(const JVChapterPtr &chapter, const QString &title);
    void updateChapterToLink(const JVChapterPtr &chapter, const QString &link);
    void updateChapterToTime(const JVChapterPtr &chapter, double time);
    void moveChaptersByMilliseconds(float milliseconds);
    void moveChapters();
    void showAbsoluteTimePressed();

    // Chapter table and time display.
    qsizetype numberOfRowsInTableView() const;
    QVariant tableViewObjectValueForTableColumnRow(const QString &column, qsizetype row) const;
    void tableViewSetObjectValueForTableColumnRow(const QVariant &value,
                                                  const QString &column,
                                                  qsizetype row);
    bool tableViewIsCellEnabled(const QString &column, qsizetype row) const;
    void tableViewSelectionDidChange();
    void updateDisplay();
    void updateEverything();
    void updateAddButton();
    void updateInterfaceForNewChapter(const JVChapterPtr &chapter);
    void setFontSize();
    void editCurrentTitle();
    void editCurrentLink();
    bool validateToolbarItem(int tag) const;

    // Texts and parsing shared by the table and the toolbar.
    static QString clockText(double seconds);
    static std::optional<double> parseRelativeTime(const QString &text);
    static QString absoluteTimeText(const PlistDate &date);
    static std::optional<PlistDate> parseAbsoluteTime(const QString &text);
    static float leadingFloatValue(const QString &text);

    // Fields.
    JVChapterManager &chapterManager() { return *m_chapterManager; }
    const JVChapterManager &chapterManager() const { return *m_chapterManager; }
    JVTemplatesViewController &templateViewController() { return *m_templateViewController; }
    const JVTemplatesViewController &templateViewController() const
    {
        return *m_templateViewController;
    }
    UndoManager &undoManager() { return *m_undoManager; }
    JVChapterDocumentView *view() const { return m_view; }
    double startTime() const { return m_startTime; }
    void setStartTime(double startTime) { m_startTime = startTime; }
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }

    // The name shown in the window title: the file name, or "Untitled" before the first save.
    QString displayName() const;
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path) { m_filePath = path; }

    // Edits since the last save; follows the undo history and template changes.
    int changeCount() const { return m_changeCount; }
    bool isDocumentEdited() const { return m_changeCount != 0; }
    void updateChangeCount() { setChangeCount(m_changeCount + 1); }
    void resetChangeCount() { setChangeCount(0); }
    // Told of every change of the change count; autosave hangs here.
    void setChangeObserver(std::function<void()> observer)
    {
        m_changeObserver = std::move(observer);
    }

private:
    void setChangeCount(int count);
    void registerUndo(std::function<void()> inverse, const QString &actionName);
    JVChapterPtr selectedChapter() const;
    void beginSoundBeforeStart();

    std::unique_ptr<JVChapterManager> m_chapterManager;
    std::unique_ptr<JVTemplatesViewController> m_templateViewController;
    std::unique_ptr<UndoManager> m_undoManager;
    std::unique_ptr<QTimer> m_displayTimer;
    std::unique_ptr<QTimer> m_startSoundTimeout;
    // Shared with a pending start sound so a late completion after teardown does nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_startSoundPending = false;
    int m_startSoundTimeoutMs = defaultStartSoundTimeoutMs;
    JVChapterDocumentView *m_view = nullptr;
    double m_startTime = 0.0;
    double m_duration = 0.0;
    QString m_filePath;
    int m_changeCount = 0;
    std::function<void()> m_changeObserver;
    NotificationCenter::Observation m_fontSizeObservation;
    NotificationCenter::Observation m_absoluteTimeObservation;
};

#pragma once

#include "model/JVChapterManager.h"
#include "platform/NotificationCenter.h"
#include "templates/JVTemplatesViewControllerDelegate.h"

#include <QByteArray>
#include <QString>

#include <memory>

class JVTemplatesViewController;
class QTimer;

// One recording: its chapters, its clock and its templates, and the file they are saved in.
class JVChapterDocument : public JVTemplatesViewControllerDelegate
{
public:
    JVChapterDocument();
    ~JVChapterDocument() override;
    JVChapterDocument(const JVChapterDocument &) = delete;
    JVChapterDocument &operator=(const JVChapterDocument &) = delete;

    // The file's bytes: the keyed archive with "root" holding "Chapters", "Duration" and
    // "Templates". Never fails.
    QByteArray dataOfType(const QString &typeName);
    // Replaces chapters, duration and templates from a file's bytes. On a reading error the
    // document is left exactly as it was and errorMessage says why.
    bool readFromDataOfType(const QByteArray &data, const QString &typeName, QString *errorMessage);

    static bool autosavesInPlace() { return true; }
    static QString windowNibName() { return QStringLiteral("JVChapterDocument"); }

    // The clock reading now: duration, plus the time since the last start while running.
    double currentClockReading() const;
    bool isRecording() const { return m_displayTimer != nullptr; }

    JVChapterManager &chapterManager() { return *m_chapterManager; }
    const JVChapterManager &chapterManager() const { return *m_chapterManager; }
    JVTemplatesViewController &templateViewController() { return *m_templateViewController; }
    const JVTemplatesViewController &templateViewController() const
    {
        return *m_templateViewController;
    }

    double startTime() const { return m_startTime; }
    void setStartTime(double startTime) { m_startTime = startTime; }
    double duration() const { return m_duration; }
    void setDuration(double duration) { m_duration = duration; }

    // The name shown in the window title: the file name, or "Untitled" before the first save.
    QString displayName() const;

    // Counts edits since the last save; the platform document's change count.
    int changeCount() const { return m_changeCount; }
    void updateChangeCount() { ++m_changeCount; }
    void resetChangeCount() { m_changeCount = 0; }

    void templatesViewControllerDidUpdateChapters(JVTemplatesViewController *controller) override;
    QString filePath() const { return m_filePath; }
    void setFilePath(const QString &path) { m_filePath = path; }

private:
    std::unique_ptr<JVChapterManager> m_chapterManager;
    std::unique_ptr<JVTemplatesViewController> m_templateViewController;
    std::unique_ptr<QTimer> m_displayTimer;
    double m_startTime = 0.0;
    double m_duration = 0.0;
    QString m_filePath;
    int m_changeCount = 0;
    NotificationCenter::Observation m_fontSizeObservation;
    NotificationCenter::Observation m_absoluteTimeObservation;
};

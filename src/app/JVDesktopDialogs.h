// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "document/JVDocumentEnvironment.h"
#include "export/JVExportPanels.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>

class UserNotifications;

// The desktop behind documents and exports: Qt's dialogs, the keyboard state, the start
// sound and the notification centre. Tests override the dialog calls to answer them directly.
class QMessageBox;

class JVDesktopDialogs : public QObject, public JVDocumentEnvironment, public JVExportPanels
{
    Q_OBJECT
public:
    enum class CloseAnswer { Save, DontSave, Cancel };
    enum class RecordingCloseAnswer { KeepRecording, PauseAndClose };
    enum class ClockContinueAnswer { Continue, KeepPaused };

    explicit JVDesktopDialogs(QObject *parent = nullptr);
    ~JVDesktopDialogs() override;

    // Documents' environment.
    bool isOptionKeyHeld() const override;
    bool isApplicationActive() const override;
    void runAlert(const QString &messageText, const QString &informativeText) override;
    std::optional<QString> runMovePrompt() override;
    void deliverNewChapterNotification(const QString &title,
                                       const QString &subtitle,
                                       const QString &informativeText,
                                       const QString &chapterUuid) override;
    void playStartSound(const std::optional<QString> &deviceId,
                        std::function<void()> finished) override;

    // Export panels.
    void beginSavePanel(const SavePanelRequest &request,
                        std::function<void(const SavePanelResult &)> completion) override;
    void beginOpenPanel(const QString &title,
                        const QString &allowedFileType,
                        std::function<void(const OpenPanelResult &)> completion) override;
    void showAlert(const QString &messageText, const QString &informativeText) override;
    void beginProblemsConfirmation(const QString &messageText,
                                   const QStringList &problems,
                                   std::function<void(bool proceed)> completion) override;
    void openInTextEditor(const QString &path) override;

    // Documents' own files.
    virtual CloseAnswer askToSaveBeforeClosing(const QString &displayName);
    // Closing a recording window would stop its clock: keep recording is the safe answer.
    virtual RecordingCloseAnswer askToPauseBeforeClosing(const QString &displayName);
    // The program ended while the document's clock ran: go on at the show's time now, or keep
    // the reading of the last save. The readings are clock texts.
    virtual ClockContinueAnswer askToContinueClock(const QString &displayName,
                                                   const QString &savedReading,
                                                   const QString &readingNow);
    // A path for a document (".jelvane" added when missing), or empty for cancel. The
    // suggestion is a whole path: the folder to start in and the name.
    virtual QString chooseDocumentSavePath(const QString &suggestedPath);
    virtual QStringList chooseDocumentsToOpen(const QString &folder);

    // Files of other tools.
    struct ChapterImportChoice
    {
        QString path;
        bool asTemplates = false;
    };
    // A file to import chapters from, and whether they go to the templates; nothing for cancel.
    virtual std::optional<ChapterImportChoice> chooseChapterFileToImport();
    // An MP3 or MP4 file to write the chapters into, or empty for cancel.
    virtual QString chooseAudioFileForChapters();

    // A box's texts shown as written, never read as markup: they quote file names and what
    // files hold. Called once every text is set.
    static void showAsPlainText(QMessageBox &box);

    // The Alt key as the last key events left it.
    void setOptionKeyHeld(bool held);
    bool isRemoteCommand() const override { return m_remoteCommandDepth > 0; }
    // While one lives, commands come from a remote control, without a key event of their own.
    class RemoteCommandScope
    {
    public:
        explicit RemoteCommandScope(JVDesktopDialogs &dialogs);
        ~RemoteCommandScope();
        RemoteCommandScope(const RemoteCommandScope &) = delete;
        RemoteCommandScope &operator=(const RemoteCommandScope &) = delete;

    private:
        JVDesktopDialogs &m_dialogs;
    };

    UserNotifications *notifications() const { return m_notifications.get(); }
    // Where dialogs are centred; the active window when unset.
    void setDialogParent(QWidget *parent) { m_parent = parent; }

private:
    QWidget *dialogParent() const;

    std::unique_ptr<UserNotifications> m_notifications;
    QPointer<QWidget> m_parent;
    bool m_optionKeyHeld = false;
    int m_remoteCommandDepth = 0;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/JVDocumentController.h"
#include "desktop/ProcessActivity.h"
#include "preferences/JVPreferencesWindow.h"
#include "remote/JVOSCController.h"
#include "remote/JVRemoteController.h"
#include "settings/JVSettingsManager.h"

#include <QApplication>
#include <QList>
#include <QPointer>

#include <memory>

class JVChapterDocument;
class JVChapterDocumentWindow;
class JVDesktopDialogs;
class JVHotkeyController;
class JVRecorderFollower;
class JVTerminationSignals;
class QAction;
class QMenu;

// The application object: starts the long-lived parts, builds every window's menus, keeps the
// chapter menu's key equivalents and the absolute-time item in step with the settings, routes
// remote actions to the current document, takes notification replies and refuses to quit
// while a recording runs.
class JVApplication : public QApplication, public JVRemoteControllerDelegate
{
    Q_OBJECT
public:
    // The overrides give the OSC port and outputs, and the recorder to follow, for this run
    // (command-line flags).
    JVApplication(int &argc,
                  char **argv,
                  JVOSCController::Overrides oscOverrides = {},
                  std::optional<JVSettingsManager::RecorderSettings> follow = {});
    ~JVApplication() override;

    static JVApplication *sharedApplication();

    // Opens the documents named on the command line, the autosaved ones, or a new one. The
    // autosaved ones only when this process owns them (one process at a time).
    // With compact, every window opened now starts in compact mode.
    void applicationDidFinishLaunching(const QStringList &paths,
                                       bool restoreAutosaves = true,
                                       bool compact = false);
    bool applicationShouldTerminate() const;
    // Quits, unless a document records: then its window says why not and offers to pause.
    void
    terminate(JVDocumentController::QuitKind kind = JVDocumentController::QuitKind::AskedByUser);
    // Pauses every recording and quits.
    void pauseAllAndTerminate(
        JVDocumentController::QuitKind kind = JVDocumentController::QuitKind::AskedByUser);
    // A quit has gone through; true also when it came before the event loop ran (during an
    // alert at launch), where quit() alone would leave the loop to start and run on.
    bool hasQuit() const { return m_hasQuit; }

    void informControllersOfDocumentChange();
    void informControllersOfSettledStatus();
    void remoteControllerReceivedAction(JVRemoteController *controller,
                                        const QString &action) override;
    void applyGlobalHotkeysSetting();
    void userNotificationReplied(const QVariantMap &userInfo, const QString &text);
    void exportItemClicked(int tag);
    // File > Import Chapters… and File > Export > Chapters into Audio File…, after the dialog.
    // A file that cannot be read or written is reported in an alert and nothing changes.
    bool importChaptersFromFile(JVChapterDocument &document, const QString &path, bool asTemplates);
    bool writeChaptersIntoAudioFile(JVChapterDocument &document, const QString &path);
    void openPreferences();
    void openAboutView();
    void setupHotkeys();
    void updateAbsoluteTime();

    JVDocumentController &documentController() const { return *m_documentController; }
    JVDesktopDialogs &dialogs() const { return *m_dialogs; }
    JVPreferencesWindow *preferencesWindow() const { return m_prefsController; }
    JVOSCController *oscController() const { return m_oscController.get(); }
    JVHotkeyController *hotkeyController() const { return m_hotkeyController.get(); }
    JVRecorderFollower *recorderFollower() const { return m_recorderFollower.get(); }
    // Re-reads the recorder settings and the OBS password; a new link only when they changed.
    void applyRecorderSettings();
    // The next recording or file goes on in a new document that takes over the templates left.
    std::shared_ptr<JVChapterDocument>
    documentForNextRecording(const std::shared_ptr<JVChapterDocument> &previous, bool continuing);
    std::shared_ptr<JVChapterDocument> currentOrLastDocument() const;

protected:
    bool notify(QObject *receiver, QEvent *event) override;

private:
    struct WindowMenus
    {
        QPointer<JVChapterDocumentWindow> window;
        QPointer<QMenu> chapterMenu;
        QPointer<QAction> absoluteTimeItem;
        QPointer<QAction> blankChapterItem;
        QPointer<QAction> drawerItem;
        QPointer<QAction> compactItem;
    };
    void buildMenus(JVChapterDocumentWindow *window);
    void showShortcutsInToolTips(const WindowMenus &menus);
    void fillRecentMenu(QMenu *menu);
    void importChaptersItemClicked(JVChapterDocument &document);
    void audioFileItemClicked(JVChapterDocument &document);
    void setOptionKeyHeld(bool held);
    void updateRecorderStatus();
    void updateReceivingProblem();

    std::unique_ptr<JVDesktopDialogs> m_dialogs;
    std::unique_ptr<JVDocumentController> m_documentController;
    QPointer<JVPreferencesWindow> m_prefsController;
    QList<WindowMenus> m_menus;
    ProcessActivity m_activity;
    std::unique_ptr<JVHotkeyController> m_hotkeyController;
    std::unique_ptr<JVOSCController> m_oscController;
    std::unique_ptr<JVRecorderFollower> m_recorderFollower;
    std::unique_ptr<JVTerminationSignals> m_terminationSignals;
    bool m_hasQuit = false;
    std::optional<JVSettingsManager::RecorderSettings> m_followOverride;
    std::optional<JVSettingsManager::RecorderSettings> m_seenRecorderSetting;
    std::optional<std::pair<JVSettingsManager::RecorderSettings, QString>> m_activeLink;
    bool m_optionKeyHeld = false;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// The application's preferences: key names, registered defaults, typed access, and one change
// signal per setting on instance(). Never caches: every read goes to the store. Every setter
// announces its setting, also when the value stays the same, so a listener can rely on it.
class JVSettingsManager : public QObject
{
    Q_OBJECT

public:
    // The one object that announces changes; it lives as long as the process.
    static JVSettingsManager *instance();

    static inline const QString NewChapterOnStartSetting =
        QStringLiteral("JVNewChapterOnStartSetting");
    static inline const QString NewChapterAfterPauseSetting =
        QStringLiteral("JVNewChapterAfterPauseSetting");
    static inline const QString PlaySoundBeforeRecordingSetting =
        QStringLiteral("JVPlaySoundBeforeRecordingSetting");
    static inline const QString FontSizeSetting = QStringLiteral("JVFontSizeSetting");
    static inline const QString GlobalHotkeysSetting = QStringLiteral("JVGlobalHotkeysSetting");
    static inline const QString AudioOutputDeviceSetting =
        QStringLiteral("JVAudioOutputDeviceSetting");
    static inline const QString ShowAbsoluteTimeSetting =
        QStringLiteral("JVShowAbsoluteTimeSetting");
    static inline const QString ShowQuickEditSetting = QStringLiteral("JVShowQuickEditSetting");
    // The folder the last export was saved into, where the next export panel opens.
    static inline const QString LastExportFolderSetting =
        QStringLiteral("JVLastExportFolderSetting");

    // Where OSC arrives and goes: the receiving UDP port (0 lets the system choose), the
    // output destinations as "host:port" texts, and whether other computers may send.
    static inline const QString OSCPortSetting = QStringLiteral("JVOSCPortSetting");
    static inline const QString OSCOutputsSetting = QStringLiteral("JVOSCOutputsSetting");
    static inline const QString OSCAcceptFromNetworkSetting =
        QStringLiteral("JVOSCAcceptFromNetworkSetting");
    static constexpr int defaultOSCPort = 9051;

    // The recorder whose transport drives the clock: "none", "obs", "reaper" or "ardour"; where
    // it is; and whether chapters go to it too. The OBS password is never kept here.
    static inline const QString RecorderKindSetting = QStringLiteral("JVRecorderKindSetting");
    static inline const QString RecorderOBSHostSetting = QStringLiteral("JVRecorderOBSHostSetting");
    static inline const QString RecorderOBSPortSetting = QStringLiteral("JVRecorderOBSPortSetting");
    static inline const QString RecorderReaperListenPortSetting =
        QStringLiteral("JVRecorderReaperListenPortSetting");
    static inline const QString RecorderReaperPortSetting =
        QStringLiteral("JVRecorderReaperPortSetting");
    static inline const QString RecorderArdourHostSetting =
        QStringLiteral("JVRecorderArdourHostSetting");
    static inline const QString RecorderArdourPortSetting =
        QStringLiteral("JVRecorderArdourPortSetting");
    static inline const QString RecorderMirrorChaptersSetting =
        QStringLiteral("JVRecorderMirrorChaptersSetting");

    static inline const QString ToggleRecordingKeyCombo =
        QStringLiteral("JVToggleRecordingKeyCombo");
    static inline const QString NewChapterKeyCombo = QStringLiteral("JVNewChapterKeyCombo");
    static inline const QString RemoveSelectedChapterKeyCombo =
        QStringLiteral("JVRemoveSelectedChapterKeyCombo");
    static inline const QString RemoveLastChapterKeyCombo =
        QStringLiteral("JVRemoveLastChapterKeyCombo");
    static inline const QString SelectLastChapterKeyCombo =
        QStringLiteral("JVSelectLastChapterKeyCombo");
    static inline const QString SelectNextChapterKeyCombo =
        QStringLiteral("JVSelectNextChapterKeyCombo");

    // How each document's window was laid out when its file was last closed (geometry, drawer,
    // column widths), keyed by the file's absolute path. Only the latest files are kept.
    static inline const QString DocumentWindowLayoutsSetting =
        QStringLiteral("JVDocumentWindowLayoutsSetting");
    static constexpr int keptDocumentWindowLayouts = 50;

    // Used where no desktop font is at hand (the command line, headless tests).
    static constexpr double fallbackSystemFontSize = 13.0;

    static void registerDefaults(double systemFontSize = fallbackSystemFontSize);

    static bool createNewChapterOnStart();
    static void setCreateNewChapterOnStart(bool value);
    static bool createNewChapterAfterPause();
    static void setCreateNewChapterAfterPause(bool value);
    static bool playSoundBeforeRecording();
    static void setPlaySoundBeforeRecording(bool value);
    static bool showAbsoluteTime();
    static void setShowAbsoluteTime(bool value);
    static bool globalHotkeys();
    static void setGlobalHotkeys(bool value);
    static bool showQuickEdit();
    static void setShowQuickEdit(bool value);

    // The sizes the preferences offer; a stored size is read within them.
    static constexpr double smallestFontSize = 4.0;
    static constexpr double largestFontSize = 144.0;
    static double fontSize();
    static void setFontSize(double size);

    static std::optional<QString> audioOutputDevice();
    static void setAudioOutputDevice(const QString &deviceId);

    static int oscPort();
    static void setOSCPort(int port);
    static QStringList oscOutputs();
    static void setOSCOutputs(const QStringList &outputs);
    static bool oscAcceptFromNetwork();
    static void setOSCAcceptFromNetwork(bool accept);

    struct RecorderSettings
    {
        QString kind = QStringLiteral("none");
        QString obsHost = QStringLiteral("localhost");
        int obsPort = 4455;
        int reaperListenPort = 9000;
        int reaperPort = 8000;
        QString ardourHost = QStringLiteral("localhost");
        int ardourPort = 3819;
        bool operator==(const RecorderSettings &) const = default;
    };
    static RecorderSettings recorder();
    static void setRecorder(const RecorderSettings &settings);
    static bool recorderMirrorChapters();
    static void setRecorderMirrorChapters(bool value);
    static QVariantMap documentWindowLayout(const QString &filePath);
    static void setDocumentWindowLayout(const QString &filePath, const QVariantMap &layout);

    static std::optional<QVariantMap> keyComboForKey(const QString &key);
    static void setKeyComboForKey(const QVariantMap &keyCombo, const QString &key);
    static void removeKeyComboForKey(const QString &key);

    // Empty until the first export.
    static QString lastExportFolder();
    static void setLastExportFolder(const QString &folder);

signals:
    void createNewChapterOnStartChanged(bool value);
    void createNewChapterAfterPauseChanged(bool value);
    void playSoundBeforeRecordingChanged(bool value);
    void showAbsoluteTimeChanged(bool value);
    void globalHotkeysChanged(bool value);
    void showQuickEditChanged(bool value);
    void fontSizeChanged(double size);
    void audioOutputDeviceChanged(const QString &deviceId);
    void oscPortChanged(int port);
    void oscOutputsChanged(const QStringList &outputs);
    void oscAcceptFromNetworkChanged(bool accept);
    void recorderChanged();
    void recorderMirrorChaptersChanged(bool value);
    void documentWindowLayoutChanged(const QString &filePath);
    // A stored key combo was set or removed; key is its settings key.
    void keyComboChanged(const QString &key);
    void lastExportFolderChanged(const QString &folder);

private:
    JVSettingsManager() = default;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/JVSettingsManager.h"

#include "core/UserDefaults.h"

#include <algorithm>
#include <cmath>

namespace {

// Reads and writes the application's preferences straight through the shared UserDefaults store,
// with no copy held here. The accessors are static, so a caller needs no object; instance() serves
// only to emit the change signals. A setter stores first and emits afterwards, so a slot that
// calls the matching getter already finds the new value. Run registerDefaults() before the first
// read, since fontSize() falls back on the size registered there. Values that may be damaged or
// absent are handled on reading rather than on writing: font size and recorder ports are checked,
// and window layouts are pruned at each save.
UserDefaults &store()
{
    return UserDefaults::standardUserDefaults();
}

} // namespace

// The function-local static is built once, on the first call, even if several threads arrive
// together. It is never deleted, so the pointer and its connections stay valid through static
// destruction at exit.
JVSettingsManager *JVSettingsManager::instance()
{
    static JVSettingsManager *const manager = new JVSettingsManager;
    return manager;
}

// Settings whose absence means something are left out: audioOutputDevice() and keyComboForKey()
// report it as nullopt. The recorder's kind, hosts and ports are left out too, because their
// defaults are the initialisers of RecorderSettings.
void JVSettingsManager::registerDefaults(double systemFontSize)
{
    store().registerDefaults({
        {NewChapterOnStartSetting, true},
        {NewChapterAfterPauseSetting, false},
        {PlaySoundBeforeRecordingSetting, false},
        {GlobalHotkeysSetting, false},
        {ShowAbsoluteTimeSetting, false},
        {FontSizeSetting, static_cast<float>(systemFontSize)},
        {OSCPortSetting, defaultOSCPort},
        {OSCAcceptFromNetworkSetting, true},
        {RecorderMirrorChaptersSetting, true},
    });
}

bool JVSettingsManager::createNewChapterOnStart()
{
    return store().boolForKey(NewChapterOnStartSetting);
}

void JVSettingsManager::setCreateNewChapterOnStart(bool value)
{
    store().setBoolForKey(value, NewChapterOnStartSetting);
    emit instance()->createNewChapterOnStartChanged(value);
}

bool JVSettingsManager::createNewChapterAfterPause()
{
    return store().boolForKey(NewChapterAfterPauseSetting);
}

void JVSettingsManager::setCreateNewChapterAfterPause(bool value)
{
    store().setBoolForKey(value, NewChapterAfterPauseSetting);
    emit instance()->createNewChapterAfterPauseChanged(value);
}

bool JVSettingsManager::playSoundBeforeRecording()
{
    return store().boolForKey(PlaySoundBeforeRecordingSetting);
}

void JVSettingsManager::setPlaySoundBeforeRecording(bool value)
{
    store().setBoolForKey(value, PlaySoundBeforeRecordingSetting);
    emit instance()->playSoundBeforeRecordingChanged(value);
}

bool JVSettingsManager::showAbsoluteTime()
{
    return store().boolForKey(ShowAbsoluteTimeSetting);
}

void JVSettingsManager::setShowAbsoluteTime(bool value)
{
    store().setBoolForKey(value, ShowAbsoluteTimeSetting);
    emit instance()->showAbsoluteTimeChanged(value);
}

bool JVSettingsManager::globalHotkeys()
{
    return store().boolForKey(GlobalHotkeysSetting);
}

void JVSettingsManager::setGlobalHotkeys(bool value)
{
    store().setBoolForKey(value, GlobalHotkeysSetting);
    emit instance()->globalHotkeysChanged(value);
}

bool JVSettingsManager::showQuickEdit()
{
    return store().boolForKey(ShowQuickEditSetting);
}

void JVSettingsManager::setShowQuickEdit(bool value)
{
    store().setBoolForKey(value, ShowQuickEditSetting);
    emit instance()->showQuickEditChanged(value);
}

double JVSettingsManager::fontSize()
{
    // A settings file edited by hand may hold anything: an unusable size would empty the table.
    const double size = static_cast<double>(store().floatForKey(FontSizeSetting));
    // This test must come before the clamp: std::clamp hands NaN back unchanged, and zero or a
    // negative size would turn into the smallest size instead of the default.
    if (!std::isfinite(size) || size <= 0.0)
        return store().registeredDefault(FontSizeSetting).toDouble();
    // A positive size outside the offered range is pulled to its nearest end: 2 becomes 4 and 200
    // becomes 144.
    return std::clamp(size, smallestFontSize, largestFontSize);
}

// The size is stored and announced as given; the limits apply only when fontSize() reads it back.
void JVSettingsManager::setFontSize(double size)
{
    store().setFloatForKey(static_cast<float>(size), FontSizeSetting);
    emit instance()->fontSizeChanged(size);
}

// Tells "nothing stored" (nullopt) apart from a stored empty id, which comes back as an empty
// string.
std::optional<QString> JVSettingsManager::audioOutputDevice()
{
    const QVariant value = store().objectForKey(AudioOutputDeviceSetting);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

void JVSettingsManager::setAudioOutputDevice(const QString &deviceId)
{
    store().setObjectForKey(deviceId, AudioOutputDeviceSetting);
    emit instance()->audioOutputDeviceChanged(deviceId);
}

// No range check is made here, unlike the recorder ports, because 0 is a valid choice. Text that
// is no number also reads as 0, through QVariant's conversion.
int JVSettingsManager::oscPort()
{
    return store().objectForKey(OSCPortSetting).toInt();
}

void JVSettingsManager::setOSCPort(int port)
{
    store().setObjectForKey(port, OSCPortSetting);
    emit instance()->oscPortChanged(port);
}

// With nothing stored the list is empty, and a stored single string becomes a list of one. The
// entries are not checked here, so the user of the list has to parse them.
QStringList JVSettingsManager::oscOutputs()
{
    return store().objectForKey(OSCOutputsSetting).toStringList();
}

void JVSettingsManager::setOSCOutputs(const QStringList &outputs)
{
    store().setObjectForKey(outputs, OSCOutputsSetting);
    emit instance()->oscOutputsChanged(outputs);
}

bool JVSettingsManager::oscAcceptFromNetwork()
{
    return store().boolForKey(OSCAcceptFromNetworkSetting);
}

void JVSettingsManager::setOSCAcceptFromNetwork(bool accept)
{
    store().setBoolForKey(accept, OSCAcceptFromNetworkSetting);
    emit instance()->oscAcceptFromNetworkChanged(accept);
}

// Starts from the initialisers of RecorderSettings and replaces a field only where the store holds
// something usable, so one bad entry does not disturb the others.
JVSettingsManager::RecorderSettings JVSettingsManager::recorder()
{
    RecorderSettings settings;
    // Only a missing value takes the fallback; a stored empty text is returned as it is.
    const auto text = [](const QString &key, const QString &fallback) {
        const QVariant value = store().objectForKey(key);
        return value.isValid() ? value.toString() : fallback;
    };
    const auto number = [](const QString &key, int fallback) {
        const QVariant value = store().objectForKey(key);
        bool ok = false;
        const int port = value.toInt(&ok);
        // Ports run from 1 to 65535. For obsPort, a stored "abc" fails the conversion and 70000
        // fails the range, so both give 4455.
        return ok && port > 0 && port < 65536 ? port : fallback;
    };
    settings.kind = text(RecorderKindSetting, settings.kind);
    settings.obsHost = text(RecorderOBSHostSetting, settings.obsHost);
    settings.obsPort = number(RecorderOBSPortSetting, settings.obsPort);
    settings.reaperListenPort = number(RecorderReaperListenPortSetting, settings.reaperListenPort);
    settings.reaperPort = number(RecorderReaperPortSetting, settings.reaperPort);
    settings.ardourHost = text(RecorderArdourHostSetting, settings.ardourHost);
    settings.ardourPort = number(RecorderArdourPortSetting, settings.ardourPort);
    return settings;
}

// The single signal comes after all seven values are stored, so a listener calling recorder()
// never sees a mix of old and new.
void JVSettingsManager::setRecorder(const RecorderSettings &settings)
{
    store().setObjectForKey(settings.kind, RecorderKindSetting);
    store().setObjectForKey(settings.obsHost, RecorderOBSHostSetting);
    store().setObjectForKey(settings.obsPort, RecorderOBSPortSetting);
    store().setObjectForKey(settings.reaperListenPort, RecorderReaperListenPortSetting);
    store().setObjectForKey(settings.reaperPort, RecorderReaperPortSetting);
    store().setObjectForKey(settings.ardourHost, RecorderArdourHostSetting);
    store().setObjectForKey(settings.ardourPort, RecorderArdourPortSetting);
    emit instance()->recorderChanged();
}

bool JVSettingsManager::recorderMirrorChapters()
{
    return store().boolForKey(RecorderMirrorChaptersSetting);
}

void JVSettingsManager::setRecorderMirrorChapters(bool value)
{
    store().setBoolForKey(value, RecorderMirrorChaptersSetting);
    emit instance()->recorderMirrorChaptersChanged(value);
}

namespace {
// This key sits among the caller's own layout entries, so a layout must not use "saved" for
// anything else: the stamp overwrites it.
const QString kLayoutSaved = QStringLiteral("saved");
} // namespace

// An unknown path gives an empty map, as each conversion of a missing value does. A known one also
// carries the "saved" stamp.
QVariantMap JVSettingsManager::documentWindowLayout(const QString &filePath)
{
    return store().objectForKey(DocumentWindowLayoutsSetting).toMap().value(filePath).toMap();
}

void JVSettingsManager::setDocumentWindowLayout(const QString &filePath, const QVariantMap &layout)
{
    QVariantMap layouts = store().objectForKey(DocumentWindowLayoutsSetting).toMap();
    QVariantMap stamped = layout;
    // A running count, not a clock: the order of saves is what decides which layouts go.
    qint64 latest = 0;
    // Entries without a stamp count as 0, so they are the first to go when room is needed.
    for (const QVariant &entry : std::as_const(layouts))
        latest = std::max(latest, entry.toMap().value(kLayoutSaved).toLongLong());
    // The new stamp is higher than every other, so the layout just saved cannot be the one dropped
    // below. With stamps 1 to 50 stored, a new file gets 51 and the one stamped 1 goes; saving a
    // known file again replaces its entry and drops none.
    stamped.insert(kLayoutSaved, latest + 1);
    layouts.insert(filePath, stamped);
    // A loop rather than a single removal, so a stored map well over the limit, for instance after
    // the limit is lowered, shrinks to it in one save.
    while (layouts.size() > keptDocumentWindowLayouts) {
        auto oldest = layouts.begin();
        for (auto it = layouts.begin(); it != layouts.end(); ++it) {
            if (it->toMap().value(kLayoutSaved).toLongLong() <
                oldest->toMap().value(kLayoutSaved).toLongLong())
                oldest = it;
        }
        // Erasing waits until the scan is done, because it invalidates the iterators. Among equal
        // stamps the strict comparison keeps the first, which is the lowest path in the map's key
        // order.
        layouts.erase(oldest);
    }
    store().setObjectForKey(layouts, DocumentWindowLayoutsSetting);
    emit instance()->documentWindowLayoutChanged(filePath);
}

// Returns nullopt when nothing is stored under the key, and an empty map when an empty combo is
// stored, so callers can treat the two differently.
std::optional<QVariantMap> JVSettingsManager::keyComboForKey(const QString &key)
{
    const QVariant value = store().objectForKey(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toMap();
}

void JVSettingsManager::setKeyComboForKey(const QVariantMap &keyCombo, const QString &key)
{
    store().setObjectForKey(keyCombo, key);
    emit instance()->keyComboChanged(key);
}

// Sends the same signal as setting a combo; a listener has to call keyComboForKey() to learn which
// of the two happened.
void JVSettingsManager::removeKeyComboForKey(const QString &key)
{
    store().removeObjectForKey(key);
    emit instance()->keyComboChanged(key);
}

QString JVSettingsManager::lastExportFolder()
{
    return store().objectForKey(LastExportFolderSetting).toString();
}

void JVSettingsManager::setLastExportFolder(const QString &folder)
{
    store().setObjectForKey(folder, LastExportFolderSetting);
    emit instance()->lastExportFolderChanged(folder);
}

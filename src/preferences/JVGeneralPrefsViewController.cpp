// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVGeneralPrefsViewController.h"

#include "desktop/AudioDevices.h"
#include "icons/JVIcons.h"
#include "settings/JVSettingsManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QStyle>

// Builds the form of general settings and fills it from the settings manager. The constructors
// only create and wire the controls; the values arrive in paneWillShow, which can run many times
// and rebuilds the device list on each run. After that, a user's action writes straight to
// JVSettingsManager, and the four switches then read the stored value back into their box. Signals
// are chosen or blocked so that filling the controls never counts as a change by the user. An
// output row is tied to its device by its position in the list the device function returns.
JVGeneralPrefsViewController::JVGeneralPrefsViewController(QWidget *parent)
    : JVGeneralPrefsViewController(&AudioDevices::outputDevices, parent)
{}

// The device function is a parameter, so a caller can supply its own list; the other constructor
// passes AudioDevices::outputDevices. No setting is read here, so the controls hold Qt's defaults
// until paneWillShow runs.
JVGeneralPrefsViewController::JVGeneralPrefsViewController(OutputDeviceList outputDevices,
                                                           QWidget *parent)
    : JVPreferencePane(parent)
    , m_outputDevices(std::move(outputDevices))
{
    // One form, each setting beside what it is about: the pane stays as small as its content.
    auto *form = new QFormLayout(this);
    form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
    form->setRowWrapPolicy(QFormLayout::DontWrapRows);
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The box gets the pane as its parent, so the pane deletes it. Capturing by reference is fine
    // because the lambda is used only inside this constructor.
    const auto checkBox = [&](const QString &text, void (JVGeneralPrefsViewController::*action)()) {
        auto *box = new QCheckBox(text, this);
        // clicked, not toggled: only the user's click acts, never a refresh.
        connect(box, &QCheckBox::clicked, this, action);
        return box;
    };
    m_automaticChapterButton = checkBox(tr("Add a chapter when the recording starts"),
                                        &JVGeneralPrefsViewController::toggleAutomaticChapter);
    m_automaticPauseButton = checkBox(tr("Add a chapter when the recording resumes after a pause"),
                                      &JVGeneralPrefsViewController::toggleChapterPause);
    m_playSoundButton = checkBox(tr("Play a sound before the recording starts"),
                                 &JVGeneralPrefsViewController::togglePlaySound);
    m_quickEditButton =
        checkBox(tr("Quick edit: title new chapters from a notification while in the "
                    "background"),
                 &JVGeneralPrefsViewController::toggleQuickEdit);

    m_outputSelector = new QComboBox(this);
    m_outputSelector->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires only when the user picks a row, so clearing and refilling the list in
    // paneWillShow stores nothing.
    connect(m_outputSelector,
            &QComboBox::activated,
            this,
            &JVGeneralPrefsViewController::outputDidChange);

    m_fontsizeField = new QDoubleSpinBox(this);
    m_fontsizeField->setRange(JVSettingsManager::smallestFontSize,
                              JVSettingsManager::largestFontSize);
    m_fontsizeField->setDecimals(1);
    m_fontsizeField->setSuffix(tr(" pt"));
    // Only a finished entry counts: typing 18 must not apply 1 point on the way.
    m_fontsizeField->setKeyboardTracking(false);
    // Connected after setRange on purpose: a new spin box stands at 0, and a range that excludes 0
    // moves the value and emits valueChanged, which would overwrite the stored size.
    connect(m_fontsizeField,
            &QDoubleSpinBox::valueChanged,
            this,
            &JVGeneralPrefsViewController::fontsizeChanged);

    form->addRow(tr("Chapters:"), m_automaticChapterButton);
    form->addRow(QString(), m_automaticPauseButton);
    form->addRow(tr("Start sound:"), m_playSoundButton);
    form->addRow(tr("Play the start sound on:"), m_outputSelector);
    form->addRow(tr("Notifications:"), m_quickEditButton);
    form->addRow(tr("Chapter list font size:"), m_fontsizeField);
}

QString JVGeneralPrefsViewController::identifier() const
{
    return QStringLiteral("GeneralPreferences");
}

QIcon JVGeneralPrefsViewController::toolbarItemImage() const
{
    return JVIcons::symbolic(QStringLiteral("general"));
}

QString JVGeneralPrefsViewController::toolbarItemLabel() const
{
    return tr("General");
}

QCheckBox *JVGeneralPrefsViewController::automaticChapterButton() const
{
    return m_automaticChapterButton;
}

QCheckBox *JVGeneralPrefsViewController::automaticPauseButton() const
{
    return m_automaticPauseButton;
}

QCheckBox *JVGeneralPrefsViewController::playSoundButton() const
{
    return m_playSoundButton;
}

QCheckBox *JVGeneralPrefsViewController::quickEditButton() const
{
    return m_quickEditButton;
}

QDoubleSpinBox *JVGeneralPrefsViewController::fontsizeField() const
{
    return m_fontsizeField;
}

QComboBox *JVGeneralPrefsViewController::outputSelector() const
{
    return m_outputSelector;
}

void JVGeneralPrefsViewController::paneWillShow()
{
    // setChecked emits toggled but not clicked, so the four boxes need no signal blocker here.
    m_automaticChapterButton->setChecked(JVSettingsManager::createNewChapterOnStart());
    m_automaticPauseButton->setChecked(JVSettingsManager::createNewChapterAfterPause());
    m_playSoundButton->setChecked(JVSettingsManager::playSoundBeforeRecording());
    m_quickEditButton->setChecked(JVSettingsManager::showQuickEdit());
    {
        // setValue emits valueChanged, which leads to fontsizeChanged and a write. The box also
        // rounds to one decimal, so without the blocker a stored 12.34 would become 12.3 merely by
        // showing the pane.
        const QSignalBlocker blocker(m_fontsizeField);
        m_fontsizeField->setValue(JVSettingsManager::fontSize());
    }

    const QSignalBlocker blocker(m_outputSelector);
    m_outputSelector->clear();
    const QList<QVariantMap> devices = m_outputDevices();
    // Without a sound server there is nothing to choose: the list says so and cannot be used.
    m_outputSelector->setEnabled(!devices.isEmpty());
    if (devices.isEmpty())
        m_outputSelector->addItem(tr("No audio output found"));
    // No stored device leaves row 0 selected. With ids a, b, c and b stored, the loop ends with
    // row 1. It does not stop at a match, so if two entries share the id the later one is shown.
    const std::optional<QString> stored = JVSettingsManager::audioOutputDevice();
    int selected = 0;
    for (int index = 0; index < devices.size(); ++index) {
        const QVariantMap &device = devices.at(index);
        m_outputSelector->addItem(device.value(QStringLiteral("name")).toString());
        if (stored && device.value(QStringLiteral("id")).toString() == *stored)
            selected = index;
    }
    // A stored device that is gone stays stored; the first device shows until another is picked.
    if (!devices.isEmpty())
        m_outputSelector->setCurrentIndex(selected);
}

// Each switch flips what is stored, whatever the box shows, then shows the result.
void JVGeneralPrefsViewController::toggleAutomaticChapter()
{
    // Say the box shows off while the stored value is on: the click ticks the box, the stored
    // value flips to off, and setChecked clears the tick again. The box ends up agreeing with the
    // setting, and since setChecked emits no clicked, this does not call itself.
    JVSettingsManager::setCreateNewChapterOnStart(!JVSettingsManager::createNewChapterOnStart());
    m_automaticChapterButton->setChecked(JVSettingsManager::createNewChapterOnStart());
}

void JVGeneralPrefsViewController::toggleChapterPause()
{
    JVSettingsManager::setCreateNewChapterAfterPause(
        !JVSettingsManager::createNewChapterAfterPause());
    m_automaticPauseButton->setChecked(JVSettingsManager::createNewChapterAfterPause());
}

void JVGeneralPrefsViewController::togglePlaySound()
{
    JVSettingsManager::setPlaySoundBeforeRecording(!JVSettingsManager::playSoundBeforeRecording());
    m_playSoundButton->setChecked(JVSettingsManager::playSoundBeforeRecording());
}

void JVGeneralPrefsViewController::toggleQuickEdit()
{
    JVSettingsManager::setShowQuickEdit(!JVSettingsManager::showQuickEdit());
    m_quickEditButton->setChecked(JVSettingsManager::showQuickEdit());
}

// Runs for a finished entry or an arrow step. The value is already within the font size range,
// because the spin box clamps it.
void JVGeneralPrefsViewController::fontsizeChanged()
{
    JVSettingsManager::setFontSize(m_fontsizeField->value());
}

void JVGeneralPrefsViewController::outputDidChange()
{
    // The list is taken anew: a device may have gone since the pane was shown.
    const QList<QVariantMap> devices = m_outputDevices();
    const int index = m_outputSelector->currentIndex();
    // The "No audio output found" row has index 0, but the device list is then empty, so 0 >= 0
    // returns and the placeholder is never stored. Likewise row 2 of a list that has shrunk to two
    // devices leaves the setting as it was.
    if (index < 0 || index >= devices.size())
        return;
    // The id is stored rather than the name shown, because paneWillShow looks for the id when it
    // selects the row.
    JVSettingsManager::setAudioOutputDevice(
        devices.at(index).value(QStringLiteral("id")).toString());
}

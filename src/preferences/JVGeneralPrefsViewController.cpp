// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVGeneralPrefsViewController.h"

#include "desktop/AudioDevices.h"
#include "settings/JVSettingsManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

JVGeneralPrefsViewController::JVGeneralPrefsViewController(QWidget *parent)
    : JVGeneralPrefsViewController(&AudioDevices::outputDevices, parent)
{}

JVGeneralPrefsViewController::JVGeneralPrefsViewController(OutputDeviceList outputDevices,
                                                           QWidget *parent)
    : JVPreferencePane(parent)
    , m_outputDevices(std::move(outputDevices))
{
    auto *layout = new QVBoxLayout(this);

    const auto addCheckBox = [&](const QString &text,
                                 void (JVGeneralPrefsViewController::*action)()) {
        auto *box = new QCheckBox(text, this);
        // clicked, not toggled: only the user's click acts, never a refresh.
        connect(box, &QCheckBox::clicked, this, action);
        layout->addWidget(box);
        return box;
    };
    m_automaticChapterButton = addCheckBox(tr("Add a chapter when the recording starts"),
                                           &JVGeneralPrefsViewController::toggleAutomaticChapter);
    m_automaticPauseButton =
        addCheckBox(tr("Add a chapter when the recording resumes after a pause"),
                    &JVGeneralPrefsViewController::toggleChapterPause);
    m_playSoundButton = addCheckBox(tr("Play a sound before the recording starts"),
                                    &JVGeneralPrefsViewController::togglePlaySound);
    m_quickEditButton =
        addCheckBox(tr("Quick edit: title new chapters from a notification while in the "
                       "background"),
                    &JVGeneralPrefsViewController::toggleQuickEdit);

    auto *form = new QFormLayout;
    m_fontsizeField = new QDoubleSpinBox(this);
    m_fontsizeField->setRange(4.0, 144.0);
    m_fontsizeField->setDecimals(1);
    m_fontsizeField->setSuffix(tr(" pt"));
    // Only a finished entry counts: typing 18 must not apply 1 point on the way.
    m_fontsizeField->setKeyboardTracking(false);
    connect(m_fontsizeField,
            &QDoubleSpinBox::valueChanged,
            this,
            &JVGeneralPrefsViewController::fontsizeChanged);
    form->addRow(tr("Chapter list font size:"), m_fontsizeField);

    m_outputSelector = new QComboBox(this);
    connect(m_outputSelector,
            &QComboBox::activated,
            this,
            &JVGeneralPrefsViewController::outputDidChange);
    form->addRow(tr("Play the start sound on:"), m_outputSelector);

    layout->addLayout(form);
    layout->addStretch(1);
}

QString JVGeneralPrefsViewController::identifier() const
{
    return QStringLiteral("GeneralPreferences");
}

QIcon JVGeneralPrefsViewController::toolbarItemImage() const
{
    return QIcon::fromTheme(QStringLiteral("preferences-system"),
                            QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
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
    m_automaticChapterButton->setChecked(JVSettingsManager::createNewChapterOnStart());
    m_automaticPauseButton->setChecked(JVSettingsManager::createNewChapterAfterPause());
    m_playSoundButton->setChecked(JVSettingsManager::playSoundBeforeRecording());
    m_quickEditButton->setChecked(JVSettingsManager::showQuickEdit());
    {
        const QSignalBlocker blocker(m_fontsizeField);
        m_fontsizeField->setValue(JVSettingsManager::fontSize());
    }

    const QSignalBlocker blocker(m_outputSelector);
    m_outputSelector->clear();
    const QList<QVariantMap> devices = m_outputDevices();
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

void JVGeneralPrefsViewController::fontsizeChanged()
{
    JVSettingsManager::setFontSize(m_fontsizeField->value());
}

void JVGeneralPrefsViewController::outputDidChange()
{
    // The list is taken anew: a device may have gone since the pane was shown.
    const QList<QVariantMap> devices = m_outputDevices();
    const int index = m_outputSelector->currentIndex();
    if (index < 0 || index >= devices.size())
        return;
    JVSettingsManager::setAudioOutputDevice(
        devices.at(index).value(QStringLiteral("id")).toString());
}

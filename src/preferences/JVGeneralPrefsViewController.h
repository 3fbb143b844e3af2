// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "preferences/JVPreferencePane.h"

#include <QList>
#include <QPointer>
#include <QVariantMap>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;

// The General pane: the recording switches, the table's font size and the output device of
// the start sound. Keeps no copy of the settings; each control writes through at once.
class JVGeneralPrefsViewController : public JVPreferencePane
{
    Q_OBJECT

public:
    // Entries {"id", "name"} of the output devices, asked anew whenever they are needed.
    using OutputDeviceList = std::function<QList<QVariantMap>()>;

    explicit JVGeneralPrefsViewController(QWidget *parent = nullptr);
    JVGeneralPrefsViewController(OutputDeviceList outputDevices, QWidget *parent = nullptr);

    QString identifier() const override;
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override;
    void paneWillShow() override;

    void toggleAutomaticChapter();
    void toggleChapterPause();
    void togglePlaySound();
    void toggleQuickEdit();
    void fontsizeChanged();
    void outputDidChange();

    QCheckBox *automaticChapterButton() const;
    QCheckBox *automaticPauseButton() const;
    QCheckBox *playSoundButton() const;
    QCheckBox *quickEditButton() const;
    QDoubleSpinBox *fontsizeField() const;
    QComboBox *outputSelector() const;

private:
    OutputDeviceList m_outputDevices;
    QPointer<QCheckBox> m_automaticChapterButton;
    QPointer<QCheckBox> m_automaticPauseButton;
    QPointer<QCheckBox> m_playSoundButton;
    QPointer<QCheckBox> m_quickEditButton;
    QPointer<QDoubleSpinBox> m_fontsizeField;
    QPointer<QComboBox> m_outputSelector;
};

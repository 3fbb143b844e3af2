// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "preferences/JVPreferencePane.h"

#include <QList>
#include <QPointer>
#include <QString>

class JVShortcutRecorder;
class QCheckBox;
class QLabel;
class QVBoxLayout;

// The Shortcuts pane: one recorder per remote action and the global-hotkeys switch. Keeps no
// copy of the settings; each recording and each click writes through at once. Beside each
// recorder it shows what the hotkey registry made of that shortcut.
class JVShortcutPrefsViewController : public JVPreferencePane
{
    Q_OBJECT

public:
    explicit JVShortcutPrefsViewController(QWidget *parent = nullptr);

    QString identifier() const override;
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override;
    void paneWillShow() override;

    void shortcutRecorderDidEndRecording(JVShortcutRecorder *recorder);
    void globalSettingDidChange();

    // Puts a further section (the OSC settings) under the shortcuts; the pane takes it over.
    void addRemoteSection(QWidget *section);

    JVShortcutRecorder *toggleControl() const;
    JVShortcutRecorder *createChapterControl() const;
    JVShortcutRecorder *removeControl() const;
    JVShortcutRecorder *removeLastControl() const;
    JVShortcutRecorder *selectLastControl() const;
    JVShortcutRecorder *selectNextControl() const;
    QCheckBox *globalButton() const;
    // The hotkey state beside the recorder of that row (0 to 5), in key-combo key order.
    QLabel *hotkeyStateLabel(int row) const;
    // Says that this session cannot have global hotkeys; hidden where it can.
    QLabel *unavailableLabel() const;

    // Re-reads the registry into the labels beside the recorders.
    void updateHotkeyStates();

    // Says why the last recorded shortcut was refused; hidden otherwise.
    QLabel *conflictLabel() const { return m_conflictLabel; }

private:
    // The command that already has this key, by its menu title; empty when none has it.
    QString holderOf(const QVariantMap &keyCombo, const QString &settingsKey) const;

    struct Row
    {
        QString key;
        QPointer<JVShortcutRecorder> recorder;
        QPointer<QLabel> state;
    };

    QList<Row> m_rows;
    QPointer<QCheckBox> m_globalButton;
    QPointer<QLabel> m_unavailableLabel;
    QLabel *m_conflictLabel = nullptr;
    QVBoxLayout *m_sections = nullptr;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "preferences/JVPreferencePane.h"

#include <QPointer>

class JVRecorderFollower;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class JVPageStack;

// The recorder whose transport drives the clock: None, OBS Studio, REAPER or Ardour, where it
// is, how the link stands and what the recorder offers, and a line on how to set it up. Every
// change goes to the settings (the password to the secret store) at once.
class JVRecorderPreferencesPane : public JVPreferencePane
{
    Q_OBJECT

public:
    // The follower may be null; the pane then shows the settings alone.
    explicit JVRecorderPreferencesPane(JVRecorderFollower *follower, QWidget *parent = nullptr);

    QString identifier() const override { return QStringLiteral("RecorderPreferences"); }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return tr("Recorder"); }
    void paneWillShow() override { refresh(); }

    void refresh();

    QComboBox *kindBox() const { return m_kind; }
    QLineEdit *obsHostEdit() const { return m_obsHost; }
    QSpinBox *obsPortBox() const { return m_obsPort; }
    QLineEdit *obsPasswordEdit() const { return m_obsPassword; }
    QSpinBox *reaperListenPortBox() const { return m_reaperListenPort; }
    QSpinBox *reaperPortBox() const { return m_reaperPort; }
    QLineEdit *ardourHostEdit() const { return m_ardourHost; }
    QSpinBox *ardourPortBox() const { return m_ardourPort; }
    QCheckBox *mirrorBox() const { return m_mirror; }
    QLabel *stateLabel() const { return m_state; }
    QLabel *setupLabel() const { return m_setup; }
    QLabel *passwordNote() const { return m_passwordNote; }

private:
    void store();

    QPointer<JVRecorderFollower> m_follower;
    QComboBox *m_kind = nullptr;
    JVPageStack *m_pages = nullptr;
    QLineEdit *m_obsHost = nullptr;
    QSpinBox *m_obsPort = nullptr;
    QLineEdit *m_obsPassword = nullptr;
    QLabel *m_passwordNote = nullptr;
    QSpinBox *m_reaperListenPort = nullptr;
    QSpinBox *m_reaperPort = nullptr;
    QLineEdit *m_ardourHost = nullptr;
    QSpinBox *m_ardourPort = nullptr;
    QCheckBox *m_mirror = nullptr;
    QLabel *m_state = nullptr;
    QLabel *m_setup = nullptr;
    bool m_refreshing = false;
};

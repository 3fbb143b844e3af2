// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QWidget>

class JVOSCController;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
struct OscOutputStatus;
class QPushButton;
class QSpinBox;

// The OSC part of the remote preferences: where a controller should send, the receiving port,
// the outputs with how each one stands, and whether other computers may send. Keeps no state:
// shows the settings and the running controller, and writes every change to the settings.
class JVOSCPreferencesWidget : public QWidget
{
    Q_OBJECT

public:
    // The controller may be null; the pane then shows the settings alone.
    explicit JVOSCPreferencesWidget(JVOSCController *controller, QWidget *parent = nullptr);
    ~JVOSCPreferencesWidget() override;

    // This computer's non-loopback IPv4 addresses, or "127.0.0.1" when it has none.
    static QStringList localAddresses();

    void refresh();

private:
    void addOutput();
    void removeSelectedOutput();
    QString statusText(const QString &entry) const;
    static QString describe(const OscOutputStatus &status);
    // Outputs set by hand carry their entry; discovered ones cannot be removed.
    static bool isRemovable(const QListWidgetItem *item);

    QPointer<JVOSCController> m_controller;
    QLabel *m_addressLabel = nullptr;
    QSpinBox *m_portSpinBox = nullptr;
    QLabel *m_portNote = nullptr;
    // How the receiving port stands on the network (announced or not).
    QLabel *m_announcementLabel = nullptr;
    QListWidget *m_outputsList = nullptr;
    QLineEdit *m_newOutputEdit = nullptr;
    QPushButton *m_addButton = nullptr;
    QPushButton *m_removeButton = nullptr;
    QLabel *m_outputsNote = nullptr;
    QCheckBox *m_acceptCheckBox = nullptr;
};

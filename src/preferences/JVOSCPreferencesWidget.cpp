// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVOSCPreferencesWidget.h"

#include "osc/OscManager.h"
#include "remote/JVOSCController.h"
#include "settings/JVSettingsManager.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkInterface>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Shows the OSC settings beside the state of the running controller and lets the user edit the
// settings. Edits go one way: a control writes to JVSettingsManager, whose change signals call
// refresh, and refresh redraws the whole widget. The controller's own signals lead to the same
// refresh, so a port or output that changes state while running shows up too. Rows in the output
// list come from three sources: the stored entries, outputs given on the command line and outputs
// discovered on the network. Only stored entries carry their text under Qt::UserRole, and the
// Remove button depends on that.
JVOSCPreferencesWidget::JVOSCPreferencesWidget(JVOSCController *controller, QWidget *parent)
    : QWidget(parent)
    , m_controller(controller)
{
    auto *form = new QFormLayout(this);

    m_addressLabel = new QLabel(this);
    m_addressLabel->setObjectName(QStringLiteral("addressLabel"));
    m_addressLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(tr("Send OSC to:"), m_addressLabel);

    m_portSpinBox = new QSpinBox(this);
    m_portSpinBox->setObjectName(QStringLiteral("portSpinBox"));
    // The special text replaces the number only at the minimum of the range, so 0 must stay the
    // minimum for "Any free port" to appear.
    m_portSpinBox->setRange(0, 65535);
    m_portSpinBox->setSpecialValueText(tr("Any free port"));
    // Typing 9051 must not open 9, 90 and 905 on the way.
    m_portSpinBox->setKeyboardTracking(false);
    form->addRow(tr("Receiving port:"), m_portSpinBox);
    m_portNote = new QLabel(this);
    m_portNote->setObjectName(QStringLiteral("portNote"));
    m_portNote->setWordWrap(true);
    form->addRow(QString(), m_portNote);
    m_announcementLabel = new QLabel(this);
    m_announcementLabel->setObjectName(QStringLiteral("announcementLabel"));
    m_announcementLabel->setWordWrap(true);
    form->addRow(QString(), m_announcementLabel);

    auto *outputs = new QVBoxLayout;
    m_outputsList = new QListWidget(this);
    m_outputsList->setObjectName(QStringLiteral("outputsList"));
    outputs->addWidget(m_outputsList);
    auto *editRow = new QHBoxLayout;
    m_newOutputEdit = new QLineEdit(this);
    m_newOutputEdit->setObjectName(QStringLiteral("newOutputEdit"));
    m_newOutputEdit->setPlaceholderText(tr("host:port"));
    m_addButton = new QPushButton(tr("Add"), this);
    m_addButton->setObjectName(QStringLiteral("addOutputButton"));
    m_removeButton = new QPushButton(tr("Remove"), this);
    m_removeButton->setObjectName(QStringLiteral("removeOutputButton"));
    editRow->addWidget(m_newOutputEdit, 1);
    editRow->addWidget(m_addButton);
    editRow->addWidget(m_removeButton);
    outputs->addLayout(editRow);
    m_outputsNote = new QLabel(this);
    m_outputsNote->setObjectName(QStringLiteral("outputsNote"));
    m_outputsNote->setWordWrap(true);
    outputs->addWidget(m_outputsNote);
    form->addRow(tr("Status goes to:"), outputs);

    m_acceptCheckBox = new QCheckBox(tr("Accept OSC from other computers"), this);
    m_acceptCheckBox->setObjectName(QStringLiteral("acceptFromNetworkCheckBox"));
    form->addRow(QString(), m_acceptCheckBox);

    // The comparison skips a write when the box merely repeats the stored port. Nothing is redrawn
    // here; that follows from oscPortChanged.
    connect(m_portSpinBox, &QSpinBox::valueChanged, this, [](int port) {
        if (port != JVSettingsManager::oscPort())
            JVSettingsManager::setOSCPort(port);
    });
    connect(m_addButton, &QPushButton::clicked, this, &JVOSCPreferencesWidget::addOutput);
    connect(m_newOutputEdit, &QLineEdit::returnPressed, this, &JVOSCPreferencesWidget::addOutput);
    connect(
        m_removeButton, &QPushButton::clicked, this, &JVOSCPreferencesWidget::removeSelectedOutput);
    // Also fires while refresh empties and refills the list, so it must cope with having no
    // current item; isRemovable answers false for null.
    connect(m_outputsList, &QListWidget::currentRowChanged, this, [this] {
        m_removeButton->setEnabled(isRemovable(m_outputsList->currentItem()));
    });
    connect(m_acceptCheckBox, &QCheckBox::toggled, this, [](bool accept) {
        if (accept != JVSettingsManager::oscAcceptFromNetwork())
            JVSettingsManager::setOSCAcceptFromNetwork(accept);
    });
    // Without a controller the settings signals below still keep the widget up to date.
    if (m_controller) {
        connect(m_controller,
                &JVOSCController::receivingPortChanged,
                this,
                &JVOSCPreferencesWidget::refresh);
        connect(
            m_controller, &JVOSCController::outputsChanged, this, &JVOSCPreferencesWidget::refresh);
    }
    JVSettingsManager *settings = JVSettingsManager::instance();
    connect(settings, &JVSettingsManager::oscPortChanged, this, &JVOSCPreferencesWidget::refresh);
    connect(
        settings, &JVSettingsManager::oscOutputsChanged, this, &JVOSCPreferencesWidget::refresh);
    connect(settings,
            &JVSettingsManager::oscAcceptFromNetworkChanged,
            this,
            &JVOSCPreferencesWidget::refresh);
    // Comes last because refresh uses nearly every widget created above.
    refresh();
}

JVOSCPreferencesWidget::~JVOSCPreferencesWidget() = default;

QStringList JVOSCPreferencesWidget::localAddresses()
{
    QStringList addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        const auto flags = interface.flags();
        // An interface can be up yet not running, for example with its cable unplugged; its
        // address would be of no use to a sender, so both flags are required.
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : interface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                addresses << ip.toString();
        }
    }
    // Keeps the result from ever being empty, so the address line has something to show even with
    // no network.
    if (addresses.isEmpty())
        addresses << QStringLiteral("127.0.0.1");
    return addresses;
}

// Describes how a stored entry stands, or returns an empty string when nothing is known, in which
// case refresh shows the bare entry. The override is checked first because the stored outputs are
// then not in use, whatever the manager reports.
QString JVOSCPreferencesWidget::statusText(const QString &entry) const
{
    if (!m_controller)
        return QString();
    if (m_controller->areOutputsOverridden())
        return tr("not used in this run (outputs set on the command line)");
    for (const OscOutputStatus &status : m_controller->manager().outputStatuses()) {
        // Discovered outputs are skipped, so one with the same address does not lend its state to
        // a stored entry.
        if (status.discoveredName.isEmpty() && status.entry == entry)
            return describe(status);
    }
    return QString();
}

bool JVOSCPreferencesWidget::isRemovable(const QListWidgetItem *item)
{
    // An item without data yields an invalid QVariant, whose string is empty, so command-line and
    // discovered rows count as not removable.
    return item && !item->data(Qt::UserRole).toString().isEmpty();
}

QString JVOSCPreferencesWidget::describe(const OscOutputStatus &status)
{
    switch (status.state) {
    case OscOutputStatus::State::Ready:
        return status.resolvedAddress == status.entry.trimmed()
                   ? tr("ready")
                   : tr("ready (%1)").arg(status.resolvedAddress);
    case OscOutputStatus::State::Resolving:
        return tr("looking up the host…");
    case OscOutputStatus::State::Invalid:
    case OscOutputStatus::State::Unresolved:
        return status.error;
    }
    return QString();
}

// Redraws everything from the settings and the controller, so it can be called at any time and in
// any order. The port box and the check box are filled with their signals blocked, so a redraw
// does not start a write.
void JVOSCPreferencesWidget::refresh()
{
    const bool acceptFromNetwork = JVSettingsManager::oscAcceptFromNetwork();
    const int boundPort = m_controller ? m_controller->inPort() : 0;
    const QStringList addresses =
        acceptFromNetwork ? localAddresses() : QStringList{QStringLiteral("127.0.0.1")};
    if (boundPort > 0)
        m_addressLabel->setText(
            tr("%1, port %2").arg(addresses.join(QStringLiteral(", "))).arg(boundPort));
    else if (m_controller)
        m_addressLabel->setText(tr("OSC is not receiving"));
    else
        m_addressLabel->setText(addresses.join(QStringLiteral(", ")));

    {
        const QSignalBlocker blocker(m_portSpinBox);
        m_portSpinBox->setValue(JVSettingsManager::oscPort());
    }
    QString portNote;
    if (m_controller) {
        const OscManager &manager = m_controller->manager();
        // An error outranks the command-line note, since the label holds only one message.
        if (!manager.receivingPortError().isEmpty())
            portNote = manager.receivingPortError();
        else if (m_controller->isPortOverridden())
            portNote =
                tr("Port %1 is set on the command line for this run.").arg(manager.requestedPort());
    }
    m_portNote->setText(portNote);
    m_portNote->setVisible(!portNote.isEmpty());
    const QString announcement =
        m_controller ? m_controller->manager().announcementText() : QString();
    m_announcementLabel->setText(announcement);
    m_announcementLabel->setVisible(!announcement.isEmpty());

    // The entry's text is copied out because clear() deletes the items. Selection is restored by
    // text, not by row, as rows move when entries come or go; a selected command-line or
    // discovered row has no text and loses its selection.
    const QString current = m_outputsList->currentItem()
                                ? m_outputsList->currentItem()->data(Qt::UserRole).toString()
                                : QString();
    m_outputsList->clear();
    for (const QString &entry : JVSettingsManager::oscOutputs()) {
        const QString status = statusText(entry);
        auto *item = new QListWidgetItem(
            status.isEmpty() ? entry : QStringLiteral("%1 — %2").arg(entry, status), m_outputsList);
        // Set before setCurrentItem, whose row change makes the handler ask isRemovable about this
        // item.
        item->setData(Qt::UserRole, entry);
        if (entry == current)
            m_outputsList->setCurrentItem(item);
    }
    // Set on the command line: where the status goes in this run, not removable here.
    if (m_controller && m_controller->areOutputsOverridden()) {
        // These rows follow the stored entries, which stay listed and are marked as not used in
        // this run. They get no Qt::UserRole data.
        for (const OscOutputStatus &status : m_controller->manager().outputStatuses()) {
            if (status.discoveredName.isEmpty()) {
                new QListWidgetItem(
                    tr("%1 (command line, this run) — %2").arg(status.entry, describe(status)),
                    m_outputsList);
            }
        }
    }
    // Found on the network: listed while they are there, not removable by hand.
    if (m_controller && !m_controller->areOutputsOverridden()) {
        for (const OscOutputStatus &status : m_controller->manager().outputStatuses()) {
            if (status.discoveredName.isEmpty())
                continue;
            // Passing the three strings in one arg call fills them in a single pass, so a name
            // that contains "%2" is not expanded again.
            new QListWidgetItem(tr("%1 (found on the network) — %2, %3")
                                    .arg(status.discoveredName, status.entry, describe(status)),
                                m_outputsList);
        }
    }
    // Set explicitly, because no row change is signalled when there was no current row before and
    // there is none now.
    m_removeButton->setEnabled(isRemovable(m_outputsList->currentItem()));

    {
        const QSignalBlocker blocker(m_acceptCheckBox);
        m_acceptCheckBox->setChecked(acceptFromNetwork);
    }
}

void JVOSCPreferencesWidget::addOutput()
{
    const QString entry = m_newOutputEdit->text().trimmed();
    if (entry.isEmpty())
        return;
    // A rejected entry stays in the field so it can be corrected; only an accepted one is cleared.
    if (!OscManager::parseOutput(entry)) {
        m_outputsNote->setText(tr("Type host:port, for example 192.168.1.20:9000."));
        return;
    }
    m_outputsNote->clear();
    QStringList outputs = JVSettingsManager::oscOutputs();
    // A duplicate is not written again, but the field is still cleared as if it had been added.
    // The comparison is on the exact trimmed text.
    if (!outputs.contains(entry)) {
        outputs << entry;
        JVSettingsManager::setOSCOutputs(outputs);
    }
    m_newOutputEdit->clear();
}

void JVOSCPreferencesWidget::removeSelectedOutput()
{
    const QListWidgetItem *item = m_outputsList->currentItem();
    if (!item)
        return;
    QStringList outputs = JVSettingsManager::oscOutputs();
    // Removes every copy of the entry if the stored list repeats it. The text is taken from the
    // item before the settings are written, because the refresh that follows deletes the item.
    outputs.removeAll(item->data(Qt::UserRole).toString());
    JVSettingsManager::setOSCOutputs(outputs);
}

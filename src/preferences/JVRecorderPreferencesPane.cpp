// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVRecorderPreferencesPane.h"
#include "icons/JVIcons.h"
#include "preferences/JVPageStack.h"

#include "recorder/JVObsPassword.h"
#include "recorder/JVRecorderFollower.h"
#include "recorder/JVRecorderLink.h"
#include "recorder/JVRecorderSetup.h"
#include "settings/JVSettingsManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Shows the recorder settings as a form and writes each edit straight back. An edit runs store(),
// which builds a whole settings record from the fields, saves it if it differs and then calls
// refresh(); the settings, the password store and the follower's status signal lead to refresh()
// too. m_refreshing is set while refresh() fills the fields, so the signals this causes are not
// taken for the user's edits. The position in kKinds ties the stored word, the combo box entry and
// the page together: "reaper" is 2 in all three, so their orders must change together.
const QStringList kKinds = {QStringLiteral("none"),
                            QStringLiteral("obs"),
                            QStringLiteral("reaper"),
                            QStringLiteral("ardour")};

// Port 0 cannot be entered, and setValue() clamps: a stored 0 would show as 1.
QSpinBox *portBox()
{
    auto *box = new QSpinBox;
    box->setRange(1, 65535);
    return box;
}

} // namespace

JVRecorderPreferencesPane::JVRecorderPreferencesPane(JVRecorderFollower *follower, QWidget *parent)
    : JVPreferencePane(parent)
    , m_follower(follower)
{
    auto *layout = new QVBoxLayout(this);
    auto *top = new QFormLayout;
    m_kind = new QComboBox;
    m_kind->addItems({tr("None"), tr("OBS Studio"), tr("REAPER"), tr("Ardour")});
    top->addRow(tr("Follow the recorder:"), m_kind);
    layout->addLayout(top);

    // Pages go in by the order of kKinds. The empty first page takes index 0 for "none", so the
    // kind's index serves as the page index without an offset.
    m_pages = new JVPageStack;
    m_pages->addPage(new QWidget);

    auto *obs = new QWidget;
    auto *obsForm = new QFormLayout(obs);
    m_obsHost = new QLineEdit;
    m_obsPort = portBox();
    m_obsPassword = new QLineEdit;
    m_obsPassword->setEchoMode(QLineEdit::Password);
    m_passwordNote = new QLabel;
    m_passwordNote->setWordWrap(true);
    obsForm->addRow(tr("Host:"), m_obsHost);
    obsForm->addRow(tr("Port:"), m_obsPort);
    obsForm->addRow(tr("Password:"), m_obsPassword);
    obsForm->addRow(QString(), m_passwordNote);
    m_pages->addPage(obs);

    auto *reaper = new QWidget;
    auto *reaperForm = new QFormLayout(reaper);
    m_reaperListenPort = portBox();
    m_reaperPort = portBox();
    reaperForm->addRow(tr("Port REAPER sends its feedback to:"), m_reaperListenPort);
    reaperForm->addRow(tr("REAPER's listening port:"), m_reaperPort);
    m_pages->addPage(reaper);

    auto *ardour = new QWidget;
    auto *ardourForm = new QFormLayout(ardour);
    m_ardourHost = new QLineEdit;
    m_ardourPort = portBox();
    ardourForm->addRow(tr("Host:"), m_ardourHost);
    ardourForm->addRow(tr("Port:"), m_ardourPort);
    m_pages->addPage(ardour);
    layout->addWidget(m_pages);

    m_mirror = new QCheckBox(tr("Set every chapter in the recorder too"));
    layout->addWidget(m_mirror);
    m_state = new QLabel;
    m_state->setObjectName(QStringLiteral("recorderState"));
    m_state->setWordWrap(true);
    layout->addWidget(m_state);
    m_setup = new QLabel;
    m_setup->setObjectName(QStringLiteral("recorderSetup"));
    m_setup->setWordWrap(true);
    layout->addWidget(m_setup);
    layout->addStretch(1);

    // Fills the fields before the connections below exist, so these first values reach none of the
    // handlers.
    refresh();

    connect(m_kind, &QComboBox::currentIndexChanged, this, &JVRecorderPreferencesPane::store);
    // editingFinished comes on Return or when the focus leaves, so a half-typed host name is not
    // saved at each keystroke.
    for (QLineEdit *edit : {m_obsHost, m_ardourHost})
        connect(edit, &QLineEdit::editingFinished, this, &JVRecorderPreferencesPane::store);
    for (QSpinBox *box : {m_obsPort, m_reaperListenPort, m_reaperPort, m_ardourPort})
        connect(box, &QSpinBox::editingFinished, this, &JVRecorderPreferencesPane::store);
    // The password is not part of RecorderSettings, so it goes past store() to its own place.
    connect(m_obsPassword, &QLineEdit::editingFinished, this, [this] {
        JVObsPassword::shared().setPassword(m_obsPassword->text());
    });
    // toggled also fires for the setChecked() in refresh(), hence the test of the flag.
    connect(m_mirror, &QCheckBox::toggled, this, [this](bool on) {
        if (!m_refreshing)
            JVSettingsManager::setRecorderMirrorChapters(on);
    });
    connect(&JVObsPassword::shared(),
            &JVObsPassword::changed,
            this,
            &JVRecorderPreferencesPane::refresh);
    connect(JVSettingsManager::instance(),
            &JVSettingsManager::recorderChanged,
            this,
            &JVRecorderPreferencesPane::refresh);
    // Without a follower there is no status to listen to. The pointer is a QPointer and turns null
    // if the follower is destroyed, so refresh() tests it again.
    if (m_follower) {
        connect(m_follower,
                &JVRecorderFollower::statusChanged,
                this,
                &JVRecorderPreferencesPane::refresh);
    }
}

QIcon JVRecorderPreferencesPane::toolbarItemImage() const
{
    return JVIcons::symbolic(QStringLiteral("recorder"));
}

// Reads the fields of the hidden pages as well, so a change from OBS to REAPER keeps the OBS host
// and port in the saved record.
void JVRecorderPreferencesPane::store()
{
    if (m_refreshing)
        return;
    JVSettingsManager::RecorderSettings settings;
    // With no entry selected the index is -1, and value() falls back to "none".
    settings.kind = kKinds.value(m_kind->currentIndex(), QStringLiteral("none"));
    // Blanks around a host are dropped, and a host of blanks alone becomes "localhost".
    settings.obsHost = m_obsHost->text().trimmed().isEmpty() ? QStringLiteral("localhost")
                                                             : m_obsHost->text().trimmed();
    settings.obsPort = m_obsPort->value();
    settings.reaperListenPort = m_reaperListenPort->value();
    settings.reaperPort = m_reaperPort->value();
    settings.ardourHost = m_ardourHost->text().trimmed().isEmpty() ? QStringLiteral("localhost")
                                                                   : m_ardourHost->text().trimmed();
    settings.ardourPort = m_ardourPort->value();
    // editingFinished also comes when a field is left unchanged; the comparison keeps that from
    // writing the settings again.
    if (!(settings == JVSettingsManager::recorder()))
        JVSettingsManager::setRecorder(settings);
    // Needed even when nothing was saved: a host field that was emptied shows "localhost" again,
    // unless it still has the focus.
    refresh();
}

void JVRecorderPreferencesPane::refresh()
{
    m_refreshing = true;
    const JVSettingsManager::RecorderSettings settings = JVSettingsManager::recorder();
    if (settings.kind == QLatin1String("obs"))
        JVObsPassword::shared().load();
    // An unknown kind gives -1 from indexOf() and is raised to 0, so it shows as None.
    const int kind = std::max<int>(0, static_cast<int>(kKinds.indexOf(settings.kind)));
    m_kind->setCurrentIndex(kind);
    // Must be worked out before the two calls below change the stack. From OBS to REAPER the index
    // goes from 1 to 2 and this is true; after a mere port change it is false. isHidden() tells
    // whether the stack itself was hidden, whereas isVisible() would also be false while the
    // window is closed.
    const bool otherFields = m_pages->currentIndex() != kind || m_pages->isHidden() != (kind == 0);
    m_pages->setCurrentIndex(kind);
    // None has no fields, and no gap where they would be.
    m_pages->setHidden(kind == 0);
    // A status change can arrive while the user is typing here, and setText() would wipe out what
    // is typed so far.
    if (!m_obsHost->hasFocus())
        m_obsHost->setText(settings.obsHost);
    m_obsPort->setValue(settings.obsPort);
    m_reaperListenPort->setValue(settings.reaperListenPort);
    m_reaperPort->setValue(settings.reaperPort);
    if (!m_ardourHost->hasFocus())
        m_ardourHost->setText(settings.ardourHost);
    m_ardourPort->setValue(settings.ardourPort);
    m_mirror->setChecked(JVSettingsManager::recorderMirrorChapters());
    m_mirror->setEnabled(kind != 0);
    const JVObsPassword &password = JVObsPassword::shared();
    if (!m_obsPassword->hasFocus())
        m_obsPassword->setText(password.password());
    m_passwordNote->setText(password.storageText());

    JVRecorderLink *link = m_follower ? m_follower->link() : nullptr;
    if (link && link->recorderName() != (kind == 1   ? QLatin1String("OBS")
                                         : kind == 2 ? QLatin1String("REAPER")
                                                     : QLatin1String("Ardour"))) {
        // Following another recorder for this run (--follow).
        m_state->setText(
            tr("Following %1 for this run: %2").arg(link->recorderName(), link->describeState()));
    } else if (link) {
        m_state->setText(link->describeState());
    } else {
        m_state->setText(kind == 0 ? tr("The clock runs on its own; Start starts it.")
                                   : tr("Not connected"));
    }
    // With no live link, a temporary one is made from the settings just to ask it for its hint; it
    // is destroyed when this method returns. If none is made, the hint stays empty.
    const std::unique_ptr<JVRecorderLink> sample =
        link ? nullptr : JVRecorderSetup::createLink(settings, QString());
    const JVRecorderLink *hintSource = link ? link : sample.get();
    m_setup->setText(hintSource ? hintSource->setupHint() : QString());
    // Cleared before roomChanged goes out, so store() works again for whatever that signal sets
    // off.
    m_refreshing = false;
    // Once the texts are the new recorder's too.
    if (otherFields)
        emit roomChanged();
}

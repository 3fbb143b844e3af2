// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVAboutViewController.h"

#include "icons/JVIcons.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

// The credits live in a static library, whose resource initialiser the linker would drop.
static void initAboutResources()
{
    // The macro declares an external function, so it has to stand outside any namespace, which a
    // plain function at file level ensures.
    Q_INIT_RESOURCE(about);
}

JVAboutViewController::JVAboutViewController(QWidget *parent)
    : JVPreferencePane(parent)
{
    // Has to run before the credits are opened below, or their resource path may not exist yet.
    initAboutResources();
    auto *layout = new QVBoxLayout(this);

    auto *name = new QLabel(QStringLiteral("Jelvane"), this);
    QFont nameFont = name->font();
    nameFont.setBold(true);
    // Scales the platform's own size, so a 10 point default gives a 15 point name.
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.5);
    name->setFont(nameFont);
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);

    m_versionLabel = new QLabel(this);
    m_versionLabel->setAlignment(Qt::AlignHCenter);
    m_versionLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Both values are filled in by one call, so a percent sign in the version is not taken for a
    // placeholder. Version 1.2 with build 34 reads "1.2 (34)".
    m_versionLabel->setText(QStringLiteral("%1 (%2)").arg(QStringLiteral(JELVANE_VERSION),
                                                          QStringLiteral(JELVANE_BUILD_NUMBER)));
    layout->addWidget(m_versionLabel);

    m_readmeView = new QTextBrowser(this);
    // Sends web links to the desktop's browser; the view would otherwise try to load them itself.
    m_readmeView->setOpenExternalLinks(true);
    // Shown when the credits cannot be read.
    m_readmeView->setPlainText(tr("Jelvane sets chapter marks live while a show is recorded."));
    QFile credits(QStringLiteral(":/Credits.html"));
    if (credits.open(QIODevice::ReadOnly))
        m_readmeView->setHtml(QString::fromUtf8(credits.readAll()));
    // The stretch factor gives the spare height to this view, while the labels above keep theirs.
    layout->addWidget(m_readmeView, 1);
}

QString JVAboutViewController::identifier() const
{
    // Not translated, unlike the label, so it is the same in every language.
    return QStringLiteral("About");
}

QIcon JVAboutViewController::toolbarItemImage() const
{
    return JVIcons::symbolic(QStringLiteral("about"));
}

QString JVAboutViewController::toolbarItemLabel() const
{
    return tr("About");
}

QLabel *JVAboutViewController::versionLabel() const
{
    return m_versionLabel;
}

QTextBrowser *JVAboutViewController::readmeView() const
{
    return m_readmeView;
}

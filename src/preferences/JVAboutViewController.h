// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "preferences/JVPreferencePane.h"

#include <QPointer>

class QLabel;
class QTextBrowser;

// The About pane: the version with its build number, and the credits.
class JVAboutViewController : public JVPreferencePane
{
    Q_OBJECT

public:
    explicit JVAboutViewController(QWidget *parent = nullptr);

    QString identifier() const override;
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override;

    QLabel *versionLabel() const;
    QTextBrowser *readmeView() const;

private:
    QPointer<QLabel> m_versionLabel;
    QPointer<QTextBrowser> m_readmeView;
};

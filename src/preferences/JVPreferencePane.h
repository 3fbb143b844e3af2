// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

// One pane of the preferences window: its page and what its toolbar item shows.
class JVPreferencePane : public QWidget
{
    Q_OBJECT

public:
    using QWidget::QWidget;

    virtual QString identifier() const = 0;
    virtual QIcon toolbarItemImage() const = 0;
    virtual QString toolbarItemLabel() const = 0;
    // Called each time the pane is about to be shown; panes refresh themselves here.
    virtual void paneWillShow() {}

signals:
    // The pane now asks for more or less room (fields shown or hidden): the window fits it.
    void roomChanged();
};

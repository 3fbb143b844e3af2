// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

// A strip above a window's table that says something the host must see without a modal dialog
// getting in the way of the show, with buttons for what can be done about it.
class JVMessageBar : public QWidget
{
    Q_OBJECT
public:
    explicit JVMessageBar(const QColor &background, const QColor &text, QWidget *parent = nullptr);
    // The yellow bar of a warning, hidden until it has something to say.
    static JVMessageBar *warning(const QString &objectName);

    // Shows the text, or hides the bar when it is empty.
    void showMessage(const QString &text);

    void setText(const QString &text);
    QString text() const;
    QPushButton *addButton(const QString &label);
    QLabel *label() const { return m_label; }

private:
    QLabel *m_label;
};

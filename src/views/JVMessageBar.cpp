// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVMessageBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// Shows a text in a coloured strip, with buttons to its right. The colours go into the bar's own
// palette, from which the label inherits, and the background shows because the bar fills itself. A
// warning bar starts hidden and without a parent; showMessage() sets text and visibility together,
// while setText() leaves visibility alone.
JVMessageBar::JVMessageBar(const QColor &background, const QColor &text, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel)
{
    setAutoFillBackground(true);
    QPalette barPalette = palette();
    barPalette.setColor(QPalette::Window, background);
    barPalette.setColor(QPalette::WindowText, text);
    setPalette(barPalette);
    m_label->setWordWrap(true);
    m_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(m_label, 1);
}

JVMessageBar *JVMessageBar::warning(const QString &objectName)
{
    auto *bar = new JVMessageBar(QColor(0xff, 0xf3, 0xcd), QColor(0x66, 0x4d, 0x03));
    bar->setObjectName(objectName);
    bar->hide();
    return bar;
}

void JVMessageBar::showMessage(const QString &text)
{
    setText(text);
    setVisible(!text.isEmpty());
}

void JVMessageBar::setText(const QString &text)
{
    m_label->setText(text);
}

QString JVMessageBar::text() const
{
    return m_label->text();
}

QPushButton *JVMessageBar::addButton(const QString &label)
{
    auto *button = new QPushButton(label);
    // Adding it to the layout makes the bar its parent.
    layout()->addWidget(button);
    return button;
}

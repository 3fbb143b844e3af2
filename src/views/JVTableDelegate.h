// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QHash>
#include <QPointer>
#include <QStaticText>
#include <QStyledItemDelegate>

// Draws table cells from text laid out once and kept, so a repaint of a full table costs little,
// and knows the editor that is open, so what is being typed can be handed in before the list
// changes.
class JVTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit JVTableDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent,
                          const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;

    // Writes the open editor's text into the model, leaving the editor open. False when none.
    bool commitOpenEditor();
    QWidget *openEditor() const { return m_editor.data(); }

private:
    const QStaticText &laidOutText(const QString &text, const QFont &font, int width) const;

    mutable QPointer<QWidget> m_editor;
    mutable QHash<QString, QStaticText> m_texts;
};

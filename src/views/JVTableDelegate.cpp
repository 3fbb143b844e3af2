// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVTableDelegate.h"

#include <QApplication>
#include <QPainter>

namespace {
// Enough for every visible cell of a large window many times over.
constexpr qsizetype kMaximumKeptTexts = 4000;
} // namespace

JVTableDelegate::JVTableDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

const QStaticText &
JVTableDelegate::laidOutText(const QString &text, const QFont &font, int width) const
{
    QString key = text;
    key += QChar(0x1f);
    key += QString::number(width);
    key += QChar(0x1f);
    key += font.key();
    auto it = m_texts.find(key);
    if (it != m_texts.end())
        return *it;
    if (m_texts.size() >= kMaximumKeptTexts)
        m_texts.clear();
    const QFontMetrics metrics(font);
    QStaticText laidOut(metrics.elidedText(text, Qt::ElideRight, width));
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    laidOut.prepare(QTransform(), font);
    return *m_texts.insert(key, laidOut);
}

void JVTableDelegate::paint(QPainter *painter,
                            const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    // Check boxes take the style's own way; text cells, nearly all of a table, are drawn here
    // with two model reads, a fill and laid-out text kept from earlier repaints.
    if (index.flags().testFlag(Qt::ItemIsUserCheckable)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.contains(QLatin1Char('\n'))) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget *widget = option.widget;
    const bool enabled = option.state & QStyle::State_Enabled;
    const QPalette::ColorGroup group = !enabled                                ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Normal
                                                                               : QPalette::Inactive;
    const bool selected = option.state & QStyle::State_Selected;
    if (selected)
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    if (text.isEmpty())
        return;

    QStyle *style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    if (textRect.width() <= 0)
        return;
    const QVariant alignmentValue = index.data(Qt::TextAlignmentRole);
    const Qt::Alignment alignment = alignmentValue.isValid()
                                        ? Qt::Alignment(alignmentValue.toInt())
                                        : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QStaticText &laidOut = laidOutText(text, option.font, textRect.width());
    const QRect aligned =
        QStyle::alignedRect(option.direction, alignment, laidOut.size().toSize(), textRect);
    painter->save();
    painter->setFont(option.font);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setClipRect(textRect);
    painter->drawStaticText(aligned.topLeft(), laidOut);
    painter->restore();
}

QWidget *JVTableDelegate::createEditor(QWidget *parent,
                                       const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    m_editor = editor;
    return editor;
}

void JVTableDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (editor == m_editor)
        m_editor.clear();
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool JVTableDelegate::commitOpenEditor()
{
    QWidget *editor = m_editor.data();
    if (!editor)
        return false;
    emit commitData(editor);
    return true;
}

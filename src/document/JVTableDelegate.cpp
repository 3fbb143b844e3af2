/*
 * Draws single-line table cells from a cache of laid-out texts and leaves cells with check boxes,
 * decorations or line breaks to the base class. paint() lets the style draw the cell without its
 * text, then puts the cached text on top in the place and colour the cell's state asks for.
 * Separately, the delegate remembers the editor it created last, so that commitOpenEditor() can
 * have its contents committed on request.
 */
#include "document/JVTableDelegate.h"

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
    // The width decides where the text is elided and the font how it looks, so both belong to the
    // key. The separators keep "a1" at width 20 apart from "a" at width 120, which would otherwise
    // both begin with "a120".
    QString key = text;
    key += QChar(0x1f);
    key += QString::number(width);
    key += QChar(0x1f);
    key += font.key();
    auto it = m_texts.find(key);
    if (it != m_texts.end())
        return *it;
    // The whole cache is dropped at the limit, so a returned reference must be used before the
    // next call, which may clear it.
    if (m_texts.size() >= kMaximumKeptTexts)
        m_texts.clear();
    const QFontMetrics metrics(font);
    QStaticText laidOut(metrics.elidedText(text, Qt::ElideRight, width));
    // Without this, Qt would guess the format and could render a title holding tags as rich text.
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    laidOut.prepare(QTransform(), font);
    return *m_texts.insert(key, laidOut);
}

void JVTableDelegate::paint(QPainter *painter,
                            const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // Check boxes and anything but one line of text take the style's own way.
    if (opt.features &
            (QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration) ||
        opt.text.contains(QLatin1Char('\n'))) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    const QString text = opt.text;
    // With the text left in, the style would draw it too, and it would appear twice.
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    if (text.isEmpty())
        return;

    // The text rectangle and margin the style would use.
    opt.text = text;
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, widget)
                               .adjusted(margin, 0, -margin, 0);
    // A very narrow column leaves no room once both margins are taken off.
    if (textRect.width() <= 0)
        return;
    const QStaticText &laidOut = laidOutText(text, opt.font, textRect.width());
    const QSizeF size = laidOut.size();
    // The direction is passed along so that left and right alignment swap in right-to-left
    // layouts.
    const QRect aligned =
        QStyle::alignedRect(opt.direction, opt.displayAlignment, size.toSize(), textRect);

    // Disabled wins over active, so a disabled cell looks the same in a focused and an unfocused
    // window.
    const QPalette::ColorGroup group = !(opt.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (opt.state & QStyle::State_Active) ? QPalette::Normal
                                                                            : QPalette::Inactive;
    painter->save();
    painter->setFont(opt.font);
    painter->setPen(opt.palette.color(
        group, (opt.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text));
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
    // Another editor may have been opened before this one is destroyed; the comparison keeps the
    // newer one remembered.
    if (editor == m_editor)
        m_editor.clear();
    QStyledItemDelegate::destroyEditor(editor, index);
}

bool JVTableDelegate::commitOpenEditor()
{
    QWidget *editor = m_editor.data();
    if (!editor)
        return false;
    // This commits without closing the editor. The result tells only that an editor was open, not
    // that the model accepted its value.
    emit commitData(editor);
    return true;
}

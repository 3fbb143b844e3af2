// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVTableDelegate.h"

#include "document/JVDocumentEnvironment.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>

namespace {
// Enough for every visible cell of a large window many times over.
constexpr qsizetype kMaximumKeptTexts = 4000;
// The text an editor opened with.
constexpr const char *kOpenedText = "jvOpenedText";
// The host is at work in the editor: opened it or typed in it (see openedByItself()).
constexpr const char *kHostsEditor = "jvHostsEditor";

bool isUndoKey(const QKeyEvent *key)
{
    return key->matches(QKeySequence::Undo) ||
           key->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Z);
}

bool isRedoKey(const QKeyEvent *key)
{
    return key->matches(QKeySequence::Redo) ||
           key->keyCombination() == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z);
}
// Qt's line edit takes a few Emacs keys under X11 to move its cursor, Ctrl+E among them: the
// window's own key (Edit Title) comes first, as everywhere else in the window. Keys for the
// text itself stay the cell's.
bool isWindowKey(const QLineEdit *line, const QKeyEvent *key)
{
    if (!(key->modifiers() & Qt::ControlModifier))
        return false;
    for (const QKeySequence::StandardKey text : {QKeySequence::Copy,
                                                 QKeySequence::Cut,
                                                 QKeySequence::Paste,
                                                 QKeySequence::SelectAll,
                                                 QKeySequence::Undo,
                                                 QKeySequence::Redo}) {
        if (key->matches(text))
            return false;
    }
    const QKeySequence pressed(key->keyCombination());
    const QList<QAction *> actions = line->window()->findChildren<QAction *>();
    return std::any_of(actions.begin(), actions.end(), [&](const QAction *action) {
        return action->isEnabled() && action->shortcuts().contains(pressed);
    });
}
} // namespace

JVTableDelegate::JVTableDelegate(QObject *parent)
    : QStyledItemDelegate(parent)
{}

// Looks the text up by its content, the width and the font's place in m_fonts, and lays it out
// only when it is not found. The reference points into m_texts, which a later call may clear, so
// use it before calling again.
const QStaticText &
JVTableDelegate::laidOutText(const QString &text, const QFont &font, int width) const
{
    // A table draws in one or two fonts; a font's own key is a string built anew on each call.
    qsizetype fontIndex = m_fonts.indexOf(font);
    if (fontIndex < 0) {
        // Both are cleared together: the keys hold font indexes, so texts kept from before would
        // be found for whichever font takes the same index next.
        if (m_fonts.size() >= 8) {
            m_fonts.clear();
            m_texts.clear();
        }
        m_fonts.append(font);
        fontIndex = m_fonts.size() - 1;
    }
    const TextKey key{text, width, fontIndex};
    auto it = m_texts.find(key);
    if (it != m_texts.end())
        return *it;
    if (m_texts.size() >= kMaximumKeptTexts)
        m_texts.clear();
    QStaticText laidOut(text);
    // Keeps text that looks like markup from being read as rich text.
    laidOut.setTextFormat(Qt::PlainText);
    laidOut.setPerformanceHint(QStaticText::AggressiveCaching);
    // Must come before size() is read, which would otherwise not be measured in this font.
    laidOut.prepare(QTransform(), font);
    // Most texts fit: laid out once, and elided only when they do not.
    if (laidOut.size().width() > width) {
        laidOut.setText(QFontMetrics(font).elidedText(text, Qt::ElideRight, width));
        laidOut.prepare(QTransform(), font);
    }
    // Stored under the full text, not the elided one, so the next repaint finds it without eliding
    // again.
    return *m_texts.insert(key, laidOut);
}

void JVTableDelegate::paint(QPainter *painter,
                            const QStyleOptionViewItem &option,
                            const QModelIndex &index) const
{
    // Text cells, nearly all of a table, are drawn here with two model reads, a fill and
    // laid-out text kept from earlier repaints; check boxes with the style's indicator, kept too.
    if (index.flags().testFlag(Qt::ItemIsUserCheckable)) {
        paintCheckBox(painter, option, index);
        return;
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    // Text with line breaks goes to the base class, as the code below elides and draws a single
    // line.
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
    // Filled before the check for empty text, so that a selected cell without text is still
    // highlighted.
    if (selected)
        painter->fillRect(option.rect, option.palette.brush(group, QPalette::Highlight));
    if (text.isEmpty())
        return;

    QStyle *style = widget ? widget->style() : QApplication::style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    // A cell 100 wide with a margin of 3 leaves 94 for the text, and that width is also part of
    // the cache key.
    const QRect textRect = option.rect.adjusted(margin, 0, -margin, 0);
    if (textRect.width() <= 0)
        return;
    const QVariant alignmentValue = index.data(Qt::TextAlignmentRole);
    const Qt::Alignment alignment = alignmentValue.isValid()
                                        ? Qt::Alignment(alignmentValue.toInt())
                                        : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QStaticText &laidOut = laidOutText(text, option.font, textRect.width());
    // Places the text's box within the cell by its alignment, mirrored for a right-to-left
    // direction.
    const QRect aligned =
        QStyle::alignedRect(option.direction, alignment, laidOut.size().toSize(), textRect);
    // The view uses the same painter for other cells, so the font, pen and clip set here must not
    // stay behind.
    painter->save();
    painter->setFont(option.font);
    painter->setPen(
        option.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
    painter->setClipRect(textRect);
    painter->drawStaticText(aligned.topLeft(), laidOut);
    painter->restore();
}

// Has the style draw the cell's panel each time, but its indicator only once for each combination
// of state, size, pixel ratio, palette and style. Later cells with the same combination get the
// kept pixmap.
void JVTableDelegate::paintCheckBox(QPainter *painter,
                                    const QStyleOptionViewItem &option,
                                    const QModelIndex &index) const
{
    // A copy, because initStyleOption() fills in the check state, text and icon from the model,
    // and the option passed in is const.
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    // The current cell's focus frame and anything beyond a lone check box: the style's way.
    if (!(cell.features & QStyleOptionViewItem::HasCheckIndicator) || !cell.text.isEmpty() ||
        !cell.icon.isNull() || cell.backgroundBrush.style() != Qt::NoBrush ||
        (cell.state & QStyle::State_HasFocus)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget *widget = cell.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);

    const QRect area = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &cell, widget);
    // Also avoids painting on a pixmap without any size.
    if (area.isEmpty())
        return;
    // Only these flags and the check state go into the key, so cells that differ in other flags
    // share a pixmap.
    QStyle::State state = cell.state & (QStyle::State_Enabled | QStyle::State_Active |
                                        QStyle::State_Selected | QStyle::State_MouseOver);
    switch (cell.checkState) {
    case Qt::Unchecked:
        state |= QStyle::State_Off;
        break;
    case Qt::PartiallyChecked:
        state |= QStyle::State_NoChange;
        break;
    case Qt::Checked:
        state |= QStyle::State_On;
        break;
    }
    const qreal ratio = painter->device()->devicePixelRatio();
    const IndicatorKey key{int(state), area.size(), ratio, cell.palette.cacheKey(), style};
    auto it = m_indicators.find(key);
    if (it == m_indicators.end()) {
        if (m_indicators.size() >= 64)
            m_indicators.clear();
        // An indicator of 16 by 16 at a ratio of 2 gets 32 by 32 pixels and still covers 16 by 16
        // on the screen.
        QPixmap drawn(area.size() * ratio);
        drawn.setDevicePixelRatio(ratio);
        // The panel and the selection drawn beneath must show through around the indicator.
        drawn.fill(Qt::transparent);
        QPainter indicatorPainter(&drawn);
        QStyleOptionViewItem indicator = cell;
        // The pixmap holds the indicator alone, so it is drawn at the origin and put in its place
        // when the pixmap is painted.
        indicator.rect = QRect(QPoint(0, 0), area.size());
        indicator.state = state;
        style->drawPrimitive(
            QStyle::PE_IndicatorItemViewItemCheck, &indicator, &indicatorPainter, widget);
        // Painting ends before the pixmap is copied into the cache.
        indicatorPainter.end();
        it = m_indicators.insert(key, drawn);
    }
    painter->drawPixmap(area.topLeft(), *it);
}

QWidget *JVTableDelegate::createEditor(QWidget *parent,
                                       const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    m_editor = editor;
    m_editorIndex = index;
    if (auto *line = qobject_cast<QLineEdit *>(editor)) {
        line->setProperty(kHostsEditor, true);
        // Only the user's keys: a text set by the program is no typing.
        connect(
            line, &QLineEdit::textEdited, line, [line] { line->setProperty(kHostsEditor, true); });
    }
    return editor;
}

void JVTableDelegate::destroyEditor(QWidget *editor, const QModelIndex &index) const
{
    if (editor == m_editor) {
        m_editor.clear();
        m_editorIndex = QPersistentModelIndex();
    }
    QStyledItemDelegate::destroyEditor(editor, index);
}

void JVTableDelegate::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    QStyledItemDelegate::setEditorData(editor, index);
    if (auto *line = qobject_cast<QLineEdit *>(editor))
        line->setProperty(kOpenedText, line->text());
}

bool JVTableDelegate::keepsTextKey(QKeyEvent *shortcutOverride)
{
    // Ctrl+Backspace is also Delete Last Chapter; while typing it deletes a word, not a chapter.
    if (!shortcutOverride->matches(QKeySequence::DeleteStartOfWord) &&
        !shortcutOverride->matches(QKeySequence::DeleteEndOfWord))
        return false;
    shortcutOverride->accept();
    return true;
}

bool JVTableDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // A line edit claims the undo keys even with nothing to undo, as in the title opened on a
    // new chapter: then they go on to the window's Undo and Redo, which take the chapter back.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *line = qobject_cast<QLineEdit *>(watched);
        auto *key = static_cast<QKeyEvent *>(event);
        if (line && keepsTextKey(key))
            return true;
        if (line && isWindowKey(line, key)) {
            event->ignore();
            return true;
        }
        if (line && line->text() == line->property(kOpenedText).toString() &&
            ((isUndoKey(key) && !line->isUndoAvailable()) ||
             (isRedoKey(key) && !line->isRedoAvailable()))) {
            event->ignore();
            return true;
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void JVTableDelegate::openedByItself()
{
    if (auto *line = qobject_cast<QLineEdit *>(m_editor.data()))
        line->setProperty(kHostsEditor, false);
}

bool JVTableDelegate::hasTyping() const
{
    const auto *line = qobject_cast<const QLineEdit *>(m_editor.data());
    return line && line->text() != line->property(kOpenedText).toString();
}

bool JVTableDelegate::hasWorkInProgress() const
{
    // Also once what was typed has been handed in, and the editor shows it as its own text:
    // the host types on there.
    const auto *line = qobject_cast<const QLineEdit *>(m_editor.data());
    return line && (line->property(kHostsEditor).toBool() || hasTyping());
}

std::optional<JVCellTyping> JVTableDelegate::typing(JVChapterManager &list,
                                                    const QStringList &columnIdentifiers) const
{
    return hasTyping() ? openCell(list, columnIdentifiers) : std::nullopt;
}

std::optional<JVCellTyping>
JVTableDelegate::workInProgress(JVChapterManager &list, const QStringList &columnIdentifiers) const
{
    return hasWorkInProgress() ? openCell(list, columnIdentifiers) : std::nullopt;
}

std::optional<JVCellTyping> JVTableDelegate::openCell(JVChapterManager &list,
                                                      const QStringList &columnIdentifiers) const
{
    if (!m_editorIndex.isValid())
        return std::nullopt;
    const JVChapterPtr chapter = list.chapterAtIndex(m_editorIndex.row());
    if (!chapter)
        return std::nullopt;
    const auto *line = qobject_cast<const QLineEdit *>(m_editor.data());
    return JVCellTyping{chapter,
                        columnIdentifiers.value(m_editorIndex.column()),
                        line->cursorPosition(),
                        line->selectionStart(),
                        line->selectionLength(),
                        m_heldEditor == m_editor ? std::optional(line->text()) : std::nullopt};
}

bool JVTableDelegate::resumeTyping(QAbstractItemView *view,
                                   JVChapterManager &list,
                                   const QStringList &columnIdentifiers,
                                   const JVCellTyping &typing)
{
    const qsizetype row = list.indexOfChapter(typing.chapter);
    const auto column = columnIdentifiers.indexOf(typing.column);
    if (row == JVChapterManager::NotFound || column < 0 || !view->isVisible())
        return false;
    const QModelIndex index = view->model()->index(static_cast<int>(row), static_cast<int>(column));
    // Also for an editor the command left open: the view's current cell moved away from it.
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    if (m_editor && m_editorIndex == index)
        return true;
    view->edit(index);
    if (auto *line = qobject_cast<QLineEdit *>(m_editor.data())) {
        if (typing.heldText)
            line->setText(*typing.heldText);
        if (typing.selectionLength > 0) {
            line->setSelection(typing.selectionStart, typing.selectionLength);
        } else {
            line->deselect();
            line->setCursorPosition(typing.cursor);
        }
    }
    return true;
}

void JVTableDelegate::setModelData(QWidget *editor,
                                   QAbstractItemModel *model,
                                   const QModelIndex &index) const
{
    // Held only while the remote command runs: the host's own Return always hands it in.
    if (editor && editor == m_heldEditor && JVDocumentEnvironment::current().isRemoteCommand())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

void JVTableDelegate::holdTyping()
{
    m_heldEditor = m_editor;
}

void JVTableDelegate::releaseTyping()
{
    m_heldEditor.clear();
}

// Emits commitData, on which a view using this delegate writes the editor's content to the model;
// the editor is not closed here. True means that an editor was open, not that the model accepted
// the value.
bool JVTableDelegate::commitOpenEditor()
{
    QWidget *editor = m_editor.data();
    if (!editor)
        return false;
    emit commitData(editor);
    return true;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/JVChapter.h"
#include "model/JVChapterManager.h"

#include <QFont>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStaticText>
#include <QStyledItemDelegate>

#include <optional>

class QAbstractItemView;
class QKeyEvent;

// Where the host is typing: the chapter (or template), the column ("title", "link", "time")
// and the cursor. It follows the chapter, also from the drawer into the chapter list.
struct JVCellTyping
{
    JVChapterPtr chapter;
    QString column;
    int cursor = 0;
    // A selected part, as the whole title after Edit Title: the next key replaces it.
    int selectionStart = -1;
    int selectionLength = 0;
    // The text as typed, when it was held back rather than handed in (a time is read only once
    // it is typed in full).
    std::optional<QString> heldText;
};

// Draws table cells from text laid out once and kept, so a repaint of a full table costs little,
// and knows the editor that is open, so what is being typed can be handed in before the list
// changes. An editor with nothing of its own to undo leaves the undo keys to the document.
class JVTableDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // For a line edit's ShortcutOverride: true (and the event accepted) for the keys that edit
    // the text in a line edit but are window shortcuts too, which the typing keeps.
    static bool keepsTextKey(QKeyEvent *shortcutOverride);
    explicit JVTableDelegate(QObject *parent = nullptr);

    void paint(QPainter *painter,
               const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent,
                          const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void destroyEditor(QWidget *editor, const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor,
                      QAbstractItemModel *model,
                      const QModelIndex &index) const override;

    // Writes the open editor's text into the model, leaving the editor open. False when none.
    bool commitOpenEditor();
    // Until releaseTyping(), the open editor's text goes nowhere, also when the view closes the
    // editor; the caller keeps it (typing() with heldText) and puts it back.
    void holdTyping();
    void releaseTyping();
    QWidget *openEditor() const { return m_editor.data(); }
    // Where the open editor edits, and whether its text differs from what it opened with.
    QModelIndex openEditorIndex() const { return m_editorIndex; }
    bool hasTyping() const;
    // Whether the user is at work in the open editor: opened it, or typed in it (one the program
    // opened, as on a new chapter, counts once typed in).
    bool hasWorkInProgress() const;
    // The open editor was opened by the program, not by the user.
    void openedByItself();
    // What the user is typing in a view whose rows are the list's chapters and whose columns
    // are those identifiers; empty without typing.
    std::optional<JVCellTyping> typing(JVChapterManager &list,
                                       const QStringList &columnIdentifiers) const;
    // The same for the editor the user is at work in, typed in or not.
    std::optional<JVCellTyping> workInProgress(JVChapterManager &list,
                                               const QStringList &columnIdentifiers) const;
    // Opens the cell of that typing again in view (same rows and columns), for the typing a
    // command interrupted: the cursor and any selected text as they were, the view's selection as
    // the command left it. False when the chapter is not in the list or the view is hidden.
    bool resumeTyping(QAbstractItemView *view,
                      JVChapterManager &list,
                      const QStringList &columnIdentifiers,
                      const JVCellTyping &typing);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<JVCellTyping> openCell(JVChapterManager &list,
                                         const QStringList &columnIdentifiers) const;
    void paintCheckBox(QPainter *painter,
                       const QStyleOptionViewItem &option,
                       const QModelIndex &index) const;
    const QStaticText &laidOutText(const QString &text, const QFont &font, int width) const;

    struct TextKey
    {
        QString text;
        int width = 0;
        qsizetype font = 0;
        bool operator==(const TextKey &) const = default;
        friend size_t qHash(const TextKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.text, key.width, key.font);
        }
    };

    struct IndicatorKey
    {
        int state = 0;
        QSize size;
        qreal ratio = 1;
        qint64 palette = 0;
        const QStyle *style = nullptr;
        bool operator==(const IndicatorKey &) const = default;
        friend size_t qHash(const IndicatorKey &key, size_t seed = 0)
        {
            return qHashMulti(seed,
                              key.state,
                              key.size.width(),
                              key.size.height(),
                              key.ratio,
                              key.palette,
                              quintptr(key.style));
        }
    };

    mutable QPointer<QWidget> m_editor;
    QPointer<QWidget> m_heldEditor;
    mutable QPersistentModelIndex m_editorIndex;
    mutable QHash<IndicatorKey, QPixmap> m_indicators;
    mutable QList<QFont> m_fonts;
    mutable QHash<TextKey, QStaticText> m_texts;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVShortcutRecorder.h"

#include "desktop/HotkeyRegistry.h"
#include "remote/JVKeyCombo.h"

#include <QAction>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>

namespace {

// Turns key presses into one key combination, keeps it in m_keyCombo and shows it. keyPressEvent()
// sorts out lone modifiers, the editing keys and refused combinations; what is left goes through
// setKeyCombo() to showKeyCombo(), and then recordingFinished is emitted. setKeyCombo() by itself
// emits nothing, so an owner can load a stored value with it. m_showing marks the field's changes
// made here, so that they are not taken for the user emptying it. Gaining and losing the focus
// pause and resume the global hotkeys.
bool isModifierKey(int key)
{
    return key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Meta ||
           key == Qt::Key_Alt || key == Qt::Key_AltGr || key == Qt::Key_Super_L ||
           key == Qt::Key_Super_R || key == Qt::Key_Hyper_L || key == Qt::Key_Hyper_R ||
           key == Qt::Key_CapsLock || key == Qt::Key_NumLock || key == Qt::Key_unknown;
}

} // namespace

JVShortcutRecorder::JVShortcutRecorder(QWidget *parent)
    : QKeySequenceEdit(parent)
{
    // Our own clear button, so that clearing is a recording like any other.
    if (auto *field = findChild<QLineEdit *>()) {
        m_clearAction = field->addAction(
            QIcon::fromTheme(QStringLiteral("edit-clear"),
                             QApplication::style()->standardIcon(QStyle::SP_LineEditClearButton)),
            QLineEdit::TrailingPosition);
    } else {
        // Without an inner field the action still exists, so the code below can use m_clearAction
        // without a null test.
        m_clearAction = new QAction(this);
        addAction(m_clearAction);
    }
    m_clearAction->setText(tr("Clear shortcut"));
    m_clearAction->setToolTip(tr("Clear shortcut"));
    m_clearAction->setVisible(false);
    connect(m_clearAction, &QAction::triggered, this, &JVShortcutRecorder::clearKeyCombo);

    // The base class clears itself when its field is emptied some other way (undo, a context
    // menu); that too is the user clearing the shortcut.
    connect(this, &QKeySequenceEdit::keySequenceChanged, this, [this](const QKeySequence &seq) {
        // The test of m_keyCombo keeps a field that is already cleared from reporting a second
        // time.
        if (!m_showing && seq.isEmpty() && m_keyCombo)
            clearKeyCombo();
    });
}

JVShortcutRecorder::~JVShortcutRecorder()
{
    // A recorder destroyed while it holds the pause gives it back here; otherwise the hotkeys
    // would stay paused.
    if (m_pausingHotkeys)
        HotkeyRegistry::shared().resume();
}

void JVShortcutRecorder::setKeyCombo(const std::optional<QVariantMap> &keyCombo)
{
    m_keyCombo = keyCombo;
    showKeyCombo(keyCombo);
}

void JVShortcutRecorder::clearKeyCombo()
{
    m_keyCombo.reset();
    showKeyCombo(std::nullopt);
    emit recordingFinished();
}

void JVShortcutRecorder::showKeyCombo(const std::optional<QVariantMap> &keyCombo)
{
    m_showing = true;
    // Empty for no combination and also for one with an unknown key. With key code 200 unknown,
    // the field is blank but the tooltip says "Key code 200" and the clear button shows.
    const std::optional<QKeySequence> sequence =
        keyCombo ? JVKeyCombo::keySequence(*keyCombo) : std::nullopt;
    setKeySequence(sequence.value_or(QKeySequence()));
    // A key this table does not know (stored on another system) still is a shortcut.
    setToolTip(keyCombo && !sequence
                   ? tr("Key code %1").arg(keyCombo->value(QStringLiteral("keyCode")).toInt())
                   : QString());
    m_clearAction->setVisible(keyCombo.has_value());
    m_showing = false;
}

void JVShortcutRecorder::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers() & JVKeyCombo::qtShortcutModifiers();
    // Accepted before any return, so no key goes on to the parent; an Escape passed on would close
    // a surrounding dialog.
    event->accept();
    // Ctrl+K arrives as a press of Ctrl and then one of K; the first is ignored and the second
    // carries both.
    if (isModifierKey(key))
        return;
    // Only bare keys edit the field; Ctrl+Delete passes on to be recorded.
    if (!modifiers) {
        switch (key) {
        case Qt::Key_Escape:
            // m_keyCombo was not touched, so redrawing it is enough and nothing is emitted.
            showKeyCombo(m_keyCombo);
            return;
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
            clearKeyCombo();
            return;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // The keyboard must still be able to leave the field.
            focusNextPrevChild(key == Qt::Key_Tab);
            return;
        default:
            break;
        }
    }
    // Shift+Tab arrives as Backtab with Shift set, so the switch above does not catch it.
    if (key == Qt::Key_Backtab && modifiers == Qt::ShiftModifier) {
        focusNextPrevChild(false);
        return;
    }
    if (JVKeyCombo::takesKeyFromTyping(Qt::Key(key), modifiers)) {
        QApplication::beep();
        return;
    }
    // An empty result means the key cannot be stored; it beeps and the old combination stays.
    const QVariantMap recorded = JVKeyCombo::keyComboForKeyPress(Qt::Key(key), modifiers);
    if (recorded.isEmpty()) {
        QApplication::beep();
        return;
    }
    // Stored before the signal goes out, since listeners read keyCombo().
    setKeyCombo(recorded);
    emit recordingFinished();
}

void JVShortcutRecorder::keyReleaseEvent(QKeyEvent *event)
{
    // The base class would start its timer for a multi-key sequence here.
    event->accept();
}

void JVShortcutRecorder::focusInEvent(QFocusEvent *event)
{
    // The flag pairs each pause with one resume, even if two focus events of a kind follow each
    // other.
    if (!m_pausingHotkeys) {
        m_pausingHotkeys = true;
        HotkeyRegistry::shared().pause();
    }
    QKeySequenceEdit::focusInEvent(event);
}

void JVShortcutRecorder::focusOutEvent(QFocusEvent *event)
{
    if (m_pausingHotkeys) {
        m_pausingHotkeys = false;
        HotkeyRegistry::shared().resume();
    }
    QKeySequenceEdit::focusOutEvent(event);
}

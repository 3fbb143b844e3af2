// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QKeySequenceEdit>
#include <QVariantMap>

#include <optional>

class QAction;

// Records one key combination as a key-combo dictionary ("keyCode", "modifierFlags") and shows
// one. A combination needs Ctrl, Alt or Super, except on a function key; Escape gives up the
// recording, Backspace, Delete or the clear button inside the field clear it. While it has the
// focus, global hotkeys are paused, so that a combination in use can be recorded again.
class JVShortcutRecorder : public QKeySequenceEdit
{
    Q_OBJECT

public:
    explicit JVShortcutRecorder(QWidget *parent = nullptr);
    ~JVShortcutRecorder() override;

    // Nothing when no shortcut is set.
    std::optional<QVariantMap> keyCombo() const { return m_keyCombo; }
    // Shows a stored value without counting as a recording: nothing is emitted.
    void setKeyCombo(const std::optional<QVariantMap> &keyCombo);

    // As the clear button does it.
    void clearKeyCombo();
    QAction *clearAction() const { return m_clearAction; }

signals:
    // The user has recorded a combination or cleared the field.
    void recordingFinished();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showKeyCombo(const std::optional<QVariantMap> &keyCombo);

    std::optional<QVariantMap> m_keyCombo;
    QAction *m_clearAction = nullptr;
    bool m_showing = false;
    bool m_pausingHotkeys = false;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

#include <memory>

class JVChapter;
class JVChapterDocument;
class QLabel;
class QLineEdit;
class QPushButton;

// A small window that stays above every other, for a host whose screen belongs to the recording
// program: the clock as large as the window allows, whether it records, the chapter that runs
// and the template that comes next, and big buttons for starting and setting chapters. While it
// is the window the host works in, a chapter's title or link is typed here, where the table's
// cell would open in the document's window.
class JVCompactWindow : public QWidget
{
    Q_OBJECT
public:
    explicit JVCompactWindow(JVChapterDocument &document, QWidget *parent = nullptr);

    QLabel *stateLabel() const { return m_stateLabel; }
    QLabel *clockLabel() const { return m_clockLabel; }
    QLabel *chapterLabel() const { return m_chapterLabel; }
    QLabel *chapterDurationLabel() const { return m_durationLabel; }
    QLabel *nextLabel() const { return m_nextLabel; }
    QPushButton *recordButton() const { return m_recordButton; }
    QPushButton *addButton() const { return m_addButton; }
    // The chapter title or link being typed here, hidden when none is.
    QLineEdit *typingField() const { return m_typingField; }

    // Whether this window takes the document's request to type into that column: a title or a
    // link, while it is the window the host works in.
    bool takesTyping(const QString &columnIdentifier) const;
    // The column ("title" or "link") whose text is being typed here and differs from the
    // chapter's; empty otherwise.
    QString typingColumn() const;

    void setWindowName(const QString &name);

signals:
    // Closed by the host: the window is hidden, not gone.
    void closed();
    void activated();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitClock();
    void showState();
    void showChapters();
    void showTimeText(const QString &clock, const QString &currentChapterDuration);
    void editRequested(const QString &columnIdentifier, qsizetype row);
    bool isTyping() const;
    void commitTyping();
    void closeTypingField();

    JVChapterDocument &m_document;
    QLabel *m_stateLabel;
    QLabel *m_clockLabel;
    QLabel *m_chapterLabel;
    QLineEdit *m_typingField;
    // The chapter whose title (or link) is being typed, and the text when the typing began.
    std::weak_ptr<JVChapter> m_editedChapter;
    bool m_editingLink = false;
    QString m_editedFrom;
    // The typing was handed in for a remote command's chapter and goes on where it was.
    bool m_keepTyping = false;
    QLabel *m_durationLabel;
    QLabel *m_nextLabel;
    QPushButton *m_recordButton;
    QPushButton *m_addButton;
    QString m_name;
    QString m_chapterTitle;
    QString m_nextTitle;
};

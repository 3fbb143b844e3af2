// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class JVChapterDocument;
class QLabel;
class QPushButton;

// A small window that stays above every other, for a host whose screen belongs to the recording
// program: the clock as large as the window allows, whether it records, the chapter that runs
// and the template that comes next, and big buttons for starting and setting chapters.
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

    void setWindowName(const QString &name);

signals:
    // Closed by the host: the window is hidden, not gone.
    void closed();
    void activated();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void fitClock();
    void showState();
    void showChapters();
    void showTimeText(const QString &clock, const QString &currentChapterDuration);

    JVChapterDocument &m_document;
    QLabel *m_stateLabel;
    QLabel *m_clockLabel;
    QLabel *m_chapterLabel;
    QLabel *m_durationLabel;
    QLabel *m_nextLabel;
    QPushButton *m_recordButton;
    QPushButton *m_addButton;
    QString m_name;
    QString m_chapterTitle;
    QString m_nextTitle;
};

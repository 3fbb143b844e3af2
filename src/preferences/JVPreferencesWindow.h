// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>
#include <QList>

class JVPreferencePane;
class QActionGroup;
class QIcon;
class JVPageStack;
class QToolBar;

// The preferences window: a toolbar with one item per pane, and the selected pane's page
// below it. Items are addressed by position; a flexible space counts as a position.
class JVPreferencesWindow : public QDialog
{
    Q_OBJECT

public:
    // Stands in the item list for a flexible space, which pushes the items after it right.
    static constexpr JVPreferencePane *FlexibleSpace = nullptr;

    // Takes the panes as children. Selects the first pane.
    explicit JVPreferencesWindow(const QList<JVPreferencePane *> &items, QWidget *parent = nullptr);

    // A pane that shows only its label, for a pane that is not written yet.
    static JVPreferencePane *
    placeholderPane(const QString &identifier, const QString &label, const QIcon &image);

    // Selects the pane at that position; a flexible space or a position out of range does
    // nothing.
    void selectPaneAtIndex(int index);
    // The next pane (step 1) or the previous one (-1), round the end: the keyboard's way
    // between panes, since toolbar buttons take no focus.
    void selectNeighbourPane(int step);
    int indexOfSelectedPane() const { return m_selected; }
    JVPreferencePane *selectedPane() const;
    JVPreferencePane *paneAtIndex(int index) const;

    // Shows the window, brings it to the front and gives it the keyboard.
    void makeKeyAndOrderFront();

    QToolBar *toolbar() const { return m_toolbar; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Sizes the window to the selected pane's room, never narrower than a line of text.
    void fitToSelectedPane();

    QList<JVPreferencePane *> m_items;
    QToolBar *m_toolbar = nullptr;
    QActionGroup *m_actions = nullptr;
    JVPageStack *m_pages = nullptr;
    QList<QAction *> m_itemActions;
    int m_selected = -1;
};

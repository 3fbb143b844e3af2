// SPDX-License-Identifier: GPL-3.0-or-later
#include "preferences/JVPreferencesWindow.h"
#include "preferences/JVPageStack.h"

#include "preferences/JVPreferencePane.h"

#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QLayout>
#include <QShortcut>
#include <QShowEvent>
#include <QSizePolicy>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// Puts a row of toolbar buttons above a stack of panes and keeps button, title, page and window
// size in step. Clicks, neighbour keys and the initial choice all go through selectPaneAtIndex,
// which refreshes the pane if the window is visible, shows its page and then fits the window. A
// hidden window leaves the refresh to showEvent. Item indices count the null entries that stand
// for gaps in the toolbar, whereas the page stack holds real panes only, so pages are chosen by
// pointer and not by index. The placeholder class here is a pane with nothing but its centred
// label.
class JVPlaceholderPane : public JVPreferencePane
{
public:
    JVPlaceholderPane(const QString &identifier, const QString &label, const QIcon &image)
        : m_identifier(identifier)
        , m_label(label)
        , m_image(image)
    {
        auto *layout = new QVBoxLayout(this);
        auto *text = new QLabel(label, this);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
    }

    QString identifier() const override { return m_identifier; }
    QIcon toolbarItemImage() const override { return m_image; }
    QString toolbarItemLabel() const override { return m_label; }

private:
    QString m_identifier;
    QString m_label;
    QIcon m_image;
};

} // namespace

JVPreferencesWindow::JVPreferencesWindow(const QList<JVPreferencePane *> &items, QWidget *parent)
    : QDialog(parent)
    , m_items(items)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_toolbar = new QToolBar(this);
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_actions = new QActionGroup(this);
    m_actions->setExclusive(true);

    m_pages = new JVPageStack(this);
    for (int index = 0; index < m_items.size(); ++index) {
        JVPreferencePane *pane = m_items.at(index);
        if (!pane) {
            auto *space = new QWidget(m_toolbar);
            space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
            // The gap gets an entry too, so that m_itemActions and m_items share the same indices.
            // For the items A, null, B, pane B is item 2 but page 1.
            m_itemActions.append(m_toolbar->addWidget(space));
            continue;
        }
        m_pages->addPage(pane);
        QAction *action = m_toolbar->addAction(pane->toolbarItemImage(), pane->toolbarItemLabel());
        action->setObjectName(pane->identifier());
        action->setCheckable(true);
        m_actions->addAction(action);
        connect(action, &QAction::triggered, this, [this, index] { selectPaneAtIndex(index); });
        // A pane in the background may change its room without resizing the window; it is fitted
        // when it is selected.
        connect(pane, &JVPreferencePane::roomChanged, this, [this, pane] {
            if (pane == selectedPane())
                fitToSelectedPane();
        });
        m_itemActions.append(action);
    }

    layout->addWidget(m_toolbar);
    layout->addWidget(m_pages, 1);

    // As between the tabs of a browser; a shortcut field takes these keys while it records.
    const std::pair<QKeySequence, int> neighbourKeys[] = {
        {QKeySequence(Qt::CTRL | Qt::Key_PageDown), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_Tab), 1},
        {QKeySequence(Qt::CTRL | Qt::Key_PageUp), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), -1},
        // X11 keyboards report Shift+Tab in either of these forms.
        {QKeySequence(Qt::CTRL | Qt::Key_Backtab), -1},
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), -1},
    };
    // The step is copied into the lambda because the key table is gone once the constructor
    // returns.
    for (const auto &[key, step] : neighbourKeys) {
        auto *shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] {
            selectNeighbourPane(step);
        });
    }

    // Closed with the key that closes a document's window.
    auto *close = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_W), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);

    // Picks the first real pane, skipping leading gaps. With no panes at all, nothing is selected.
    for (int index = 0; index < m_items.size(); ++index) {
        if (m_items.at(index)) {
            selectPaneAtIndex(index);
            break;
        }
    }
}

// The pane is created without a parent; it gets one when a window adds it to its page stack, and
// until then the caller has to keep track of it.
JVPreferencePane *JVPreferencesWindow::placeholderPane(const QString &identifier,
                                                       const QString &label,
                                                       const QIcon &image)
{
    return new JVPlaceholderPane(identifier, label, image);
}

JVPreferencePane *JVPreferencesWindow::paneAtIndex(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

JVPreferencePane *JVPreferencesWindow::selectedPane() const
{
    return paneAtIndex(m_selected);
}

void JVPreferencesWindow::selectPaneAtIndex(int index)
{
    JVPreferencePane *pane = paneAtIndex(index);
    if (!pane)
        return;
    m_selected = index;
    // setChecked emits toggled, not triggered, so this does not call the method again. The
    // exclusive group unchecks the previous button.
    m_itemActions.at(index)->setChecked(true);
    setWindowTitle(pane->toolbarItemLabel());
    // A hidden window refreshes its pane when it is shown.
    if (isVisible())
        pane->paneWillShow();
    m_pages->setCurrentPage(pane);
    fitToSelectedPane();
}

void JVPreferencesWindow::selectNeighbourPane(int step)
{
    const int count = int(m_items.size());
    // Gaps are stepped over, and after count tries the walk has come full circle and stops. An
    // empty list never enters the loop, so there is no division by zero below.
    for (int index = m_selected + step, tried = 0; tried < count; index += step, ++tried) {
        // In C++ the remainder of a negative number is negative, hence the added count: with 4
        // items, index -1 gives -1, then 3, then 3, the last item. Index 4 gives 0.
        const int wrapped = (index % count + count) % count;
        if (m_items.at(wrapped)) {
            selectPaneAtIndex(wrapped);
            return;
        }
    }
}

void JVPreferencesWindow::fitToSelectedPane()
{
    // Now, not when the pane's own layout request comes round, so its new room counts.
    if (JVPreferencePane *pane = selectedPane())
        pane->updateGeometry();
    m_pages->updateGeometry();
    // Recomputes the layout at once; otherwise sizeHint could still answer for the previous pane.
    layout()->activate();
    // Never narrower than a line of text, so a small pane does not leave a slit of a window.
    resize(sizeHint()
               .expandedTo(minimumSizeHint())
               .expandedTo(QSize(60 * fontMetrics().averageCharWidth(), 0)));
}

// For a hidden window, show() leads to showEvent and so to a fresh pane. For one already visible
// it only brings the window forward.
void JVPreferencesWindow::makeKeyAndOrderFront()
{
    show();
    raise();
    activateWindow();
}

// Spontaneous events come from the window system, such as restoring a minimised window, and do not
// reload the pane.
void JVPreferencesWindow::showEvent(QShowEvent *event)
{
    // Each opening shows the pane afresh: settings or devices may have changed meanwhile.
    if (!event->spontaneous()) {
        if (JVPreferencePane *pane = selectedPane())
            pane->paneWillShow();
    }
    QDialog::showEvent(event);
}

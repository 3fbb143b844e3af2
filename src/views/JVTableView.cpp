// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVTableView.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionSlider>

#include <utility>

namespace {

// The smallest the empty table's text is set in to fit.
constexpr double kSmallestPlaceholderPoints = 7.0;

// The view asks for the header's size hint whenever it lays out its rows, which every added
// chapter makes it do, and the base header measures each section's text through the style
// again most times. The hint depends only on what the header shows, so it is kept until that
// changes.
class JVHeaderView : public QHeaderView
{
public:
    using QHeaderView::QHeaderView;

    // Builds a fresh key on each call and compares it with the one the kept hint was made for, so
    // nobody has to report that a title, font or style changed. This still asks the model about
    // the visible sections, but a match measures no text. A new header holds an invalid hint and
    // so measures on its first call.
    QSize sizeHint() const override
    {
        Key key = currentKey();
        if (!m_hint.isValid() || key != m_key) {
            m_hint = QHeaderView::sizeHint();
            m_key = std::move(key);
        }
        return m_hint;
    }

private:
    // What the hint is taken to depend on. Anything else that comes to affect the base hint has to
    // be added here, or an outdated size is returned. The style is compared by address alone.
    struct Key
    {
        QFont font;
        const QStyle *style = nullptr;
        QList<QVariant> shown;
        bool sortIndicator = false;
        bool operator==(const Key &) const = default;
    };

    Key currentKey() const
    {
        Key key{font(), style(), {}, isSortIndicatorShown()};
        if (QAbstractItemModel *headerModel = model()) {
            const int sections = count();
            key.shown.reserve(2 * sections);
            for (int i = 0; i < sections; ++i) {
                if (isSectionHidden(i)) {
                    // A hidden section adds one empty entry where a visible one adds two, so
                    // hiding or showing a section changes the key: three sections with the middle
                    // one hidden give 2 + 1 + 2 = 5 entries. Changes to a hidden title do not
                    // count.
                    key.shown.append(QVariant());
                    continue;
                }
                key.shown.append(headerModel->headerData(i, orientation(), Qt::DisplayRole));
                key.shown.append(headerModel->headerData(i, orientation(), Qt::FontRole));
            }
        }
        return key;
    }

    // Mutable because sizeHint() is const in the base class and still has to store its result.
    mutable QSize m_hint;
    mutable Key m_key;
};

// A scroll bar painted in flat colours. The style's own bars are gradients and lines as tall as
// the table, which the raster engine fills line by line on its worker threads, waking them and
// waiting for them on every scroll step and every added chapter. Whole rectangles of one
// colour are filled at once. Geometry and handling stay the style's.
class JVScrollBar : public QScrollBar
{
public:
    using QScrollBar::QScrollBar;

protected:
    // The groove covers the whole widget and is filled first; the edge, the arrows and the handle
    // go on top of it in that order.
    void paintEvent(QPaintEvent *) override
    {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QStyle *style = this->style();
        const QPalette &colours = palette();
        QPainter painter(this);
        const bool vertical = orientation() == Qt::Vertical;
        const QColor groove = colours.color(QPalette::Window);
        painter.fillRect(rect(), groove);
        // A hairline where the bar meets the table.
        const QColor edge = colours.color(QPalette::Mid);
        painter.fillRect(vertical ? QRect(0, 0, 1, height()) : QRect(0, 0, width(), 1), edge);

        const auto part = [&](QStyle::SubControl control) {
            return style->subControlRect(QStyle::CC_ScrollBar, &option, control, this);
        };
        const auto pressedOrHovered = [&](QStyle::SubControl control) {
            return option.activeSubControls & control;
        };
        for (const auto &[control, arrow] :
             {std::pair{QStyle::SC_ScrollBarSubLine,
                        vertical ? QStyle::PE_IndicatorArrowUp : QStyle::PE_IndicatorArrowLeft},
              std::pair{QStyle::SC_ScrollBarAddLine,
                        vertical ? QStyle::PE_IndicatorArrowDown
                                 : QStyle::PE_IndicatorArrowRight}}) {
            const QRect area = part(control);
            // A style may have no arrow buttons, and its rectangle for them is then empty.
            if (area.isEmpty())
                continue;
            QStyleOption arrowOption;
            arrowOption.initFrom(this);
            arrowOption.rect = area.adjusted(3, 3, -3, -3);
            arrowOption.state = option.state;
            // Greys the arrow that can scroll no further: the first at the minimum, the second at
            // the maximum, and both when the two are equal.
            if (!isEnabled() || (control == QStyle::SC_ScrollBarSubLine ? value() == minimum()
                                                                        : value() == maximum()))
                arrowOption.state &= ~QStyle::State_Enabled;
            if (pressedOrHovered(control) && !isSliderDown() &&
                (option.state & QStyle::State_Sunken))
                painter.fillRect(area, colours.color(QPalette::Midlight));
            style->drawPrimitive(arrow, &arrowOption, &painter, this);
        }

        // Without a range, or when disabled, the bar has no handle to show; groove and arrows are
        // already painted.
        if (minimum() == maximum() || !isEnabled())
            return;
        const QRect slider = part(QStyle::SC_ScrollBarSlider);
        if (slider.isEmpty())
            return;
        // The side with the hairline gets one pixel more of margin: a vertical slider 16 pixels
        // wide gives a handle of 16 - 3 - 2 = 11.
        const QRect handle =
            vertical ? slider.adjusted(3, 1, -2, -1) : slider.adjusted(1, 3, -1, -2);
        // The text colour over the groove, so that the handle shows in light and dark palettes.
        const qreal share = isSliderDown()                                 ? 0.6
                            : pressedOrHovered(QStyle::SC_ScrollBarSlider) ? 0.5
                                                                           : 0.35;
        const QColor text = colours.color(QPalette::WindowText);
        // Mixes one colour channel in a straight line: groove 1.0, text 0.0 and a share of 0.35
        // give 0.65. The result is an opaque colour, so nothing has to be blended while filling.
        const auto mixed = [&](float a, float b) {
            return a + (b - a) * float(share);
        };
        painter.fillRect(handle,
                         QColor::fromRgbF(mixed(groove.redF(), text.redF()),
                                          mixed(groove.greenF(), text.greenF()),
                                          mixed(groove.blueF(), text.blueF())));
    }
};

} // namespace

// The view takes ownership of the header and the scroll bars and deletes the ones they replace.
JVTableView::JVTableView(QWidget *parent)
    : QTableView(parent)
{
    auto *header = new JVHeaderView(Qt::Horizontal, this);
    // As the view's own header is made.
    header->setSectionsClickable(true);
    header->setHighlightSections(true);
    setHorizontalHeader(header);
    setVerticalScrollBar(new JVScrollBar(Qt::Vertical, this));
    setHorizontalScrollBar(new JVScrollBar(Qt::Horizontal, this));
    // AnyKeyPressed is left out, which keeps a typed character from opening a cell. EditKeyPressed
    // has to stay, since edit() in keyPressEvent() names it as its trigger and would be refused
    // otherwise.
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
}

// Gathers changes instead of passing them on. A run keeps its first previous and its last current
// cell, so moving from row 1 to 2 to 3 within one turn of the event loop reaches the base view as
// a single move from 1 to 3.
void JVTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // An open editor is committed and closed now, as the base view does.
    if (state() == EditingState) {
        // Earlier changes go first, so the base view hears of them in the order they happened.
        flushSelectionUpdates();
        QTableView::currentChanged(current, previous);
        return;
    }
    if (!m_currentPending)
        m_pendingPrevious = previous;
    m_currentPending = true;
    // Held as persistent indexes, because rows may be inserted or removed before the flush; one
    // whose row is gone becomes invalid.
    m_pendingCurrent = current;
    if (!m_selectionUpdatesPending) {
        m_selectionUpdatesPending = true;
        // The flag is shared with selectionChanged(), so one queued call serves both kinds of
        // change. Qt drops the call if the view is destroyed first.
        QMetaObject::invokeMethod(this, &JVTableView::flushSelectionUpdates, Qt::QueuedConnection);
    }
}

// Both lists grow as unions over a run, so a row that is selected and then deselected before the
// flush is handed on in both.
void JVTableView::selectionChanged(const QItemSelection &selected, const QItemSelection &deselected)
{
    m_pendingSelected.merge(selected, QItemSelectionModel::Select);
    m_pendingDeselected.merge(deselected, QItemSelectionModel::Select);
    if (!m_selectionUpdatesPending) {
        m_selectionUpdatesPending = true;
        QMetaObject::invokeMethod(this, &JVTableView::flushSelectionUpdates, Qt::QueuedConnection);
    }
}

void JVTableView::flushSelectionUpdates()
{
    if (!m_selectionUpdatesPending)
        return;
    m_selectionUpdatesPending = false;
    const QItemSelection selected = std::exchange(m_pendingSelected, {});
    const QItemSelection deselected = std::exchange(m_pendingDeselected, {});
    if (!selected.isEmpty() || !deselected.isEmpty())
        QTableView::selectionChanged(selected, deselected);
    if (m_currentPending) {
        m_currentPending = false;
        const QModelIndex current = m_pendingCurrent;
        const QModelIndex previous = m_pendingPrevious;
        m_pendingCurrent = QPersistentModelIndex();
        m_pendingPrevious = QPersistentModelIndex();
        // Moved away and back before the view heard of it: nothing changed, and the editor
        // opened on that cell meanwhile stays.
        if (current != previous)
            QTableView::currentChanged(current, previous);
    }
}

void JVTableView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Enter on the keypad carries KeypadModifier, so that one is ignored; with Ctrl, Shift or Alt
    // the key goes to the base view.
    const bool opens = (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) &&
                       (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (opens && state() != EditingState && currentIndex().isValid()) {
        QModelIndex index = currentIndex();
        // With typing column 0, a fixed cell at row 5, column 2 leads to row 5, column 0. A column
        // the model lacks gives an invalid index, and nothing opens.
        if (!(model()->flags(index) & Qt::ItemIsEditable))
            index = index.siblingAtColumn(m_typingColumn);
        if (index.isValid() && (model()->flags(index) & Qt::ItemIsEditable)) {
            setCurrentIndex(index);
            edit(index, EditKeyPressed, event);
        }
        // Accepted even when no cell could be opened, so the key does not travel on to a parent
        // widget.
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void JVTableView::setPlaceholderText(const QString &text)
{
    m_placeholder = text;
    viewport()->update();
}

void JVTableView::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (m_placeholder.isEmpty() || !model() || model()->rowCount(rootIndex()) > 0)
        return;
    const int margin = fontMetrics().height();
    const QRect area = viewport()->rect().adjusted(margin, margin, -margin, -margin);
    // Cut off, the text would not say what to do: in a large font or a narrow table it is set
    // smaller until it fits, and what still does not fit runs off the bottom, not both ends.
    int flags = Qt::AlignCenter | Qt::TextWordWrap;
    QFont font = this->font();
    while (QFontMetrics(font).boundingRect(area, flags, m_placeholder).height() > area.height()) {
        if (font.pointSizeF() * 0.9 < kSmallestPlaceholderPoints) {
            flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
            break;
        }
        font.setPointSizeF(font.pointSizeF() * 0.9);
    }
    QPainter painter(viewport());
    painter.setFont(font);
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(area, flags, m_placeholder);
}

// The base method is deliberately not called, as it is the one that looks up the pointer. Its
// other task, fetching more rows at the end of the range, is therefore repeated here; without it a
// model that loads in steps would stop growing.
void JVTableView::verticalScrollbarValueChanged(int value)
{
    if (model() && verticalScrollBar()->maximum() == value && model()->canFetchMore(rootIndex()))
        model()->fetchMore(rootIndex());
}

// Leaves out the base method for the same reason, and fetches when scrolled fully sideways.
void JVTableView::horizontalScrollbarValueChanged(int value)
{
    if (model() && horizontalScrollBar()->maximum() == value && model()->canFetchMore(rootIndex()))
        model()->fetchMore(rootIndex());
}

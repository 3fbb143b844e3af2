// SPDX-License-Identifier: GPL-3.0-or-later
// The windows' own painting (table cells, check boxes, scroll bars, the clock) and the header's
// kept size hint: each must look and measure as what it stands in for.
#include "views/JVClockLabel.h"
#include "views/JVTableDelegate.h"
#include "views/JVTableView.h"

#include "TestWait.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

// Renders one cell into an image of its own, with no view painting involved, so two delegates
// given the same table, index and extra state can be compared pixel by pixel. The option carries
// the look; the cell's text and check state come from the index when the delegate paints.
QImage paintedCell(const QStyledItemDelegate &delegate,
                   const QTableView &table,
                   const QModelIndex &index,
                   QStyle::State extra)
{
    QStyleOptionViewItem option;
    option.initFrom(&table);
    option.widget = &table;
    // The origin is 0,0 because the image below is exactly this size. The elision test computes
    // its text width from the same 160, so the two must change together.
    option.rect = QRect(0, 0, 160, 24);
    option.state |= QStyle::State_Enabled | QStyle::State_Active | extra;
    option.font = table.font();
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, and parts a delegate leaves unpainted would
    // otherwise differ at random between two calls.
    image.fill(Qt::white);
    QPainter painter(&image);
    delegate.paint(&painter, option, index);
    // Painting has to be finished before the image is handed out, since a QImage should not be
    // copied while a painter is active on it.
    painter.end();
    return image;
}

// The largest difference of any channel of any pixel: a drawing kept on a transparent pixmap
// and laid over the cell rounds its soft edges a little differently from drawing in place.
int largestDifference(const QImage &a, const QImage &b)
{
    // Unequal sizes count as the greatest difference a channel can have; returning here also keeps
    // the loop from reading outside b.
    if (a.size() != b.size())
        return 255;
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Alpha is not compared. A pixel of 255,255,255 against 250,255,240 gives differences
            // of 5, 0 and 15, so it raises the result to at least 15.
            largest = std::max({largest,
                                std::abs(qRed(p) - qRed(q)),
                                std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    }
    return largest;
}

// An empty two-column model with a view on it. The model is declared first and so destroyed last,
// which means the view never outlives the model it points to.
struct Table
{
    QStandardItemModel model{0, 2};
    JVTableView view;
    Table()
    {
        view.setModel(&model);
        view.resize(400, 300);
    }
};

} // namespace

TEST(TablePaint, CheckBoxCellsLookAsTheStyleDrawsThemInEveryState)
{
    Table table;
    for (const Qt::CheckState state : {Qt::Unchecked, Qt::Checked}) {
        // The model takes ownership in appendRow, so nothing is deleted here. Row 0 ends up
        // unchecked and row 1 checked.
        auto *item = new QStandardItem;
        item->setCheckable(true);
        item->setCheckState(state);
        table.model.appendRow(item);
    }
    const JVTableDelegate ours;
    // The plain Qt delegate is the reference: it has the style draw the check box directly.
    const QStyledItemDelegate styles;
    // Twice each: the second drawing comes from what the first kept.
    for (int round = 0; round < 2; ++round) {
        for (int row = 0; row < 2; ++row) {
            for (const QStyle::State extra :
                 {QStyle::State(QStyle::State_None), QStyle::State(QStyle::State_Selected)}) {
                const QModelIndex index = table.model.index(row, 0);
                EXPECT_LE(largestDifference(paintedCell(ours, table.view, index, extra),
                                            paintedCell(styles, table.view, index, extra)),
                          8)
                    << "row " << row << ", selected " << bool(extra & QStyle::State_Selected);
            }
        }
    }
    // Checked and unchecked do differ, so the comparison above means something.
    EXPECT_GT(largestDifference(paintedCell(ours, table.view, table.model.index(0, 0), {}),
                                paintedCell(ours, table.view, table.model.index(1, 0), {})),
              100);
}

TEST(TablePaint, TextThatDoesNotFitIsElidedToTheCellsWidth)
{
    Table table;
    const QString longText = QStringLiteral("Listener questions, the week's news and a long tail");
    // The text's room is the cell less the style's focus frame margin and a pixel each side.
    const int margin =
        table.view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &table.view) + 1;
    // The width must match the room the delegate leaves: with a focus frame margin of 2, margin is
    // 3 and the text gets 160 - 6 = 154 pixels.
    const QString elided =
        QFontMetrics(table.view.font()).elidedText(longText, Qt::ElideRight, 160 - 2 * margin);
    // If the whole text fitted, both rows would hold the same string and comparing them would
    // prove nothing.
    ASSERT_NE(elided, longText);
    table.model.appendRow(new QStandardItem(longText));
    table.model.appendRow(new QStandardItem(elided));
    const JVTableDelegate delegate;
    const auto cell = [&](int row) {
        return paintedCell(delegate, table.view, table.model.index(row, 0), {});
    };
    // Row 0 has to be shortened while painting, whereas row 1 already holds the shortened text and
    // fits as it is. The images are compared exactly, without the tolerance used for check boxes.
    EXPECT_EQ(cell(0), cell(1));
    // Kept text is drawn the same the second time.
    EXPECT_EQ(cell(0), cell(0));
}

TEST(TablePaint, TheHeaderHintFollowsItsTextsAndFont)
{
    Table table;
    table.model.setHorizontalHeaderLabels({QStringLiteral("Title"), QStringLiteral("Link")});
    QHeaderView *header = table.view.horizontalHeader();
    const int oneLine = header->sizeHint().height();
    // Asking again with nothing changed must give the same height, whether the hint is kept or
    // measured anew.
    EXPECT_EQ(header->sizeHint().height(), oneLine);

    // A line break in one label has to make the header taller, so a hint kept from the one-line
    // labels may not survive a change of header texts.
    table.model.setHorizontalHeaderLabels(
        {QStringLiteral("Title\nof the chapter"), QStringLiteral("Link")});
    const int twoLines = header->sizeHint().height();
    EXPECT_GT(twoLines, oneLine);

    // Doubling relies on a font sized in points; pointSizeF() is -1 for one sized in pixels.
    QFont larger = header->font();
    larger.setPointSizeF(larger.pointSizeF() * 2);
    header->setFont(larger);
    EXPECT_GT(header->sizeHint().height(), twoLines);

    // New rows change neither the column labels nor the font, so the height must still reflect the
    // two lines in the larger font.
    table.model.insertRows(0, 50);
    EXPECT_GT(header->sizeHint().height(), twoLines);
}

TEST(TablePaint, TheScrollBarDrawsItsSliderWhereTheStyleHandlesIt)
{
    Table table;
    table.model.setRowCount(500);
    // The view has to be shown so that it lays out its rows and gives the scroll bar a range; the
    // assertion below stops the test if there is nothing to scroll.
    table.view.show();
    QScrollBar *bar = table.view.verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    // Asks the style where the slider belongs, reading the bar's values afresh on each call, so
    // the same lambda serves before and after the move.
    const auto sliderRect = [&] {
        QStyleOptionSlider option;
        option.initFrom(bar);
        option.orientation = bar->orientation();
        option.minimum = bar->minimum();
        option.maximum = bar->maximum();
        option.sliderPosition = bar->sliderPosition();
        option.sliderValue = bar->value();
        option.singleStep = bar->singleStep();
        option.pageStep = bar->pageStep();
        option.upsideDown = bar->invertedAppearance();
        return bar->style()->subControlRect(
            QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, bar);
    };
    const QRect top = sliderRect();
    QImage image = bar->grab().toImage();
    // The centre is sampled to stay clear of soft or rounded edges.
    const QColor slider = image.pixelColor(top.center());
    const QColor groove = bar->palette().color(QPalette::Window);
    EXPECT_NE(slider, groove);

    bar->setValue(bar->maximum());
    const QRect bottom = sliderRect();
    // The two positions must not overlap, or the old centre could still be covered by the slider
    // and the groove check below would fail wrongly.
    ASSERT_FALSE(bottom.intersects(top));
    image = bar->grab().toImage();
    EXPECT_EQ(image.pixelColor(bottom.center()), slider);
    EXPECT_EQ(image.pixelColor(top.center()), groove);
}

namespace {

// The bounds of what differs from the corner pixel, the background.
QRect inkBounds(const QImage &image)
{
    // The corner must be free of ink and the image not empty, since this pixel decides what counts
    // as background.
    const QRgb background = image.pixel(0, 0);
    // Starts as a null rectangle, which uniting ignores: ink at 3,5 and 10,8 gives left 3, top 5,
    // right 10, bottom 8. An image without ink returns it unchanged, and isEmpty() is then true.
    QRect bounds;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

} // namespace

TEST(TablePaint, TheClockDrawsItsTextWhereAndAsALabelWould)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(font.pointSizeF() * 2);
    QPalette red;
    red.setColor(QPalette::WindowText, Qt::red);
    QLabel plain;
    JVClockLabel clock;
    // The cast gives both list entries the type QLabel *, without which the list's type could not
    // be deduced. Both labels get identical settings, so differences come from the drawing alone.
    for (QLabel *label : {&plain, static_cast<QLabel *>(&clock)}) {
        label->setFont(font);
        label->setPalette(red);
        label->setAlignment(Qt::AlignCenter);
        label->resize(320, 70);
    }
    // The second text is two characters longer, so the clock has to centre it anew instead of
    // reusing the first text's position.
    for (const QString &text : {QStringLiteral("01:23:45.6"), QStringLiteral("100:00:00.0")}) {
        plain.setText(text);
        clock.setText(text);
        const QImage expected = plain.grab().toImage();
        const QImage drawn = clock.grab().toImage();
        const QRect expectedInk = inkBounds(expected);
        const QRect drawnInk = inkBounds(drawn);
        ASSERT_FALSE(expectedInk.isEmpty());
        EXPECT_NEAR(drawnInk.left(), expectedInk.left(), 2) << text.toStdString();
        EXPECT_NEAR(drawnInk.right(), expectedInk.right(), 2) << text.toStdString();
        EXPECT_NEAR(drawnInk.top(), expectedInk.top(), 2) << text.toStdString();
        EXPECT_NEAR(drawnInk.bottom(), expectedInk.bottom(), 2) << text.toStdString();
        // Edge pixels may be blended with the background, so one pixel of pure red is enough to
        // show that the palette's text colour is used.
        bool sawRed = false;
        for (int y = drawnInk.top(); y <= drawnInk.bottom() && !sawRed; ++y) {
            for (int x = drawnInk.left(); x <= drawnInk.right() && !sawRed; ++x)
                sawRed = drawn.pixelColor(x, y) == QColor(Qt::red);
        }
        EXPECT_TRUE(sawRed);
    }
}

// The empty table's text is drawn whole in any font and a narrow table: none of it is cut off
// at the edges of the room it is given, inside a margin of a line.
TEST(TablePaint, TheEmptyTablesTextIsNeverCutOff)
{
    const QString text = QStringLiteral(
        "Nothing here yet. Add a row with the button below, or copy a list as text and import "
        "it from the clipboard.\n\nOne line per row, starting with a hyphen and a space; a web "
        "address on that line or the lines below it becomes the link.");
    for (const double points : {13.0, 18.0, 30.0}) {
        // One size is narrow and tall, forcing many wrapped lines; the other is wide and low,
        // leaving little height.
        for (const QSize size : {QSize(260, 400), QSize(600, 260)}) {
            SCOPED_TRACE(testing::Message()
                         << points << " pt in " << size.width() << " x " << size.height());
            Table table;
            QFont font = table.view.font();
            font.setPointSizeF(points);
            table.view.setFont(font);
            table.view.resize(size);
            table.view.setPlaceholderText(text);
            QWidget *viewport = table.view.viewport();
            const QImage drawn = viewport->grab().toImage();
            const QRect ink = inkBounds(drawn);
            ASSERT_FALSE(ink.isEmpty());
            const int margin = QFontMetrics(font).height();
            // With a line height of 20, a 260 by 400 viewport leaves columns 20 to 239 and rows 20
            // to 379. Ink on the first or last row could mean a cut line, so the vertical checks
            // are strict; a wrapped line may fill the width, so the sides may touch.
            const QRect room = viewport->rect().adjusted(margin, margin, -margin, -margin);
            EXPECT_GT(ink.top(), room.top());
            EXPECT_LT(ink.bottom(), room.bottom());
            EXPECT_GE(ink.left(), room.left());
            EXPECT_LE(ink.right(), room.right());
        }
    }
}

TEST(TablePaint, MovingTheCurrentCellCommitsAndClosesAnOpenEditorAtOnce)
{
    Table table;
    for (const char *title : {"Intro", "News", "Outro"})
        table.model.appendRow(new QStandardItem(QString::fromLatin1(title)));
    table.view.show();
    const QModelIndex first = table.model.index(0, 0);
    table.view.setCurrentIndex(first);
    table.view.edit(first);
    // The editor is a child of the viewport and may be deleted once editing ends; QPointer then
    // becomes null instead of dangling.
    const QPointer<QLineEdit> editor = table.view.viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Intro, typed"));

    // The move goes through the selection model, not the view's own setCurrentIndex, so the view
    // has to react to the change of current cell.
    table.view.selectionModel()->setCurrentIndex(table.model.index(2, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    // No event loop has run since the move, so the typed text must have reached the model within
    // the call itself.
    EXPECT_EQ(first.data().toString(), QStringLiteral("Intro, typed"));
    // Closing may leave deletion to the event loop, so a hidden editor counts as closed just as a
    // deleted one does.
    EXPECT_TRUE(!editor || !editor->isVisible());

    // Without an editor the cells are repainted a turn later; the view follows at once.
    table.view.selectionModel()->setCurrentIndex(table.model.index(1, 0),
                                                 QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(table.view.currentIndex(), table.model.index(1, 0));
    // Lets work put off to a later turn run, then checks that it neither moved the current cell
    // nor disturbed the committed text.
    jvtest::runEventLoopFor(20);
    EXPECT_EQ(table.view.currentIndex(), table.model.index(1, 0));
    EXPECT_EQ(first.data().toString(), QStringLiteral("Intro, typed"));
}

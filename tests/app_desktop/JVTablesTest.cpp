// SPDX-License-Identifier: GPL-3.0-or-later
// The document window's tables as a host meets them: typing into them, their columns at any
// font, size and mode, and the layout a file's window comes back with.
#include "app/JVDesktopDialogs.h"
#include "app/JVDocumentController.h"
#include "core/TextFile.h"
#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVChapterDocumentWindow.h"
#include "views/JVTableColumns.h"
#include "views/JVTableView.h"
#include "views/JVTemplatesDrawer.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "TestWait.h"

#include <gtest/gtest.h>

namespace {

using jvtest::waitUntil;

// Stands in for the desktop's dialogs with fixed answers. An alert is kept in a list instead of
// being shown, so a refused entry does not stop the test at a message box, and a test can count
// the alerts and read them afterwards.
class AnsweringDialogs : public JVDesktopDialogs
{
public:
    bool isApplicationActive() const override { return true; }
    bool isOptionKeyHeld() const override { return false; }
    void runAlert(const QString &message, const QString &informative) override
    {
        // Both parts go into one string, so a test can look for a phrase without knowing which of
        // the two holds it.
        alerts << message + QStringLiteral(" / ") + informative;
    }
    QStringList alerts;
};

// The editor open in a table's cell, if any.
QLineEdit *openEditor(QTableView *view)
{
    // Qt makes a cell's editor a child of the viewport, not of the view. A closed editor is
    // deleted later from the event loop, so one may still be found here after it has closed; the
    // visibility check leaves it out.
    for (QLineEdit *editor : view->viewport()->findChildren<QLineEdit *>()) {
        if (editor->isVisible())
            return editor;
    }
    return nullptr;
}

bool isEditing(QTableView *view)
{
    return openEditor(view) != nullptr;
}

// Tests name a column by its identifier, so they keep working when the order of the columns
// changes.
int column(const char *identifier)
{
    return JVChapterTableModel::columnOf(QString::fromLatin1(identifier));
}

// Drags the right edge of a header section with the mouse, as the user widens or narrows it.
void dragSectionEdge(QHeaderView *header, int section, int width)
{
    QWidget *viewport = header->viewport();
    const int edge = header->sectionViewportPosition(section) + header->sectionSize(section) - 1;
    const int y = viewport->height() / 2;
    const QPoint to(edge + width - header->sectionSize(section), y);
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(edge, y));
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, to);
}

// Gives each test a controller of its own on top of process-wide settings and one process-wide
// document environment. SetUp puts the shared state into a known form before the controller is
// built, and TearDown takes the controller down before the environment. The dialogs are declared
// before the controller because the controller is built on a reference to them and must not
// outlive them.
class TablesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Autosaves from an earlier test would otherwise still be there when this test's
        // controller is built.
        QDir(JVDocumentController::autosaveDirectory()).removeRecursively();
        JVSettingsManager::registerDefaults();
        // With this off, the row numbers in the tests count only the chapters that they add
        // themselves.
        JVSettingsManager::setCreateNewChapterOnStart(false);
        // Settings outlast a test: the column test ends with absolute time on and the font at 30.
        // Both are set again here, so the order of the tests does not matter.
        JVSettingsManager::setShowAbsoluteTime(false);
        JVSettingsManager::setFontSize(13.0);
        // The environment is given the address of a fixture member, so it has to be taken out
        // again before the fixture goes.
        JVDocumentEnvironment::install(&dialogs);
        controller = std::make_unique<JVDocumentController>(dialogs);
    }
    void TearDown() override
    {
        // Several tests leave their document edited. Resetting the counts means that the
        // controller goes down with no changes outstanding.
        for (const auto &document : controller->documents())
            document->resetChangeCount();
        // The controller goes while the environment is still installed, as its documents may turn
        // to it until they are gone.
        controller.reset();
        JVDocumentEnvironment::install(nullptr);
    }

    // A window showing chapters at the given times, titled A, B, C...
    JVChapterDocumentWindow *windowWithChapters(const QList<double> &times)
    {
        // The fixture keeps the document as well, so a test can compare what the window shows with
        // what the document holds.
        document = controller->newDocument();
        char title = 'A';
        // The times should be passed in rising order if titles are to follow rows: 10, 20, 30
        // gives A, B, C in rows 0, 1, 2.
        for (const double time : times) {
            auto chapter = JVChapter::create();
            chapter->setTimeStamp(time);
            chapter->setTitle(QString(QLatin1Char(title++)));
            // Each chapter gets a real date that differs by its own time, so a chapter at 10 s has
            // 700000010. The absolute time mode then has a date to work with.
            chapter->setRealDate(PlistDate{700000000.0 + time});
            document->addChapter(chapter);
        }
        // Adding the chapters is preparation, so no undo step for it is left when the test begins.
        document->undoManager().removeAllActions();
        JVChapterDocumentWindow *window = controller->windowForDocument(document.get());
        window->activateWindow();
        // Handles the events that showing and activating the window have queued, so the caller can
        // send keys and read sizes straight away.
        QApplication::processEvents();
        return window;
    }

    QTableView *table(JVChapterDocumentWindow *window) { return window->tableView(); }

    QTemporaryDir dir;
    AnsweringDialogs dialogs;
    std::unique_ptr<JVDocumentController> controller;
    std::shared_ptr<JVChapterDocument> document;
};

TEST_F(TablesTest, OnlyADoubleClickF2OrEnterOpensACell)
{
    JVChapterDocumentWindow *window = windowWithChapters({0.0, 10.0});
    QTableView *view = table(window);
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, column("title")));

    // A stray key on a selected row changes nothing: Space then Return once blanked a title.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_X, Qt::Key_1}) {
        QTest::keyClick(view, key);
        EXPECT_FALSE(isEditing(view)) << key;
    }
    // The title is checked as well as the editor, because a key could change the chapter without
    // an editor staying open.
    EXPECT_EQ(document->chapterManager().chapterAtIndex(0)->title(), QStringLiteral("A"));

    // Enter on a cell that cannot be typed into opens the row's title.
    view->setCurrentIndex(view->model()->index(0, column("number")));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(isEditing(view));
    EXPECT_EQ(view->currentIndex().column(), column("title"));
    QLineEdit *editor = openEditor(view);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("A"));
    // Escape closes the editor without handing its text in, which leaves the view free for the
    // next way of opening a cell.
    QTest::keyClick(editor, Qt::Key_Escape);
    EXPECT_FALSE(isEditing(view));

    // F2 opens the current cell; what is typed then goes in.
    view->setCurrentIndex(view->model()->index(1, column("link")));
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_TRUE(isEditing(view));
    editor = openEditor(view);
    ASSERT_TRUE(editor);
    // Typing replaces selected text; without this the address would be added to whatever the cell
    // already held.
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("https://example.org"));
    QTest::keyClick(editor, Qt::Key_Return);
    // Qt's item delegate commits on Return through a queued call, so the chapter has its link only
    // after the event loop has run.
    QApplication::processEvents();
    EXPECT_EQ(document->chapterManager().chapterAtIndex(1)->link(),
              QStringLiteral("https://example.org"));

    // A double click opens the cell under the pointer.
    const QModelIndex title = view->model()->index(1, column("title"));
    // visualRect() gives viewport coordinates, which is why the clicks below go to the viewport
    // and not to the view.
    const QPoint centre = view->visualRect(title).center();
    // A real double click begins with a plain click, which makes this cell the current one. Until
    // then the link cell edited above is current.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre);
    EXPECT_TRUE(isEditing(view));
    EXPECT_EQ(view->currentIndex(), title);
}

TEST_F(TablesTest, TheTimeCellTakesForgivingInputAndOffersRefusedTextAgain)
{
    JVChapterDocumentWindow *window = windowWithChapters({10.0, 20.0, 30.0});
    QTableView *view = table(window);
    view->setFocus();
    const auto type = [&](int row, const QString &text) {
        view->setCurrentIndex(view->model()->index(row, column("time")));
        QTest::keyClick(view, Qt::Key_F2);
        QLineEdit *editor = openEditor(view);
        if (!editor)
            return false;
        editor->selectAll();
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        QApplication::processEvents();
        return true;
    };
    const JVChapterPtr a = document->chapterManager().chapterAtIndex(0);

    // "1:05" is 65 s, and the fraction is a decimal one: .5 is half a second.
    ASSERT_TRUE(type(0, QStringLiteral("00:00:07.5")));
    EXPECT_EQ(view->model()->index(0, column("time")).data().toString(),
              QStringLiteral("00:00:07.500"));
    EXPECT_TRUE(dialogs.alerts.isEmpty());

    // The re-sort takes the chapter to the end and the selection goes with it.
    ASSERT_TRUE(type(0, QStringLiteral("1:05")));
    EXPECT_EQ(a->timeStamp(), 65.0);
    EXPECT_EQ(document->chapterManager().indexOfChapter(a), 2);
    EXPECT_EQ(document->selectedChapter(), a);
    ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view->selectionModel()->selectedRows().first().row(), 2);

    // A time that cannot be read says which forms there are, and the text comes back to mend.
    ASSERT_TRUE(type(2, QStringLiteral("1:05:x")));
    EXPECT_EQ(a->timeStamp(), 65.0);
    ASSERT_TRUE(waitUntil([&] { return dialogs.alerts.size() == 1; }));
    EXPECT_TRUE(dialogs.alerts.first().contains(QStringLiteral("01:02:03,5")));
    ASSERT_TRUE(waitUntil([&] { return isEditing(view); }));
    QLineEdit *editor = openEditor(view);
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->text(), QStringLiteral("1:05:x"));
    EXPECT_EQ(view->currentIndex(), view->model()->index(2, column("time")));
    editor->selectAll();
    QTest::keyClicks(editor, QStringLiteral("1:05.25"));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents(); // the editor hands its text in from the event loop
    EXPECT_EQ(a->timeStamp(), 65.25);
    EXPECT_EQ(dialogs.alerts.size(), 1);
}

// Enter on a cell opened and left as it was changes nothing and leaves nothing to undo. The
// time cell shows its time cut to the millisecond: read back, a time between two milliseconds
// would move, and in absolute mode the fraction of the date would take a chapter at 0 below
// zero, disabling it.
TEST_F(TablesTest, EnterOnAnUnchangedCellChangesNothing)
{
    document = controller->newDocument();
    for (const double time : {0.0, 1.2346, -0.0004}) {
        auto chapter = JVChapter::create();
        chapter->setTimeStamp(time);
        chapter->setTitle(QStringLiteral("Title "));
        chapter->setLink(QStringLiteral("https://example.org"));
        chapter->setEnabled(time >= 0.0);
        chapter->setRealDate(PlistDate{700000000.0004 + time});
        document->addChapter(chapter);
    }
    JVChapterDocumentWindow *window = controller->windowForDocument(document.get());
    window->activateWindow();
    QTableView *view = table(window);
    view->setFocus();
    const auto state = [&] {
        QStringList shown;
        for (const auto &chapter : document->chapterManager().allChapters()) {
            shown << QString::number(chapter->timeStamp(), 'g', 17) +
                         (chapter->enabled() ? QStringLiteral(" on ") : QStringLiteral(" off ")) +
                         QString::number(chapter->realDate()->secondsSinceReferenceDate, 'g', 17) +
                         chapter->title() + chapter->link();
        }
        return shown.join(QStringLiteral(" | ")).toStdString();
    };
    const std::string before = state();
    struct Case
    {
        const char *column;
        bool absolute;
    };
    for (const Case &c :
         {Case{"time", false}, Case{"time", true}, Case{"title", false}, Case{"link", false}}) {
        JVSettingsManager::setShowAbsoluteTime(c.absolute);
        for (int row = 0; row < 3; ++row) {
            SCOPED_TRACE(testing::Message()
                         << c.column << " absolute " << c.absolute << " row " << row);
            document->undoManager().removeAllActions();
            view->setCurrentIndex(view->model()->index(row, column(c.column)));
            QTest::keyClick(view, Qt::Key_F2);
            QLineEdit *editor = openEditor(view);
            ASSERT_TRUE(editor);
            QTest::keyClick(editor, Qt::Key_Return);
            QApplication::processEvents();
            EXPECT_FALSE(isEditing(view));
            EXPECT_EQ(state(), before);
            document->undoManager().closeGroup();
            EXPECT_FALSE(document->undoManager().canUndo());
        }
    }
    EXPECT_TRUE(dialogs.alerts.isEmpty());
}

// Every fitted column shows its widest possible text in full, and its header, in the table's
// own font and style: whatever the font size, the time mode or the scale.
void expectTextFits(JVChapterDocumentWindow *window)
{
    QTableView *view = window->tableView();
    const QFontMetrics metrics(view->font());
    QHeaderView *header = view->horizontalHeader();
    // Room that Qt's common style leaves beside an item's text: the focus frame margin plus one
    // pixel, on both sides. A margin of 2 gives 2 * (2 + 1) = 6 pixels.
    const int margin =
        2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    // The first template is for the time column, the second for the duration. Absolute mode
    // replaces only the first.
    QStringList widest = {QStringLiteral("-00:00:00.000"), QStringLiteral("-00:00:00")};
    if (JVSettingsManager::showAbsoluteTime())
        widest[0] = QStringLiteral("00:00:00.000 0000-00-00");
    // Digits need not be equally wide in every font, so each one is tried in all the places: 4
    // turns the second template into -44:44:44.
    for (char digit = '0'; digit <= '9'; ++digit) {
        for (const int c : {column("time"), column("duration")}) {
            // A hidden section has size 0 and would fail any comparison.
            if (header->isSectionHidden(c))
                continue;
            QString text = widest.at(c == column("time") ? 0 : 1);
            text.replace(QLatin1Char('0'), QLatin1Char(digit));
            EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(text) + margin)
                << text.toStdString();
        }
    }
    const QAbstractItemModel *model = view->model();
    // The second pass measures what the cells really show, which may be wider than the templates
    // above.
    for (int c = 0; c < model->columnCount(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        // The header's own wish is its full text.
        EXPECT_GE(header->sectionSize(c), header->sectionSizeHint(c)) << c;
        // Titles and links can be of any length, so only their headers are required to fit.
        if (c == column("title") || c == column("link"))
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, c).data().toString();
            EXPECT_GE(header->sectionSize(c), metrics.horizontalAdvance(text) + margin)
                << text.toStdString();
        }
    }
}

TEST_F(TablesTest, ColumnsFitTheirTextAtEveryFontAndInBothModes)
{
    // The times are picked for their width: a negative one needs a minus sign, 3599.999 is 59 min
    // 59.999 s, and 363599 is 100 h 59 min 59 s, with three digits for the hours.
    JVChapterDocumentWindow *window = windowWithChapters({-3.5, 0.0, 3599.999, 363599.0});
    window->resize(1100, 560);
    for (const double size : {8.0, 13.0, 18.0, 30.0}) {
        for (const bool absolute : {false, true}) {
            SCOPED_TRACE(testing::Message() << "font " << size << " absolute " << absolute);
            // Font and mode change while the window is open, so the columns have to be fitted
            // again in place, not just when the window is built.
            JVSettingsManager::setFontSize(size);
            JVSettingsManager::setShowAbsoluteTime(absolute);
            QApplication::processEvents();
            // The widths are read only once the viewport accepts updates again.
            ASSERT_TRUE(
                waitUntil([&] { return window->tableView()->viewport()->updatesEnabled(); }));
            expectTextFits(window);
        }
    }
}

TEST_F(TablesTest, TitleStretchesAndKeepsPriorityInASmallWindow)
{
    JVChapterDocumentWindow *window = windowWithChapters({0.0, 10.0});
    QTableView *view = table(window);
    QHeaderView *header = view->horizontalHeader();
    const int averageCharacter = QFontMetrics(view->font()).averageCharWidth();

    window->resize(1100, 560);
    QApplication::processEvents();
    const int wideTitle = header->sectionSize(column("title"));
    window->resize(1400, 560);
    QApplication::processEvents();
    // The window grows by 300 pixels and the title has to gain more than 200 of them, which leaves
    // less than 100 to the other columns together.
    EXPECT_GT(header->sectionSize(column("title")), wideTitle + 200);
    EXPECT_FALSE(header->isSectionHidden(column("link")));

    // At 400 x 250 the title still has room; the link makes way first.
    window->resize(400, 250);
    QApplication::processEvents();
    // The least room for a title is counted in average characters of the table's font, so the
    // limit follows the font.
    EXPECT_GE(header->sectionSize(column("title")), 12 * averageCharacter);
    // Width of all the columns but the link. Hidden sections add nothing to length(), so the link
    // is taken off only while it shows: a length of 420 with a link of 80 leaves 340, which must
    // fit the viewport without scrolling.
    const int used =
        header->length() -
        (header->isSectionHidden(column("link")) ? 0 : header->sectionSize(column("link")));
    EXPECT_LE(used, view->viewport()->width());
    // Even at this size the fitted columns may not be cut to make room for the title.
    expectTextFits(window);

    // The drawer: the title takes the room, the link what the user gives it.
    window->resize(1100, 560);
    window->setDrawerOpen(true);
    QApplication::processEvents();
    QHeaderView *drawerHeader = window->drawer()->tableView()->horizontalHeader();
    EXPECT_EQ(drawerHeader->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_GT(drawerHeader->sectionSize(0), drawerHeader->sectionSize(1));
}

// The link columns keep the widths the user drags them to and no other: the header also
// resizes them itself while the window or the drawer is small or hidden, down to a pixel,
// which kept would hide the column for good. A width too narrow, dragged or kept by an
// earlier version, becomes the narrowest that shows the header.
TEST_F(TablesTest, OnlyTheUsersDragGivesTheLinkColumnsTheirWidth)
{
    JVChapterDocumentWindow *window = windowWithChapters({0.0, 10.0});
    window->show();
    window->setDrawerOpen(true);
    const auto settle = [] {
        QApplication::processEvents();
        QApplication::processEvents();
    };
    settle();
    struct Case
    {
        QTableView *table;
        JVTableColumns *columns;
        int link;
    };
    const QList<Case> cases{Case{window->tableView(), window->columns(), column("link")},
                            Case{window->drawer()->tableView(), window->drawer()->columns(), 1}};
    const auto dragged = [](const Case &c) {
        return c.columns->userWidths().value(QStringLiteral("link")).toInt();
    };
    for (const Case &c : cases) {
        QHeaderView *header = c.table->horizontalHeader();
        const int width = header->sectionSizeHint(c.link) + 20;
        dragSectionEdge(header, c.link, width);
        settle();
        EXPECT_EQ(dragged(c), width);
        EXPECT_EQ(header->sectionSize(c.link), width);
    }
    const int tableWidth = dragged(cases.at(0));
    const int drawerWidth = dragged(cases.at(1));

    for (const QSize size : {QSize(100, 50), QSize(300, 200), QSize(1100, 560)}) {
        window->resize(size);
        for (const bool open : {false, true}) {
            window->setDrawerOpen(open);
            settle();
        }
    }
    window->hide();
    window->resize(200, 100);
    settle();
    window->showMaximized();
    settle();
    window->showNormal();
    window->resize(1100, 560);
    settle();
    EXPECT_EQ(dragged(cases.at(0)), tableWidth);
    EXPECT_EQ(dragged(cases.at(1)), drawerWidth);

    for (const Case &c : cases) {
        QHeaderView *header = c.table->horizontalHeader();
        const int least = header->sectionSizeHint(c.link);
        dragSectionEdge(header, c.link, 2);
        settle();
        EXPECT_GE(dragged(c), least);
        EXPECT_FALSE(header->isSectionHidden(c.link));
        EXPECT_GE(header->sectionSize(c.link), least);

        c.columns->setUserWidths({{QStringLiteral("link"), 1}});
        settle();
        EXPECT_FALSE(header->isSectionHidden(c.link));
        EXPECT_GE(header->sectionSize(c.link), least);
    }
}

// The clock stays in sight in a narrow window, down to the narrowest the window goes: the
// other toolbar items make way for it.
TEST_F(TablesTest, TheClockStaysInANarrowWindow)
{
    JVChapterDocumentWindow *window = windowWithChapters({0.0});
    window->show();
    for (const int width : {1100, 700, 550, 450, 350, 200}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        window->resize(width, 400);
        QApplication::processEvents();
        QApplication::processEvents();
        QLabel *clock = window->clockLabel();
        EXPECT_TRUE(clock->isVisible());
        const QRect shown(clock->mapTo(window, QPoint(0, 0)), clock->size());
        EXPECT_TRUE(window->rect().contains(shown)) << shown.x() << " " << shown.width();
    }
}

// In a narrow window the open drawer gives way: the chapters keep their time and a title.
TEST_F(TablesTest, TheChaptersKeepTheirRoomBesideTheDrawerInANarrowWindow)
{
    JVChapterDocumentWindow *window = windowWithChapters({0.0});
    window->show();
    window->resize(900, 400);
    window->setDrawerOpen(true);
    window->resize(420, 400);
    const int room = window->fontMetrics().averageCharWidth() * 40;
    ASSERT_TRUE(jvtest::waitUntil([&] { return window->tableView()->width() >= room; }))
        << window->tableView()->width();
    // Closed, it asks for nothing: the window narrows as far as the toolbar lets it.
    window->setDrawerOpen(false);
    EXPECT_TRUE(waitUntil([&] { return window->tableView()->minimumWidth() == 0; }));
}

TEST_F(TablesTest, AFileComesBackWithItsWindowDrawerAndColumns)
{
    const QString first = dir.filePath(QStringLiteral("First.jelvane"));
    const QString second = dir.filePath(QStringLiteral("Second.jelvane"));
    for (const QString &path : {first, second}) {
        JVChapterDocument empty;
        ASSERT_TRUE(TextFile::writeAtomically(path, empty.documentData(), nullptr));
    }
    const int linkColumn = column("link");
    {
        const auto document = controller->openDocument(first);
        JVChapterDocumentWindow *window = controller->windowForDocument(document.get());
        EXPECT_FALSE(window->isDrawerOpen());
        window->resize(900, 420);
        window->setDrawerOpen(true);
        QApplication::processEvents();
        dragSectionEdge(window->tableView()->horizontalHeader(), linkColumn, 150);
        dragSectionEdge(window->drawer()->tableView()->horizontalHeader(), 1, 60);
        ASSERT_TRUE(window->close());
    }
    const QByteArray fileBytes = [&] {
        QByteArray bytes;
        TextFile::readAll(first, &bytes, nullptr);
        return bytes;
    }();
    {
        const auto document = controller->openDocument(first);
        JVChapterDocumentWindow *window = controller->windowForDocument(document.get());
        QApplication::processEvents();
        EXPECT_EQ(window->size(), QSize(900, 420));
        EXPECT_TRUE(window->isDrawerOpen());
        EXPECT_EQ(window->tableView()->horizontalHeader()->sectionSize(linkColumn), 150);
        EXPECT_EQ(window->drawer()->tableView()->horizontalHeader()->sectionSize(1), 60);
        ASSERT_TRUE(window->close());
    }
    {
        // Another file keeps the defaults, and the document file itself is untouched.
        const auto document = controller->openDocument(second);
        JVChapterDocumentWindow *window = controller->windowForDocument(document.get());
        EXPECT_EQ(window->size(), QSize(1100, 560));
        EXPECT_FALSE(window->isDrawerOpen());
    }
    QByteArray after;
    TextFile::readAll(first, &after, nullptr);
    EXPECT_EQ(after, fileBytes);
}

TEST_F(TablesTest, TheClipboardImportSaysWhatItReadOrWhatItExpects)
{
    JVChapterDocumentWindow *window = windowWithChapters({});
    JVTemplatesDrawer *drawer = window->drawer();
    window->setDrawerOpen(true);
    auto *table = static_cast<JVTableView *>(drawer->tableView());
    EXPECT_TRUE(table->placeholderText().contains(JVTemplatesViewController::runningOrderFormat()));
    EXPECT_TRUE(
        JVTemplatesViewController::runningOrderFormat().contains(QStringLiteral("\u201c- ")));

    QApplication::clipboard()->setText(QStringLiteral("Headlines\nWeather\n"));
    drawer->importButton()->menu()->actions().first()->trigger();
    EXPECT_EQ(drawer->tableView()->model()->rowCount(), 0);
    EXPECT_TRUE(drawer->importStatus()->isVisibleTo(window));
    EXPECT_TRUE(
        drawer->importStatus()->text().contains(JVTemplatesViewController::runningOrderFormat()));
    EXPECT_FALSE(document->isDocumentEdited());

    QApplication::clipboard()->setText(
        QStringLiteral("- Headlines\n- Weather https://example.org\n"));
    drawer->importButton()->menu()->actions().first()->trigger();
    EXPECT_EQ(drawer->tableView()->model()->rowCount(), 2);
    EXPECT_EQ(drawer->importStatus()->text(),
              QStringLiteral("Imported 2 templates from the clipboard."));
    EXPECT_TRUE(document->isDocumentEdited());
    // The next change of the list makes it old news.
    drawer->addButton()->click();
    EXPECT_EQ(drawer->tableView()->model()->rowCount(), 3);
    EXPECT_FALSE(drawer->importStatus()->isVisibleTo(window));
}

} // namespace

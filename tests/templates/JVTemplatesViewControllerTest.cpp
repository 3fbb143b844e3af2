// SPDX-License-Identifier: GPL-3.0-or-later
#include "templates/JVTemplatesViewController.h"
#include "templates/JVTemplatesTableModel.h"
#include "templates/JVTemplatesViewControllerDelegate.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Exercises the template list's controller: importing from text, adding, removing, dragging and
// editing cells. The fixture joins a controller to a delegate that counts update calls, and tests
// compare the count before and after a step to tell a real change from one that did nothing. Some
// tests build further controllers on the same delegate, which is why they read the count afresh
// instead of expecting a fixed total. A model tester watches the fixture's own controller
// throughout, so its row and data signals are checked along with the results.
class CountingDelegate : public JVTemplatesViewControllerDelegate
{
public:
    void templatesViewControllerDidUpdateChapters(JVTemplatesViewController *) override
    {
        ++updates;
    }
    QString templatesViewControllerRefusalToTake(qsizetype) const override { return {}; }
    int updates = 0;
};

class TemplatesTest : public ::testing::Test
{
protected:
    // Reads the chapter manager and not the table model, so the tests compare the stored templates
    // in row order.
    QStringList titles() const
    {
        QStringList result;
        for (const auto &chapter : controller.chapterManager().chapters())
            result << chapter->title();
        return result;
    }
    QStringList links() const
    {
        QStringList result;
        for (const auto &chapter : controller.chapterManager().chapters())
            result << chapter->link();
        return result;
    }

    // Members are built in this order and destroyed in reverse: the controller takes the
    // delegate's address and the tester takes the controller's model, so neither may be declared
    // earlier.
    CountingDelegate delegate;
    JVTemplatesViewController controller{&delegate};
    QAbstractItemModelTester tester{controller.model(),
                                    QAbstractItemModelTester::FailureReportingMode::Fatal};
};

TEST_F(TemplatesTest, ImportReadsTitleLinesAndTheirFirstLinks)
{
    // A title line is a dash, one blank and some text. Only that one blank is dropped, so "-
    // Spaced" gives " Spaced", while "-Intro" opens nothing. A link goes to the latest title above
    // it in the same string, and a title keeps the first it meets.
    const struct
    {
        const char *name;
        QStringList items;
        QStringList titles;
        QStringList links;
    } cases[] = {
        {"three titles", {"- Intro\n- News\n- Outro"}, {"Intro", "News", "Outro"}, {"", "", ""}},
        {"link on a following line, later links ignored",
         {"- Intro\nsee https://example.org/a for more\nand www.other.com"},
         {"Intro"},
         {"https://example.org/a"}},
        {"link in the title line stays in the title",
         {"- News from example.com/today"},
         {"News from example.com/today"},
         {"example.com/today"}},
        {"short lines and missing blanks open nothing",
         {"-\n- \n-Intro\nstray line example.org\n-  Spaced"},
         {" Spaced"},
         {""}},
        {"Windows line ends leave no carriage return",
         {"- A\r\n- B\r\nwww.b.org\r\n"},
         {"A", "B"},
         {"", "www.b.org"}},
        {"items never share a template",
         {"- First", "www.example.org\n- Second"},
         {"First", "Second"},
         {"", ""}},
        {"nothing on the clipboard", {}, {}, {}},
    };
    for (const auto &c : cases) {
        JVTemplatesViewController fresh(&delegate);
        const int before = delegate.updates;
        // The return value is the number of templates read, not of strings given.
        EXPECT_EQ(fresh.importFromStrings(c.items), c.titles.size()) << c.name;
        QStringList t, l;
        for (const auto &chapter : fresh.chapterManager().chapters()) {
            t << chapter->title();
            l << chapter->link();
        }
        EXPECT_EQ(t, c.titles) << c.name;
        EXPECT_EQ(l, c.links) << c.name;
        // Reading nothing changes nothing, so nothing is marked as edited.
        EXPECT_EQ(delegate.updates, before + (c.titles.isEmpty() ? 0 : 1)) << c.name;
    }
}

TEST_F(TemplatesTest, LinkInStringFindsTheLeftmostAddress)
{
    // The scheme and host match in any letter case and come back as written; the address ends at
    // the blank before "now".
    EXPECT_EQ(JVTemplatesViewController::linkInString("go to HTTPS://Example.ORG/x?y=1 now"),
              QStringLiteral("HTTPS://Example.ORG/x?y=1"));
    EXPECT_FALSE(JVTemplatesViewController::linkInString("no address here").has_value());
}

TEST_F(TemplatesTest, AddInsertsAfterTheSelectionAndOpensTheTitle)
{
    controller.importFromStrings({"- A\n- B\n- C"});
    // A list that gains rows has one selected.
    EXPECT_EQ(controller.selectedRow(), 0);
    controller.selectRow(1);
    // The spy starts after the import and the selection, so it records only what addTemplate asks
    // for.
    QSignalSpy edits(&controller, &JVTemplatesViewController::editRequested);
    controller.addTemplate();
    // With row 1 selected the new, untitled row goes in at 2 and pushes C down to 3.
    EXPECT_EQ(titles(), QStringList({"A", "B", "", "C"}));
    EXPECT_EQ(controller.selectedRow(), 2);
    // An ASSERT, because the next lines index the first record and would read past an empty list.
    ASSERT_EQ(edits.size(), 1);
    EXPECT_EQ(edits.at(0).at(0).toString(), QStringLiteral("title"));
    EXPECT_EQ(edits.at(0).at(1).value<qsizetype>(), 2);

    controller.selectRow(3);
    controller.importFromStrings({"- D"});
    EXPECT_EQ(titles().last(), QStringLiteral("D"));

    controller.selectRow(0);
    controller.removeSelectedTemplate();
    EXPECT_EQ(titles(), QStringList({"B", "", "C", "D"}));
    // Removing row 0 leaves the selection on row 0, which now holds B.
    EXPECT_EQ(controller.selectedRow(), 0);
    // With no row selected, removing does nothing and the delegate hears nothing.
    controller.selection()->clear();
    const int before = delegate.updates;
    controller.removeSelectedTemplate();
    EXPECT_EQ(delegate.updates, before);

    // The selected template leaves otherwise (a chapter took it): the list that keeps rows
    // keeps one selected, so that "−" and "+" still act where the host looks.
    controller.selectRow(1);
    // This goes straight to the chapter manager, so the controller has to follow a removal it did
    // not start itself.
    controller.chapterManager().removeChapterAtIndex(1);
    EXPECT_EQ(controller.selectedRow(), 0);
}

TEST_F(TemplatesTest, DragMovesOneRowWithinItsOwnTableOnly)
{
    // The target is a gap counted before the move: taking 0 to gap 3 puts it in front of the old
    // row 3, at final index 2. Gaps 1 and 2 both border row 1, so either leaves the order alone,
    // and gap 4 is the end of four rows.
    const struct
    {
        qsizetype from, to;
        QStringList expected;
    } cases[] = {
        {0, 3, {"1", "2", "0", "3"}},
        {3, 0, {"3", "0", "1", "2"}},
        {1, 1, {"0", "1", "2", "3"}},
        {1, 2, {"0", "1", "2", "3"}},
        {0, 4, {"1", "2", "3", "0"}},
    };
    for (const auto &c : cases) {
        JVTemplatesViewController list(&delegate);
        list.importFromStrings({"- 0\n- 1\n- 2\n- 3"});
        const int before = delegate.updates;
        EXPECT_TRUE(list.dropRows(list.mimeDataForRows({c.from}), c.to));
        QStringList t;
        for (const auto &chapter : list.chapterManager().chapters())
            t << chapter->title();
        EXPECT_EQ(t, c.expected) << c.from << "->" << c.to;
        // Even a drop that leaves the order as it was is accepted and reported once.
        EXPECT_EQ(delegate.updates, before + 1);
    }

    controller.importFromStrings({"- A\n- B"});
    // Row 2 is the gap after the last of two rows. With true as the second argument the drop is
    // refused, even at a row that exists.
    EXPECT_TRUE(controller.canDropAt(2, false));
    EXPECT_FALSE(controller.canDropAt(1, true));

    // Another document's drag, or a damaged one, never moves a row here.
    JVTemplatesViewController other(nullptr);
    other.importFromStrings({"- X\n- Y\n- Z\n- W\n- V"});
    EXPECT_FALSE(controller.dropRows(other.mimeDataForRows({4}), 0));
    // Row 0 exists in both lists, so this refusal must come from the drag's origin and not from a
    // range check.
    EXPECT_FALSE(controller.dropRows(other.mimeDataForRows({0}), 0));
    EXPECT_FALSE(controller.dropRows(QByteArray("junk"), 0));
    // The list's own drags are checked too: row 5 is not among its two rows, and 9 lies past its
    // last gap.
    EXPECT_FALSE(controller.dropRows(controller.mimeDataForRows({5}), 0));
    EXPECT_FALSE(controller.dropRows(controller.mimeDataForRows({0}), 9));
    EXPECT_EQ(titles(), QStringList({"A", "B"}));
}

// A template edit is an edit of the document, so it is saved like one.
TEST_F(TemplatesTest, CellEditsChangeTheTemplateAndTellTheDelegate)
{
    controller.importFromStrings({"- A"});
    // Read after the import, which notifies the delegate itself.
    const int before = delegate.updates;
    QSignalSpy changed(controller.model(), &QAbstractItemModel::dataChanged);
    // The first edit goes through the model, as a view would make it, and the later ones through
    // the controller; both ways must store, notify and emit dataChanged alike.
    EXPECT_TRUE(controller.model()->setData(
        controller.model()->index(0, 0), QStringLiteral("Intro"), Qt::EditRole));
    controller.setCellValue(QStringLiteral("x.org"), "link", 0);
    controller.setCellValue(QStringLiteral("x.org"), "link", 0);
    controller.setCellValue(QStringLiteral("?"), "title", 3);
    EXPECT_EQ(controller.cellValue("title", 0).toString(), "Intro");
    EXPECT_EQ(controller.cellValue("link", 0).toString(), "x.org");
    // A column name the controller does not answer for gives an invalid value.
    EXPECT_FALSE(controller.cellValue("time", 0).isValid());
    // Two real changes; the same text again and a row that is not there change nothing.
    EXPECT_EQ(delegate.updates, before + 2);
    EXPECT_EQ(changed.size(), 2);
}

} // namespace

// SPDX-License-Identifier: GPL-3.0-or-later
// Shows the real application under an X server in one look (light or dark palette, any
// QT_SCALE_FACTOR), saves a picture of the main window and of each preference pane, and fails
// when any of them shows a text cut off.
// Usage: jv_screenshots OUTPUT_DIR light|dark
#include "app/JVApplication.h"
#include "app/JVDocumentController.h"
#include "core/EventLoop.h"
#include "core/UserDefaults.h"
#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"
#include "preferences/JVPreferencePane.h"
#include "preferences/JVPreferencesWindow.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVChapterDocumentWindow.h"
#include "views/JVCompactWindow.h"
#include "views/JVTableColumns.h"
#include "views/JVTemplatesDrawer.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include "TestWait.h"

#include <cstdio>

namespace {

// The checks add to this list and carry on, so one run reports every cut text it meets. main()
// prints the list at the end and turns a non-empty one into exit code 1.
QStringList g_faults;

void fault(const QString &where, const QString &what)
{
    g_faults << where + QStringLiteral(": ") + what;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x2b, 0x2b, 0x2e), base(0x1e, 0x1e, 0x20), text(0xe8, 0xe8, 0xea);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3e));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0xa0));
    p.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x78, 0xae, 0xed));
    p.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4c));
    p.setColor(QPalette::Midlight, QColor(0x40, 0x40, 0x44));
    p.setColor(QPalette::Mid, QColor(0x30, 0x30, 0x33));
    p.setColor(QPalette::Dark, QColor(0x18, 0x18, 0x1a));
    p.setColor(QPalette::Shadow, Qt::black);
    // Setting a role without naming a group sets it for all groups, the disabled one included. The
    // grey for disabled text must therefore come after the colours above, or they would overwrite
    // it.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(0x80, 0x80, 0x86));
    return p;
}

// A text is cut off when the widget is narrower than its text needs.
void checkTexts(QWidget *top, const QString &where)
{
    // Hidden labels are left out, as their width need not come from a finished layout, and so are
    // wrapping ones, which grow in height instead. For a plain label the minimum size hint is the
    // room its whole text takes.
    for (QLabel *label : top->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap())
            continue;
        if (label->width() < label->minimumSizeHint().width())
            fault(where,
                  QStringLiteral("label \u201c%1\u201d is %2 px of %3")
                      .arg(label->text())
                      .arg(label->width())
                      .arg(label->minimumSizeHint().width()));
    }
    // Buttons are held to their full size hint, which counts the frame and icon along with the
    // text. Buttons without a text have nothing to cut off.
    for (QAbstractButton *button : top->findChildren<QAbstractButton *>()) {
        if (!button->isVisible() || button->text().isEmpty())
            continue;
        if (button->width() < button->sizeHint().width())
            fault(where,
                  QStringLiteral("button \u201c%1\u201d is %2 px of %3")
                      .arg(button->text())
                      .arg(button->width())
                      .arg(button->sizeHint().width()));
    }
    for (QComboBox *box : top->findChildren<QComboBox *>()) {
        if (box->isVisible() && box->width() < box->minimumSizeHint().width())
            fault(where, QStringLiteral("list \u201c%1\u201d is cut").arg(box->currentText()));
    }
}

// Every column but title and link shows its cells and its header in full.
void checkTable(QTableView *table, const QString &where)
{
    const QFontMetrics metrics(table->font());
    // Qt's item views draw text inset on both sides by the style's focus margin plus one pixel.
    // With a style margin of 2 that is 2 * (2 + 1) = 6 pixels.
    const int margin =
        2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
    QHeaderView *header = table->horizontalHeader();
    const QAbstractItemModel *model = table->model();
    for (int c = 0; c < model->columnCount(); ++c) {
        if (header->isSectionHidden(c))
            continue;
        const QString name = model->headerData(c, Qt::Horizontal).toString();
        // The header is checked in every visible column, those of variable width included.
        if (header->sectionSize(c) < header->sectionSizeHint(c))
            fault(where, QStringLiteral("header \u201c%1\u201d is cut").arg(name));
        // Only columns of fixed width are held to their cells; with any other resize mode the
        // check ends at the header.
        if (header->sectionResizeMode(c) != QHeaderView::Fixed)
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString text = model->index(row, c).data().toString();
            // The margin belongs to the need: a text 60 pixels wide with a margin of 6 asks for
            // 66, so a column of 65 is reported.
            if (header->sectionSize(c) < metrics.horizontalAdvance(text) + margin)
                fault(where, QStringLiteral("cell \u201c%1\u201d of %2 is cut").arg(text, name));
        }
    }
}

// Once the window shows every change: a table holds its repaints back for a moment.
void settle(JVChapterDocumentWindow *window)
{
    // The order matters: pending events may start a pause in the table's repaints, so they run
    // first, then the pause is waited out, then the display is brought up to date and the
    // resulting events are handled. Measuring or grabbing earlier could catch old widths.
    QCoreApplication::processEvents();
    jvtest::waitUntil([window] { return window->tableView()->viewport()->updatesEnabled(); });
    window->document()->updateDisplay();
    QCoreApplication::processEvents();
}

bool save(QWidget *widget, const QString &path)
{
    widget->repaint();
    QCoreApplication::processEvents();
    // grab() has the widget paint itself into a picture instead of copying the screen, so a window
    // lying on top does not get into it.
    const QPixmap picture = widget->grab();
    if (!picture.save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Shows a window and waits until the window system exposes it. The handle is tested first because
// a widget has none until its native window is created. False means the wait ran out, and main()
// then gives up, as sizes and pictures would mean little.
bool shown(QWidget *widget)
{
    widget->show();
    widget->raise();
    widget->activateWindow();
    return jvtest::waitUntil(
        [widget] { return widget->windowHandle() && widget->windowHandle()->isExposed(); });
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: jv_screenshots OUTPUT_DIR light|dark\n");
        // Wrong usage gets its own exit code, apart from the 1 for cut texts and failed pictures.
        return 2;
    }
    QTemporaryDir home;
    // Set before the application object exists, so that paths worked out during its construction
    // already lie in the temporary home. That directory is declared before the application and so
    // is removed after it.
    qputenv("XDG_DATA_HOME", home.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath(QStringLiteral("config")).toLocal8Bit());
    const QString look = QString::fromLocal8Bit(argv[2]);
    // Has to come before the constructor, because that is where Qt sets up its event dispatcher;
    // the result is handed back right after it.
    const bool loopChosen = EventLoop::chooseQtsOwn();
    JVApplication app(argc, argv, {0, QStringList()});
    EventLoop::forgetChoice(loopChosen);
    UserDefaults::setStandardFile(home.filePath(QStringLiteral("settings.ini")));
    // Needs the application object, since the default font is known only once that exists.
    JVSettingsManager::registerDefaults(QApplication::font().pointSizeF());
    JVSettingsManager::setCreateNewChapterOnStart(false);
    // Without a desktop's platform theme Qt draws Fusion; the dark look is a dark palette on it.
    if (look == QLatin1String("dark"))
        QApplication::setPalette(darkPalette());
    // Keeps the pictures of different looks apart: "dark" at a scale factor of 2 gives
    // window-dark-2x.png. An unset factor reads as 0 and adds nothing.
    const QString suffix =
        look +
        (qEnvironmentVariableIntValue("QT_SCALE_FACTOR") == 2 ? QStringLiteral("-2x") : QString());
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());

    // A show under way: chapters set, the running order half used, the clock running.
    app.applicationDidFinishLaunching({}, false);
    const auto document = app.currentOrLastDocument();
    document->templateViewController().importFromStrings(
        {QStringLiteral("- Weather\n- Listener mail\n  https://example.org/mail\n- Outro\n")});
    const struct
    {
        double time;
        const char *title;
        const char *link;
    } chapters[] = {
        {0.0, "Welcome", ""},
        {95.4, "Headlines", "https://example.org/news"},
        {612.25, "Interview: building a community radio", "https://example.org/radio"},
        {1730.5, "Music", ""},
    };
    for (const auto &c : chapters) {
        auto chapter = JVChapter::create();
        chapter->setTimeStamp(c.time);
        chapter->setTitle(QString::fromUtf8(c.title));
        chapter->setLink(QString::fromUtf8(c.link));
        // The real dates start from a fixed number and keep the gaps of the time stamps, so the
        // absolute times do not depend on the day of the run.
        chapter->setRealDate(PlistDate{788000000.0 + c.time});
        document->addChapter(chapter);
    }
    // Lies 112.7 seconds past the last chapter at 1730.5, so every chapter is inside the recording
    // when it is started.
    document->setDuration(1843.2);
    document->toggleRecording();
    // Filling the document is not something a user did, so it leaves no steps to undo.
    document->undoManager().removeAllActions();
    JVChapterDocumentWindow *window = app.documentController().windowForDocument(document.get());
    // Size, drawer and selection are settled before the window is shown and measured, because the
    // column widths depend on the room there is.
    window->resize(1100, 560);
    window->setDrawerOpen(true);
    document->selectRow(2);
    if (!shown(window))
        return 1;
    settle(window);
    checkTable(window->tableView(), QStringLiteral("window"));
    checkTable(window->drawer()->tableView(), QStringLiteral("drawer"));
    checkTexts(window, QStringLiteral("window"));
    bool ok = save(window, out.filePath(QStringLiteral("window-%1.png").arg(suffix)));

    // Absolute times at the table's largest font, where columns are widest.
    JVSettingsManager::setShowAbsoluteTime(true);
    JVSettingsManager::setFontSize(18.0);
    settle(window);
    checkTable(window->tableView(), QStringLiteral("window, absolute time at 18 pt"));
    // save() stands first, so that a failure earlier on does not keep this picture from being
    // taken; the failure still counts in the result.
    ok = save(window, out.filePath(QStringLiteral("window-absolute-%1.png").arg(suffix))) && ok;
    // Put back before the next views, which are to be checked and pictured with the normal font.
    JVSettingsManager::setShowAbsoluteTime(false);
    JVSettingsManager::setFontSize(QApplication::font().pointSizeF());

    // The compact mode beside a recording program.
    window->setCompactMode(true);
    // Asked for only after the mode is switched on, and still tested for null before it is shown.
    JVCompactWindow *compact = window->compactWindow();
    if (!compact || !shown(compact))
        return 1;
    settle(window);
    checkTexts(compact, QStringLiteral("compact mode"));
    ok = save(compact, out.filePath(QStringLiteral("compact-%1.png").arg(suffix))) && ok;
    window->setCompactMode(false);

    app.openPreferences();
    JVPreferencesWindow *preferences = app.preferencesWindow();
    for (int index = 0; index < preferences->toolbar()->actions().size(); ++index) {
        // An entry of the toolbar without a pane behind it is passed over.
        JVPreferencePane *pane = preferences->paneAtIndex(index);
        if (!pane)
            continue;
        preferences->selectPaneAtIndex(index);
        if (!shown(preferences))
            return 1;
        // Lets the newly chosen pane be laid out before its texts are measured.
        QCoreApplication::processEvents();
        // The label, in small letters, becomes part of the file name, so each pane needs a label
        // of its own or a later picture replaces an earlier one.
        const QString name = pane->toolbarItemLabel().toLower();
        checkTexts(preferences, QStringLiteral("preferences ") + name);
        ok = save(preferences,
                  out.filePath(QStringLiteral("preferences-%1-%2.png").arg(name, suffix))) &&
             ok;
    }

    for (const QString &text : std::as_const(g_faults))
        std::fprintf(stderr, "cut off: %s\n", qPrintable(text));
    // Stops the recording and clears the change count, so the application ends with a document
    // that is neither running nor marked as changed.
    document->toggleRecording();
    document->resetChangeCount();
    // Success needs both: every picture written and not one cut text.
    return ok && g_faults.isEmpty() ? 0 : 1;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVApplication.h"
#include "app/JVDesktopDialogs.h"
#include "app/JVDocumentController.h"
#include "document/JVChapterDocument.h"
#include "document/JVDocumentEnvironment.h"
#include "templates/JVTemplatesViewController.h"
#include "views/JVChapterDocumentWindow.h"

#include "media/MediaTestSupport.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

// Chapters from other files and into audio files, from a document window's File menu.

namespace {

// Runs the shared application's own import and export calls against a fresh untitled document and
// files in a temporary directory. The menu test only checks which items stand where; the others
// call the application directly and then look at the chapters, the undo state or the written audio
// file. Alerts are collected by an installed environment, except in the markup test, which opens
// the real message box. A JVApplication must exist before any test starts, and the audio test
// needs ffmpeg and ffprobe.
JVApplication &application()
{
    return *JVApplication::sharedApplication();
}

// The alerts, answered at once instead of waiting for a click.
class AlertsNoted : public JVDocumentEnvironment
{
public:
    // Message and detail are joined into one string, so a single prefix check covers the whole
    // message and the start of the detail.
    void runAlert(const QString &message, const QString &informative) override
    {
        alerts << message + QStringLiteral(" / ") + informative;
    }
    QStringList alerts;
};

// Separators become "-" so that positions match the menu, and the mnemonic ampersands stay in the
// texts.
QStringList itemTexts(QMenu *menu)
{
    QStringList texts;
    for (QAction *item : menu->actions())
        texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return texts;
}

// The text must match exactly, ampersand included. Null means either that no item has it or that
// the item opens no submenu.
QMenu *submenu(QMenu *menu, const QString &text)
{
    for (QAction *item : menu->actions()) {
        if (item->text() == text)
            return item->menu();
    }
    return nullptr;
}

class ChapterFilesMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(dir.isValid());
        JVDocumentEnvironment::install(&environment);
        document = application().documentController().newDocument();
    }
    void TearDown() override
    {
        application().documentController().closeAllForQuit();
        // Closing as for quitting keeps untitled work in the autosave folder, so the folder can
        // only be cleared afterwards; otherwise this test's document would be left for a later
        // start.
        QDir(JVDocumentController::autosaveDirectory()).removeRecursively();
        // The collecting environment is a member and dies with the fixture, so the application's
        // dialogs are put back before that.
        JVDocumentEnvironment::install(&application().dialogs());
    }

    AlertsNoted environment;
    QTemporaryDir dir;
    std::shared_ptr<JVChapterDocument> document;
};

TEST_F(ChapterFilesMenuTest, TheFileMenuImportsAndTheExportMenuWritesIntoAudio)
{
    JVChapterDocumentWindow *window =
        application().documentController().windowForDocument(document.get());
    ASSERT_TRUE(window);
    QMenu *file = window->menuBar()->actions().first()->menu();
    ASSERT_TRUE(file);
    const QStringList fileItems = itemTexts(file);
    const qsizetype import = fileItems.indexOf(QStringLiteral("&Import Chapters\u2026"));
    // Stops the test when the item is missing: indexOf would give -1, and the next check would
    // then look at item 0.
    ASSERT_GE(import, 0);
    EXPECT_EQ(fileItems.value(import + 1), QStringLiteral("&Export"));
    QMenu *exportMenu = submenu(file, QStringLiteral("&Export"));
    ASSERT_TRUE(exportMenu);
    const QStringList exportItems = itemTexts(exportMenu);
    // The audio entry stands last, set off by a separator: in a menu of five items, index 3 is the
    // separator and index 4 the entry.
    EXPECT_EQ(exportItems.at(exportItems.size() - 2), QStringLiteral("-"));
    // Ampersands are removed here, so the entry's mnemonic can change without failing the test.
    EXPECT_EQ(QString(exportItems.last()).remove(QLatin1Char('&')),
              QStringLiteral("Chapters into Audio File\u2026"));
}

TEST_F(ChapterFilesMenuTest, ImportAddsChaptersOrTemplatesAndABadFileChangesNothing)
{
    const QString vtt = dir.filePath(QStringLiteral("chapters.vtt"));
    // Two cues make two chapters, and the &amp; in the second shows that entities are decoded, as
    // its title is expected to be "News & Notes".
    mediatest::writeFile(vtt,
                         "WEBVTT\n\n00:00.000 --> 00:10.000\nIntro\n\n"
                         "00:10.000 --> 01:00.000\nNews &amp; Notes\n");
    ASSERT_TRUE(application().importChaptersFromFile(*document, vtt, false));
    document->undoManager().closeGroup();
    ASSERT_EQ(document->chapterManager().count(), 2);
    EXPECT_EQ(document->chapterManager().chapterAtIndex(1)->title(),
              QStringLiteral("News & Notes"));
    EXPECT_EQ(document->undoManager().undoActionName(), QStringLiteral("Import Chapters"));

    // The same file with the flag set to true goes to the templates: they hold two afterwards,
    // while the chapters stay at two instead of growing to four.
    ASSERT_TRUE(application().importChaptersFromFile(*document, vtt, true));
    EXPECT_EQ(document->templateViewController().chapterManager().count(), 2);
    EXPECT_EQ(document->chapterManager().count(), 2);
    EXPECT_TRUE(environment.alerts.isEmpty());

    const QString prose = dir.filePath(QStringLiteral("letter.txt"));
    mediatest::writeFile(prose, "Dear listeners\n");
    // Taken before the refused import, because an unchanged chapter count alone would not show
    // that no edit was recorded.
    const int edits = document->changeCount();
    EXPECT_FALSE(application().importChaptersFromFile(*document, prose, false));
    EXPECT_EQ(document->chapterManager().count(), 2);
    EXPECT_EQ(document->changeCount(), edits);
    ASSERT_EQ(environment.alerts.size(), 1);
    EXPECT_TRUE(environment.alerts.first().startsWith(
        QStringLiteral("The chapters could not be imported. / letter.txt: The file is in none")))
        << environment.alerts.first().toStdString();
}

// What a file holds reaches the alerts as text: markup in it is shown, never laid out.
TEST_F(ChapterFilesMenuTest, AnAlertShowsWhatAFileHoldsAsWritten)
{
    const QString markup = QStringLiteral("<h1><font color=red>HUGE</font></h1>");
    QStringList shown;
    QTimer answer;
    // runAlert does not return until its box is answered, so a repeating timer does that from
    // inside the modal loop. Ticks that come before the box is up find no modal widget and just
    // wait for the next one.
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        for (const QLabel *label : box->findChildren<QLabel *>()) {
            // Both conditions matter: the tags must be there literally, and the label must be set
            // to plain text so that Qt does not render them.
            if (label->text().contains(markup) && label->textFormat() == Qt::PlainText)
                shown << label->text();
        }
        box->accept();
    });
    answer.start(20);
    application().dialogs().runAlert(QStringLiteral("Title ") + markup,
                                     QStringLiteral("start=\"%1\"").arg(markup));
    // The markup was put into the message and into the detail, so one plain-text label is expected
    // for each.
    EXPECT_EQ(shown.size(), 2) << shown.join(u'|').toStdString();
}

TEST_F(ChapterFilesMenuTest, TheDocumentsChaptersGoIntoAnAudioFile)
{
    const QString vtt = dir.filePath(QStringLiteral("chapters.vtt"));
    mediatest::writeFile(vtt,
                         "WEBVTT\n\n00:00.000 --> 00:01.500\nIntro\n\n"
                         "00:01.500 --> 00:03.000\nOutro\n");
    ASSERT_TRUE(application().importChaptersFromFile(*document, vtt, false));
    const QString audio = dir.filePath(QStringLiteral("episode.m4a"));
    // A three-second tone, as long as the cues, the second of which ends at 00:03.000.
    mediatest::runTool(
        QStringLiteral("ffmpeg"),
        {"-v", "error", "-f", "lavfi", "-i", "sine=duration=3", "-c:a", "aac", audio});
    ASSERT_TRUE(application().writeChaptersIntoAudioFile(*document, audio));
    const QJsonArray chapters = mediatest::ffprobe(audio).value("chapters").toArray();
    ASSERT_EQ(chapters.size(), 2);
    EXPECT_EQ(chapters.at(1)["tags"]["title"].toString(), QStringLiteral("Outro"));

    // The cue file is no audio file, so writing into it must fail. Exactly one alert afterwards
    // also shows that the earlier import and write raised none.
    EXPECT_FALSE(application().writeChaptersIntoAudioFile(*document, vtt));
    ASSERT_EQ(environment.alerts.size(), 1);
    EXPECT_TRUE(environment.alerts.first().startsWith(
        QStringLiteral("The chapters could not be written into the audio file. / ")));
}

} // namespace

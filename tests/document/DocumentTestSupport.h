// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/MonotonicClock.h"
#include "core/UserDefaults.h"
#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"
#include "document/JVDocumentEnvironment.h"
#include "settings/JVSettingsManager.h"
#include "templates/JVTemplatesViewController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// Remembers what the document announced, as a window would show it.
class RecordingView
{
public:
    // Everything is connected first and refreshViews comes last, so the fields start with the
    // document's present state and not only with later changes. The handlers keep a pointer to
    // this object, so it must stay where it was built.
    explicit RecordingView(JVChapterDocument &document)
    {
        QObject::connect(&document,
                         &JVChapterDocument::timeTextChanged,
                         [this](const QString &clock, const QString &duration) {
                             clockText = clock;
                             durationText = duration;
                         });
        QObject::connect(&document,
                         &JVChapterDocument::recordItemChanged,
                         [this](const QString &image, const QString &label) {
                             recordImage = image;
                             recordLabel = label;
                         });
        QObject::connect(&document,
                         &JVChapterDocument::addItemChanged,
                         [this](const QString &image, const QString &label) {
                             addImage = image;
                             addLabel = label;
                         });
        QObject::connect(
            &document, &JVChapterDocument::tableFontChanged, [this](double size, double height) {
                fontSize = size;
                rowHeight = height;
            });
        QObject::connect(&document,
                         &JVChapterDocument::editRequested,
                         [this](const QString &column, qsizetype row) {
                             editedColumn = column;
                             editedRow = row;
                         });
        QObject::connect(
            &document, &JVChapterDocument::recordingChanged, [this] { ++validations; });
        QAbstractItemModel *model = document.chapterModel();
        // Each signal counts once, however many rows it covers. Inserted or removed rows reach
        // this counter only if the model also reports them as a change or a reset.
        QObject::connect(model, &QAbstractItemModel::dataChanged, [this] { ++reloads; });
        QObject::connect(model, &QAbstractItemModel::modelReset, [this] { ++reloads; });
        document.refreshViews();
    }

    // Signals sent by the refresh in the constructor count as well, so a test should compare with
    // the value before its own action.
    int reloads = 0;
    int validations = 0;
    QString editedColumn;
    // Stays at -1 until an edit is requested, which keeps "no request" apart from row 0.
    qsizetype editedRow = -1;
    QString clockText, durationText, recordImage, recordLabel, addImage, addLabel;
    double fontSize = 0, rowHeight = 0;
};

// Scripted answers in place of the desktop.
class ScriptedEnvironment : public JVDocumentEnvironment
{
public:
    // Installing itself on construction lets a test script the desktop by just having this object,
    // and the destructor takes the pointer out again before it would dangle.
    ScriptedEnvironment() { install(this); }
    ~ScriptedEnvironment() override { install(nullptr); }

    bool isOptionKeyHeld() const override { return optionHeld; }
    bool isApplicationActive() const override { return active; }
    void runAlert(const QString &message, const QString &informative) override
    {
        // Both texts go into one entry, as in "message / informative".
        alerts << message + QStringLiteral(" / ") + informative;
    }
    std::optional<QString> runMovePrompt() override { return movePromptAnswer; }
    void deliverNewChapterNotification(const QString &title,
                                       const QString &subtitle,
                                       const QString &informative,
                                       const QString &uuid) override
    {
        // One list for each notification, in the order of the parameters: title, subtitle,
        // informative text, uuid.
        notifications << QStringList{title, subtitle, informative, uuid};
    }
    void playStartSound(const std::optional<QString> &device,
                        std::function<void()> finished) override
    {
        // No device and an empty device name look the same here.
        soundDevice = device.value_or(QString());
        ++soundsPlayed;
        // The sound never ends by itself: the test calls pendingSound when it should. The callback
        // stays in place after a call, so a second completion can be played as well.
        pendingSound = std::move(finished);
    }

    bool optionHeld = false;
    bool active = true;
    QStringList alerts;
    // Without a value the move prompt gives no answer; a test sets it before the action that asks.
    std::optional<QString> movePromptAnswer;
    QList<QStringList> notifications;
    int soundsPlayed = 0;
    QString soundDevice;
    std::function<void()> pendingSound;
};

// A document in a window, with a manual monotonic clock and its own settings file.
class DocumentTest : public ::testing::Test
{
protected:
    // The settings file and the defaults come before the document, so whatever it reads while
    // being built is the test's own. Calling SetUp again gives a fresh document and view but goes
    // on with the same settings file.
    void SetUp() override
    {
        UserDefaults::setStandardFile(settingsDir.filePath("settings.ini"));
        JVSettingsManager::registerDefaults(13.0);
        document = std::make_unique<JVChapterDocument>();
        view = std::make_unique<RecordingView>(*document);
    }

    // Ends the event being handled, as the event loop would.
    void endEvent() { document->undoManager().closeGroup(); }

    // The host presses Start at t on the monotonic clock, then a chapter key at t.
    void startClockAt(double t)
    {
        // The clock is set first because toggling takes its reading at once.
        clock.set(t);
        document->toggleRecording();
        endEvent();
    }

    // Ending the event makes each press an undo step of its own.
    void press(double t)
    {
        clock.set(t);
        document->addChapterAtCurrentTime();
        endEvent();
    }

    // Builds one text with a line for each title, so {"Intro", "News"} becomes "- Intro\n-
    // News\n", and imports it in one go. The undo group is left open.
    void addTemplates(const QStringList &titles)
    {
        QString text;
        for (const QString &title : titles)
            text += QStringLiteral("- ") + title + QLatin1Char('\n');
        document->templateViewController().importFromStrings({text});
    }

    QStringList chapterTitles()
    {
        QStringList result;
        for (const auto &chapter : document->chapterManager().allChapters())
            result << chapter->title();
        return result;
    }

    // The templates not yet used, in order; a template taken for a chapter is expected to be
    // missing here until the step is undone.
    QStringList templateTitles()
    {
        QStringList result;
        for (const auto &chapter :
             document->templateViewController().chapterManager().allChapters())
            result << chapter->title();
        return result;
    }

    // Members are destroyed from the last to the first: the view goes before the document, and the
    // document before the environment, the clock and the settings folder that it relies on.
    QTemporaryDir settingsDir;
    ManualMonotonicClock clock{1000.0};
    ScriptedEnvironment environment;
    std::unique_ptr<JVChapterDocument> document;
    std::unique_ptr<RecordingView> view;
};

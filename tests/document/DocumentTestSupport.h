#pragma once

#include "app/JVSettingsManager.h"
#include "document/JVChapterDocument.h"
#include "document/JVChapterDocumentView.h"
#include "document/JVDocumentEnvironment.h"
#include "platform/MonotonicClock.h"
#include "platform/UserDefaults.h"
#include "templates/JVTemplatesViewController.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

// A window that remembers what the document showed and keeps a selection like a table that
// refuses an empty selection.
class RecordingView : public JVChapterDocumentView
{
public:
    explicit RecordingView(JVChapterDocument &document)
        : m_document(document)
    {}

    void reloadTable() override
    {
        ++reloads;
        const qsizetype rows = m_document.numberOfRowsInTableView();
        if (rows == 0)
            selected = -1;
        else if (selected < 0 || selected >= rows)
            selected = rows - 1;
    }
    qsizetype selectedRow() const override { return selected; }
    void selectRow(qsizetype row) override
    {
        selected = row;
        m_document.tableViewSelectionDidChange();
    }
    void beginEditingCell(const QString &column, qsizetype row) override
    {
        editedColumn = column;
        editedRow = row;
    }
    void setTimeText(const QString &clock, const QString &duration) override
    {
        clockText = clock;
        durationText = duration;
    }
    void setRecordItem(const QString &image, const QString &label) override
    {
        recordImage = image;
        recordLabel = label;
    }
    void setAddItem(const QString &image, const QString &label) override
    {
        addImage = image;
        addLabel = label;
    }
    void validateToolbarItems() override { ++validations; }
    void setTableFont(double size, double height) override
    {
        fontSize = size;
        rowHeight = height;
    }
    void setDrawerOpen(bool open) override { drawerOpen = open; }
    bool isDrawerOpen() const override { return drawerOpen; }

    qsizetype selected = -1;
    int reloads = 0;
    int validations = 0;
    QString editedColumn;
    qsizetype editedRow = -1;
    QString clockText, durationText, recordImage, recordLabel, addImage, addLabel;
    double fontSize = 0, rowHeight = 0;
    bool drawerOpen = true;

private:
    JVChapterDocument &m_document;
};

// Scripted answers in place of the desktop.
class ScriptedEnvironment : public JVDocumentEnvironment
{
public:
    ScriptedEnvironment() { install(this); }
    ~ScriptedEnvironment() override { install(nullptr); }

    bool isOptionKeyHeld() const override { return optionHeld; }
    bool isApplicationActive() const override { return active; }
    void runAlert(const QString &message, const QString &informative) override
    {
        alerts << message + QStringLiteral(" / ") + informative;
    }
    std::optional<QString> runMovePrompt() override { return movePromptAnswer; }
    void deliverNewChapterNotification(const QString &title,
                                       const QString &subtitle,
                                       const QString &informative,
                                       const QString &uuid) override
    {
        notifications << QStringList{title, subtitle, informative, uuid};
    }
    void playStartSound(const std::optional<QString> &device,
                        std::function<void()> finished) override
    {
        soundDevice = device.value_or(QString());
        ++soundsPlayed;
        pendingSound = std::move(finished);
    }

    bool optionHeld = false;
    bool active = true;
    QStringList alerts;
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
    void SetUp() override
    {
        UserDefaults::setStandardFile(settingsDir.filePath("settings.ini"));
        JVSettingsManager::registerDefaults(13.0);
        document = std::make_unique<JVChapterDocument>();
        view = std::make_unique<RecordingView>(*document);
        document->windowControllerDidLoadNib(view.get());
    }

    // Ends the event being handled, as the event loop would.
    void endEvent() { document->undoManager().closeGroup(); }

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

    QStringList templateTitles()
    {
        QStringList result;
        for (const auto &chapter :
             document->templateViewController().chapterManager().allChapters())
            result << chapter->title();
        return result;
    }

    QTemporaryDir settingsDir;
    ManualMonotonicClock clock{1000.0};
    ScriptedEnvironment environment;
    std::unique_ptr<JVChapterDocument> document;
    std::unique_ptr<RecordingView> view;
};

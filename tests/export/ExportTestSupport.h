// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "export/JVExportPanels.h"
#include "export/JVSavePanelExporter.h"
#include "model/JVChapter.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

// Panels that hold each completion until the test answers it, as a modeless panel does.
class ScriptedPanels : public JVExportPanels
{
public:
    struct Alert
    {
        QString message;
        QString informative;
    };

    // Records the request and returns without calling the completion. A second request before the
    // answer would replace the first completion, which then never runs.
    void beginSavePanel(const SavePanelRequest &request,
                        std::function<void(const SavePanelResult &)> completion) override
    {
        saveRequests.append(request);
        m_saveCompletion = std::move(completion);
    }
    // The first argument is not kept; tests can check just the file type that was asked for.
    void beginOpenPanel(const QString &,
                        const QString &allowedFileType,
                        std::function<void(const OpenPanelResult &)> completion) override
    {
        openFileTypes.append(allowedFileType);
        m_openCompletion = std::move(completion);
    }
    // Has no completion to hold, so the alert needs no answer from the test.
    void showAlert(const QString &messageText, const QString &informativeText) override
    {
        alerts.append({messageText, informativeText});
    }
    // The problems are kept as a list, so a test can check them one by one. The export waits until
    // answerConfirmation() passes on the choice.
    void beginProblemsConfirmation(const QString &messageText,
                                   const QStringList &problems,
                                   std::function<void(bool)> completion) override
    {
        confirmations.append({messageText, problems});
        m_confirmCompletion = std::move(completion);
    }
    void openInTextEditor(const QString &path) override { openedInEditor.append(path); }

    // True from beginSavePanel() until answerSave().
    bool hasPendingSave() const { return bool(m_saveCompletion); }
    void answerSave(bool ok, const QString &path, bool optionOn = false)
    {
        // The member is emptied before the completion runs, so a completion that opens the next
        // save panel does not have its new one wiped out afterwards. A panel must be pending:
        // calling an empty std::function throws.
        std::exchange(m_saveCompletion, nullptr)({ok, path, optionOn});
    }
    void answerOpen(bool ok, const QString &path)
    {
        std::exchange(m_openCompletion, nullptr)({ok, path});
    }
    bool hasPendingConfirmation() const { return bool(m_confirmCompletion); }
    // Runs the completion within this call, so its effects can be checked right after it.
    void answerConfirmation(bool proceed) { std::exchange(m_confirmCompletion, nullptr)(proceed); }

    struct Confirmation
    {
        QString message;
        QStringList problems;
    };

    QList<SavePanelRequest> saveRequests;
    QStringList openFileTypes;
    QList<Alert> alerts;
    QStringList openedInEditor;
    QList<Confirmation> confirmations;

private:
    std::function<void(const SavePanelResult &)> m_saveCompletion;
    std::function<void(const OpenPanelResult &)> m_openCompletion;
    std::function<void(bool)> m_confirmCompletion;
};

// Does not touch the real date, which stays as create() left it.
inline JVChapterPtr
makeChapter(double time, const QString &title, const QString &link = QString(), bool enabled = true)
{
    auto chapter = JVChapter::create();
    chapter->setTimeStamp(time);
    chapter->setTitle(title);
    chapter->setLink(link);
    chapter->setEnabled(enabled);
    return chapter;
}

// Takes the list by value and moves it in, so a caller may pass a temporary or keep its own list.
// The chapters themselves are shared pointers to the same objects.
inline JVSavePanelExporter::Content contentWith(JVChapterManager::ChapterList chapters,
                                                bool optionOn = false,
                                                double duration = 0.0,
                                                const QString &projectName = QString(),
                                                const QString &documentName = QString())
{
    JVSavePanelExporter::Content content;
    content.documentName = documentName;
    content.chapters = std::move(chapters);
    content.optionOn = optionOn;
    content.duration = duration;
    content.projectName = projectName;
    return content;
}

// Returns empty bytes for a file that cannot be opened as well as for an empty one, so a test that
// cares has to check existence separately.
inline QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

// Replaces what the file held. The file is closed when the function returns, so the code under
// test can read it straight away.
inline void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVDesktopDialogs.h"

#include "desktop/Sound.h"
#include "desktop/UserNotifications.h"
#include "settings/JVSettingsManager.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {
const QString kDocumentFilter = QObject::tr("Jelvane documents (*.jelvane)");

// The file dialog asked about replacing the name as typed; this asks about the one completed
// with its extension, which the user never saw.
QMessageBox *
replaceQuestion(QWidget *parent, const QString &title, const QString &path, QPushButton **replace)
{
    auto *box =
        new QMessageBox(QMessageBox::Warning,
                        title,
                        QObject::tr("\u201C%1\u201D already exists. Do you want to replace it?")
                            .arg(QFileInfo(path).fileName()),
                        QMessageBox::NoButton,
                        parent);
    *replace = box->addButton(QObject::tr("Replace"), QMessageBox::AcceptRole);
    box->addButton(QMessageBox::Cancel);
    box->setDefaultButton(QMessageBox::Cancel);
    JVDesktopDialogs::showAsPlainText(*box);
    return box;
}

// Qt's own file dialog reads double quotes in its name field as a list of names ("a" "b") and
// hands back one of them, in another folder: the name as it was typed, when it holds one.
std::optional<QString> typedNameWithQuotes(const QFileDialog &dialog)
{
    const auto *field = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    if (!field || !field->text().contains(u'"'))
        return std::nullopt;
    return QDir::cleanPath(dialog.directory().absoluteFilePath(field->text()));
}

// A save means the name as it was typed.
QString chosenSavePath(const QFileDialog &dialog)
{
    return typedNameWithQuotes(dialog).value_or(dialog.selectedFiles().value(0));
}

// The same reading makes a file whose name holds double quotes (as Jelvane's own exports may)
// impossible to open, typed or clicked: a name that is an existing file as a whole is that file.
class OpenDialog : public QFileDialog
{
public:
    using QFileDialog::QFileDialog;

    QStringList chosenFiles() const
    {
        return m_literal.isEmpty() ? selectedFiles() : QStringList{m_literal};
    }

protected:
    void accept() override
    {
        const std::optional<QString> typed = typedNameWithQuotes(*this);
        m_literal = typed && QFileInfo(*typed).isFile() ? *typed : QString();
        if (!m_literal.isEmpty())
            QDialog::accept();
        else
            QFileDialog::accept();
    }

private:
    QString m_literal;
};

// The export flow's panels leave the document window working: a host who exports mid-show
// still sets and pauses chapters from it.
void showModeless(QDialog *dialog)
{
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}
} // namespace

JVDesktopDialogs::JVDesktopDialogs(QObject *parent)
    : QObject(parent)
    , m_notifications(std::make_unique<UserNotifications>())
{}

// Defined here, where UserNotifications is a complete type: the header only forward-declares it,
// and the unique_ptr needs the full class to delete it.
JVDesktopDialogs::~JVDesktopDialogs() = default;

QWidget *JVDesktopDialogs::dialogParent() const
{
    // m_parent is a QPointer, so a parent destroyed meanwhile reads as null and the active window
    // takes over. With no active window either, the result is null and the dialog opens without a
    // parent.
    return m_parent ? m_parent.data() : QApplication::activeWindow();
}

bool JVDesktopDialogs::isOptionKeyHeld() const
{
    // Followed from key events rather than asked of the X server on every command; a remote
    // command comes with no key event, so it never counts as one with the key held.
    return m_optionKeyHeld && m_remoteCommandDepth == 0;
}

void JVDesktopDialogs::setOptionKeyHeld(bool held)
{
    m_optionKeyHeld = held;
}

// Counted rather than flagged, because scopes may nest: two of them give a depth of 2, the end of
// the inner one gives 1, and the Alt key stays ignored until the outer one brings it back to 0.
JVDesktopDialogs::RemoteCommandScope::RemoteCommandScope(JVDesktopDialogs &dialogs)
    : m_dialogs(dialogs)
{
    ++m_dialogs.m_remoteCommandDepth;
}

// Runs on every way out of the scope, early returns included, so the depth always returns to what
// it was.
JVDesktopDialogs::RemoteCommandScope::~RemoteCommandScope()
{
    --m_dialogs.m_remoteCommandDepth;
}

void JVDesktopDialogs::showAsPlainText(QMessageBox &box)
{
    for (QLabel *label : box.findChildren<QLabel *>()) {
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
    }
}

bool JVDesktopDialogs::isApplicationActive() const
{
    return QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void JVDesktopDialogs::runAlert(const QString &messageText, const QString &informativeText)
{
    QMessageBox box(
        QMessageBox::Warning, messageText, messageText, QMessageBox::Ok, dialogParent());
    box.setInformativeText(informativeText);
    JVDesktopDialogs::showAsPlainText(box);
    box.exec();
}

// Gives back the text as typed, unchecked; reading it as a number is left to the caller. Cancel
// gives nullopt and OK on an empty field gives an empty string, so the two can be told apart.
std::optional<QString> JVDesktopDialogs::runMovePrompt()
{
    QInputDialog dialog(dialogParent());
    dialog.setWindowTitle(tr("Move Chapters"));
    dialog.setLabelText(tr("Please enter the time in milliseconds (1s = 1000ms)") +
                        QLatin1Char('\n') +
                        tr("A positive amount moves the chapters later, a negative one earlier."));
    dialog.setTextValue(QString());
    dialog.setOkButtonText(tr("OK"));
    dialog.setCancelButtonText(tr("Cancel"));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue();
}

void JVDesktopDialogs::deliverNewChapterNotification(const QString &title,
                                                     const QString &subtitle,
                                                     const QString &informativeText,
                                                     const QString &chapterUuid)
{
    // The uuid goes along under the key ChapterUUID, as a title alone would not identify a
    // chapter: titles can repeat or be edited.
    m_notifications->deliver({title,
                              subtitle,
                              informativeText,
                              tr("Chapter title"),
                              {{QStringLiteral("ChapterUUID"), chapterUuid}}});
}

void JVDesktopDialogs::playStartSound(const std::optional<QString> &deviceId,
                                      std::function<void()> finished)
{
    // One sound per start, so two documents starting together do not cut each other off.
    Sound::playStartSound(deviceId, std::move(finished));
}

void JVDesktopDialogs::beginSavePanel(const SavePanelRequest &request,
                                      std::function<void(const SavePanelResult &)> completion)
{
    auto *dialog = new QFileDialog(dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!request.title.isEmpty())
        dialog->setWindowTitle(request.title);
    const QString typeName = request.formatName.isEmpty()
                                 ? tr("%1 files").arg(request.allowedFileType.toUpper())
                                 : request.formatName;
    dialog->setNameFilter(QStringLiteral("%1 (*.%2)").arg(typeName, request.allowedFileType));
    dialog->setDefaultSuffix(request.allowedFileType);
    // Where the last export went, else beside the document.
    const QString lastFolder = JVSettingsManager::lastExportFolder();
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir())
        dialog->setDirectory(lastFolder);
    else if (!request.directory.isEmpty() && QFileInfo(request.directory).isDir())
        dialog->setDirectory(request.directory);
    else
        dialog->setDirectory(QDir::homePath());
    dialog->selectFile(request.suggestedName);
    QCheckBox *option = nullptr;
    if (!request.optionTitle.isEmpty()) {
        // The accessory checkbox needs Qt's own dialog: a native one has no room for it.
        dialog->setOption(QFileDialog::DontUseNativeDialog);
        option = new QCheckBox(request.optionTitle, dialog);
        option->setChecked(false);
        if (auto *grid = qobject_cast<QGridLayout *>(dialog->layout()))
            grid->addWidget(option, grid->rowCount(), 0, 1, grid->columnCount());
    }
    const QString extension = request.allowedFileType;
    QPointer<QWidget> parent = dialogParent();
    connect(dialog,
            &QFileDialog::finished,
            dialog,
            [dialog, option, completion, extension, parent](int result) {
                SavePanelResult answer;
                answer.ok = result == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
                answer.optionOn = option && option->isChecked();
                if (!answer.ok) {
                    completion(answer);
                    return;
                }
                const QString asked = dialog->selectedFiles().first();
                // The default suffix goes only to names without a dot; "Show 1.2" needs it too.
                answer.path = pathWithExtension(chosenSavePath(*dialog), extension);
                JVSettingsManager::setLastExportFolder(QFileInfo(answer.path).absolutePath());
                // The dialog asked about replacing the name it read, not the one completed.
                if (answer.path == asked || !QFileInfo::exists(answer.path)) {
                    completion(answer);
                    return;
                }
                QPushButton *replace = nullptr;
                QMessageBox *box = replaceQuestion(parent, tr("Export"), answer.path, &replace);
                box->setAttribute(Qt::WA_DeleteOnClose);
                connect(box, &QMessageBox::finished, box, [box, replace, answer, completion] {
                    SavePanelResult confirmed = answer;
                    confirmed.ok = box->clickedButton() == replace;
                    completion(confirmed);
                });
                showModeless(box);
            });
    showModeless(dialog);
}

void JVDesktopDialogs::beginProblemsConfirmation(const QString &messageText,
                                                 const QStringList &problems,
                                                 std::function<void(bool proceed)> completion)
{
    auto *box = new QMessageBox(
        QMessageBox::Warning, tr("Export"), messageText, QMessageBox::NoButton, dialogParent());
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A long list would push the buttons off the screen: the first lines, and all of them in
    // the details, which scroll.
    constexpr qsizetype kShownProblems = 8;
    if (problems.size() > kShownProblems) {
        box->setInformativeText((problems.first(kShownProblems) +
                                 QStringList{tr("\u2026and %1 more (Show Details\u2026).")
                                                 .arg(problems.size() - kShownProblems)})
                                    .join(u'\n'));
        box->setDetailedText(problems.join(u'\n'));
    } else {
        box->setInformativeText(problems.join(u'\n'));
    }
    QPushButton *anyway = box->addButton(tr("Export Anyway"), QMessageBox::AcceptRole);
    QPushButton *cancel = box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setDefaultButton(cancel);
    box->setEscapeButton(cancel);
    JVDesktopDialogs::showAsPlainText(*box);
    connect(box, &QMessageBox::finished, box, [box, anyway, completion] {
        completion(box->clickedButton() == anyway);
    });
    showModeless(box);
}

void JVDesktopDialogs::beginOpenPanel(const QString &title,
                                      const QString &allowedFileType,
                                      std::function<void(const OpenPanelResult &)> completion)
{
    auto *dialog = new OpenDialog(dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setWindowTitle(title);
    dialog->setNameFilter(tr("%1 sessions (*.%2)").arg(allowedFileType.toUpper(), allowedFileType));
    connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        OpenPanelResult answer;
        answer.ok = result == QDialog::Accepted && !dialog->chosenFiles().isEmpty();
        if (answer.ok)
            answer.path = dialog->chosenFiles().first();
        completion(answer);
    });
    showModeless(dialog);
}

void JVDesktopDialogs::showAlert(const QString &messageText, const QString &informativeText)
{
    runAlert(messageText, informativeText);
}

void JVDesktopDialogs::openInTextEditor(const QString &path)
{
    // The desktop's own choice for text files; the path goes as a URL, never through a shell.
    QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

JVDesktopDialogs::CloseAnswer JVDesktopDialogs::askToSaveBeforeClosing(const QString &displayName)
{
    QMessageBox box(QMessageBox::Warning,
                    tr("Close"),
                    tr("Do you want to keep the document \u201c%1\u201d?").arg(displayName),
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                    dialogParent());
    box.setInformativeText(tr("If you don't save it, its chapters are deleted."));
    box.setDefaultButton(QMessageBox::Save);
    JVDesktopDialogs::showAsPlainText(box);
    switch (box.exec()) {
    case QMessageBox::Save:
        return CloseAnswer::Save;
    case QMessageBox::Discard:
        return CloseAnswer::DontSave;
    default:
        return CloseAnswer::Cancel;
    }
}

namespace {
struct TwoAnswers
{
    QString first;
    QString second;
    bool firstIsDefault;
    bool firstOnEscape;
    // Where the first stands, as the desktop places accepting and rejecting buttons.
    bool firstAccepts;
};

// A question with two answers, after the window it is about; true when the first was chosen.
bool askBetween(QWidget *parent,
                QMessageBox::Icon icon,
                const QString &title,
                const QString &text,
                const QString &informative,
                const TwoAnswers &answers)
{
    QMessageBox box(icon, title, text, QMessageBox::NoButton, parent);
    box.setInformativeText(informative);
    const auto accept = QMessageBox::AcceptRole;
    const auto reject = QMessageBox::RejectRole;
    QPushButton *first = box.addButton(answers.first, answers.firstAccepts ? accept : reject);
    QPushButton *second = box.addButton(answers.second, answers.firstAccepts ? reject : accept);
    box.setDefaultButton(answers.firstIsDefault ? first : second);
    box.setEscapeButton(answers.firstOnEscape ? first : second);
    JVDesktopDialogs::showAsPlainText(box);
    box.exec();
    return box.clickedButton() == first || (!box.clickedButton() && answers.firstOnEscape);
}
} // namespace

JVDesktopDialogs::RecordingCloseAnswer
JVDesktopDialogs::askToPauseBeforeClosing(const QString &displayName)
{
    // Keeping the clock running is the safe answer, also for Escape.
    const bool keep =
        askBetween(dialogParent(),
                   QMessageBox::Warning,
                   tr("Close"),
                   tr("\u201c%1\u201d is recording.").arg(displayName),
                   tr("Closing its window stops the recording clock. Keep recording, or pause the "
                      "recording and close the window?"),
                   {tr("&Keep Recording"), tr("&Pause and Close"), true, true, false});
    return keep ? RecordingCloseAnswer::KeepRecording : RecordingCloseAnswer::PauseAndClose;
}

JVDesktopDialogs::ClockContinueAnswer JVDesktopDialogs::askToContinueClock(
    const QString &displayName, const QString &savedReading, const QString &readingNow)
{
    const bool goOn = askBetween(
        dialogParent(),
        QMessageBox::Question,
        tr("Recording"),
        tr("\u201c%1\u201d was recording when Jelvane ended.").arg(displayName),
        tr("Its clock read %1 when it was last saved. If the show went on, continue the clock "
           "at the show's time (now %2); otherwise keep it paused at %1.")
            .arg(savedReading, readingNow),
        {tr("&Continue Clock"), tr("&Keep Paused"), true, false, true});
    return goOn ? ClockContinueAnswer::Continue : ClockContinueAnswer::KeepPaused;
}

QString JVDesktopDialogs::chooseDocumentSavePath(const QString &suggestedPath)
{
    const QFileInfo suggested(suggestedPath);
    QFileDialog dialog(dialogParent(), tr("Save"), suggested.absolutePath(), kDocumentFilter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.selectFile(suggested.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString asked = dialog.selectedFiles().first();
    // "Show 1.2" is a document too: only a name ending in the extension is taken as it is.
    const QString path = pathWithExtension(chosenSavePath(dialog), QStringLiteral("jelvane"));
    if (path == asked || !QFileInfo::exists(path))
        return path;
    QPushButton *replace = nullptr;
    const std::unique_ptr<QMessageBox> box(
        replaceQuestion(dialogParent(), tr("Save"), path, &replace));
    box->exec();
    return box->clickedButton() == replace ? path : QString();
}

QStringList JVDesktopDialogs::chooseDocumentsToOpen(const QString &folder)
{
    OpenDialog dialog(dialogParent(), tr("Open"), folder, kDocumentFilter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFiles);
    return dialog.exec() == QDialog::Accepted ? dialog.chosenFiles() : QStringList();
}

std::optional<JVDesktopDialogs::ChapterImportChoice> JVDesktopDialogs::chooseChapterFileToImport()
{
    OpenDialog dialog(dialogParent(), tr("Import Chapters"), QDir::homePath());
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Formats are recognised by their content, so any file may be chosen.
    dialog.setNameFilters({tr("Chapter files (*.psc *.xml *.rss *.json *.txt *.vtt *.ffmeta "
                              "*.mp3 *.m4a *.m4b *.mp4)"),
                           tr("All files (*)")});
    // The checkbox needs Qt's own dialog, as the export's option does.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    auto *asTemplates = new QCheckBox(tr("Import as templates"), &dialog);
    if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout()))
        grid->addWidget(asTemplates, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.chosenFiles().isEmpty())
        return std::nullopt;
    return ChapterImportChoice{dialog.chosenFiles().first(), asTemplates->isChecked()};
}

QString JVDesktopDialogs::chooseAudioFileForChapters()
{
    OpenDialog dialog(dialogParent(),
                      tr("Chapters into Audio File"),
                      QDir::homePath(),
                      tr("Audio files (*.mp3 *.m4a *.m4b *.mp4);;All files (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return dialog.exec() == QDialog::Accepted ? dialog.chosenFiles().value(0) : QString();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/JVDesktopDialogs.h"

#include "desktop/Sound.h"
#include "desktop/UserNotifications.h"

#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>

namespace {
const QString kDocumentFilter = QObject::tr("Jelvane documents (*.jelvane)");
} // namespace

JVDesktopDialogs::JVDesktopDialogs(QObject *parent)
    : QObject(parent)
    , m_notifications(std::make_unique<UserNotifications>())
{}

JVDesktopDialogs::~JVDesktopDialogs() = default;

QWidget *JVDesktopDialogs::dialogParent() const
{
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

JVDesktopDialogs::RemoteCommandScope::RemoteCommandScope(JVDesktopDialogs &dialogs)
    : m_dialogs(dialogs)
{
    ++m_dialogs.m_remoteCommandDepth;
}

JVDesktopDialogs::RemoteCommandScope::~RemoteCommandScope()
{
    --m_dialogs.m_remoteCommandDepth;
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
    box.exec();
}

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
    dialog->setNameFilter(
        tr("%1 files (*.%2)").arg(request.allowedFileType.toUpper(), request.allowedFileType));
    dialog->setDefaultSuffix(request.allowedFileType);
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
    connect(dialog, &QFileDialog::finished, dialog, [dialog, option, completion](int result) {
        SavePanelResult answer;
        answer.ok = result == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
        if (answer.ok)
            answer.path = dialog->selectedFiles().first();
        answer.optionOn = option && option->isChecked();
        completion(answer);
    });
    dialog->open();
}

void JVDesktopDialogs::beginOpenPanel(const QString &allowedFileType,
                                      std::function<void(const OpenPanelResult &)> completion)
{
    auto *dialog = new QFileDialog(dialogParent());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(tr("%1 sessions (*.%2)").arg(allowedFileType.toUpper(), allowedFileType));
    connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        OpenPanelResult answer;
        answer.ok = result == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
        if (answer.ok)
            answer.path = dialog->selectedFiles().first();
        completion(answer);
    });
    dialog->open();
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
    switch (box.exec()) {
    case QMessageBox::Save:
        return CloseAnswer::Save;
    case QMessageBox::Discard:
        return CloseAnswer::DontSave;
    default:
        return CloseAnswer::Cancel;
    }
}

QString JVDesktopDialogs::chooseDocumentSavePath(const QString &suggestedName)
{
    QString path = QFileDialog::getSaveFileName(
        dialogParent(), tr("Save"), QDir::home().filePath(suggestedName), kDocumentFilter);
    if (!path.isEmpty() && QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".jelvane");
    return path;
}

QStringList JVDesktopDialogs::chooseDocumentsToOpen()
{
    return QFileDialog::getOpenFileNames(
        dialogParent(), tr("Open"), QDir::homePath(), kDocumentFilter);
}

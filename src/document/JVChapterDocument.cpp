#include "document/JVChapterDocument.h"

#include "app/JVSettingsManager.h"
#include "document/JVChapterDocumentView.h"
#include "model/JVDocumentChangeHook.h"
#include "templates/JVTemplatesViewController.h"

#include <QFileInfo>
#include <QTimer>

JVChapterDocument::JVChapterDocument()
    : m_chapterManager(std::make_unique<JVChapterManager>())
    , m_undoManager(std::make_unique<UndoManager>())
{
    auto &center = NotificationCenter::defaultCenter();
    m_fontSizeObservation =
        center.addObserver(JVSettingsManager::FontSizeSettingDidChange, [this] { setFontSize(); });
    m_absoluteTimeObservation = center.addObserver(
        JVSettingsManager::ShowAbsoluteTimeSettingDidChange, [this] { updateEverything(); });

    // "Modified" follows the history: a new step or a redo is one more edit, an undo one less.
    QObject::connect(m_undoManager.get(), &UndoManager::changed, [this](UndoManager::Change c) {
        setChangeCount(m_changeCount + (c == UndoManager::Change::Undone ? -1 : 1));
    });

    // Remote listeners learn of every new document.
    JVDocumentChangeHook::informControllersOfDocumentChange();
    m_templateViewController = std::make_unique<JVTemplatesViewController>(this);
}

JVChapterDocument::~JVChapterDocument()
{
    *m_alive = false;
    if (m_displayTimer)
        m_displayTimer->stop();
    m_templateViewController->setDelegate(nullptr);
}

void JVChapterDocument::windowControllerDidLoadNib(JVChapterDocumentView *view)
{
    m_view = view;
    if (!m_view)
        return;
    setFontSize();
    updateDisplay();
    updateAddButton();
    if (isRecording())
        m_view->setRecordItem(QStringLiteral("StopButton"), QStringLiteral("Pause"));
    else
        m_view->setRecordItem(QStringLiteral("StartButton"), QStringLiteral("Start"));
    m_view->setDrawerOpen(false);
}

void JVChapterDocument::toggleDrawer()
{
    if (m_view)
        m_view->setDrawerOpen(!m_view->isDrawerOpen());
}

void JVChapterDocument::undo()
{
    m_undoManager->undo();
}

void JVChapterDocument::redo()
{
    m_undoManager->redo();
}

void JVChapterDocument::setChangeCount(int count)
{
    m_changeCount = count;
    if (m_changeObserver)
        m_changeObserver();
}

void JVChapterDocument::registerUndo(std::function<void()> inverse, const QString &actionName)
{
    m_undoManager->registerUndo(std::move(inverse));
    m_undoManager->setActionName(actionName);
}

QString JVChapterDocument::displayName() const
{
    if (m_filePath.isEmpty())
        return QStringLiteral("Untitled");
    return QFileInfo(m_filePath).fileName();
}

void JVChapterDocument::templatesViewControllerDidUpdateChapters(JVTemplatesViewController *)
{
    updateAddButton();
    updateChangeCount();
}

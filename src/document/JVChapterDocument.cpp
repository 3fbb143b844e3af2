#include "document/JVChapterDocument.h"

#include "model/JVDocumentChangeHook.h"
#include "platform/MonotonicClock.h"
#include "templates/JVTemplatesViewController.h"

#include <QFileInfo>
#include <QTimer>

JVChapterDocument::JVChapterDocument()
    : m_chapterManager(std::make_unique<JVChapterManager>())
{
    // Remote listeners learn of every new document.
    JVDocumentChangeHook::informControllersOfDocumentChange();
    m_templateViewController = std::make_unique<JVTemplatesViewController>(this);
}

JVChapterDocument::~JVChapterDocument()
{
    if (m_displayTimer)
        m_displayTimer->stop();
    m_templateViewController->setDelegate(nullptr);
}

double JVChapterDocument::currentClockReading() const
{
    if (m_displayTimer)
        return m_duration + (MonotonicClock::now() - m_startTime);
    return m_duration;
}

QString JVChapterDocument::displayName() const
{
    if (m_filePath.isEmpty())
        return QStringLiteral("Untitled");
    return QFileInfo(m_filePath).fileName();
}

void JVChapterDocument::templatesViewControllerDidUpdateChapters(JVTemplatesViewController *)
{
    updateChangeCount();
}

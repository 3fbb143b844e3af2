#include "templates/JVTemplatesViewController.h"

#include "templates/JVTemplatesViewControllerDelegate.h"

#include <QRegularExpression>

JVTemplatesViewController::JVTemplatesViewController(JVTemplatesViewControllerDelegate *delegate)
    : m_chapterManager(std::make_unique<JVChapterManager>())
    , m_delegate(delegate)
{
    m_chapterManager->setWantsSortedChapters(false);
}

JVTemplatesViewController::~JVTemplatesViewController()
{
    m_delegate = nullptr;
}

void JVTemplatesViewController::loadChapters(const QList<PlistValue::Dictionary> &dictionaries)
{
    // Built with sorting on, so templates put back by an undo come after the unused ones.
    m_chapterManager = JVChapterManager::initWithChapters(dictionaries);
    m_chapterManager->setWantsSortedChapters(false);
}

PlistValue::Array JVTemplatesViewController::chaptersForSaving()
{
    return m_chapterManager->chaptersForSaving();
}

void JVTemplatesViewController::importFromStrings(const QStringList &items)
{
    for (const QString &item : items) {
        JVChapterPtr current;
        const QStringList lines = item.split(QLatin1Char('\n'));
        for (const QString &line : lines) {
            if (line.size() >= 3 && line.startsWith(QLatin1String("- "))) {
                if (current)
                    m_chapterManager->addChapter(current);
                current = JVChapter::create();
                current->setTitle(line.mid(2));
            }
            if (current && current->link().isEmpty()) {
                if (const auto link = linkInString(line))
                    current->setLink(*link);
            }
        }
        if (current)
            m_chapterManager->addChapter(current);
    }
    informDelegate();
}

std::optional<QString> JVTemplatesViewController::linkInString(const QString &string)
{
    static const QRegularExpression expression(
        QStringLiteral(R"([-a-zA-Z0-9@:%_\+.~#?&//=]{2,256}\.[a-z]{2,4}\b(\/[-a-zA-Z0-9@:%_\+.~#?&//=]*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(string);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

void JVTemplatesViewController::informDelegate()
{
    if (m_delegate)
        m_delegate->templatesViewControllerDidUpdateChapters(this);
}

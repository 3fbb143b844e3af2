#pragma once

#include "model/JVChapterManager.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class JVTemplatesViewControllerDelegate;

// A document's templates: the prepared running order, in the order the user gives it.
class JVTemplatesViewController
{
public:
    explicit JVTemplatesViewController(JVTemplatesViewControllerDelegate *delegate);
    ~JVTemplatesViewController();

    void loadChapters(const QList<PlistValue::Dictionary> &dictionaries);
    PlistValue::Array chaptersForSaving();

    // Appends the templates found in plain-text items (one string per clipboard item).
    void importFromStrings(const QStringList &items);
    static std::optional<QString> linkInString(const QString &string);

    JVChapterManager &chapterManager() { return *m_chapterManager; }
    const JVChapterManager &chapterManager() const { return *m_chapterManager; }
    JVTemplatesViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(JVTemplatesViewControllerDelegate *delegate) { m_delegate = delegate; }

private:
    void informDelegate();

    std::unique_ptr<JVChapterManager> m_chapterManager;
    JVTemplatesViewControllerDelegate *m_delegate = nullptr;
};

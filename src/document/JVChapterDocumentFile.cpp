// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVChapterDocument.h"

#include "core/TextFile.h"

#include "archive/KeyedArchive.h"
#include "document/JVChapterTableModel.h"
#include "templates/JVTemplatesViewController.h"

#include <QThreadPool>

#include <cmath>

namespace {

const QString kRoot = QStringLiteral("root");
const QString kChapters = QStringLiteral("Chapters");
const QString kDuration = QStringLiteral("Duration");
const QString kTemplates = QStringLiteral("Templates");

// A chapter array must be whole: one bad element refuses the file rather than dropping chapters
// without a word.
bool chapterDictionaries(const PlistValue::Dictionary &root,
                         const QString &key,
                         QList<PlistValue::Dictionary> *out,
                         QString *errorMessage)
{
    const auto it = root.find(key);
    if (it == root.end() || it->isNull())
        return true;
    const PlistValue::Array *array = it->toArray();
    if (!array) {
        *errorMessage = QStringLiteral("The document's \"%1\" entry is not a list.").arg(key);
        return false;
    }
    out->reserve(array->size());
    for (qsizetype i = 0; i < array->size(); ++i) {
        const PlistValue::Dictionary *dictionary = array->at(i).toDictionary();
        if (!dictionary) {
            *errorMessage = QStringLiteral("Entry %1 of the document's \"%2\" is not a chapter.")
                                .arg(i + 1)
                                .arg(key);
            return false;
        }
        out->append(*dictionary);
    }
    return true;
}

} // namespace

QByteArray JVChapterDocument::documentData()
{
    PlistValue::Dictionary root;
    root.insert(kChapters, PlistValue::array(m_chapterManager->chaptersForSaving()));
    root.insert(kDuration, PlistValue::real(currentDuration()));
    root.insert(kTemplates, PlistValue::array(m_templateViewController->chaptersForSaving()));
    return KeyedArchive::archivedData({{kRoot, PlistValue::dictionary(root)}});
}

bool JVChapterDocument::readFile(const QString &path, QByteArray *bytes, QString *errorMessage)
{
    return TextFile::readAll(path, bytes, errorMessage, {maximumFileBytes, true});
}

bool JVChapterDocument::readDocumentData(const QByteArray &data, QString *errorMessage)
{
    QString error;
    const auto fail = [&](const QString &message) {
        if (errorMessage)
            *errorMessage = message;
        return false;
    };

    const auto top = KeyedArchive::unarchiveTopLevel(data, &error);
    if (!top)
        return fail(error);
    const auto rootIt = top->find(kRoot);
    if (rootIt == top->end())
        return fail(QStringLiteral("The file holds no Jelvane document."));
    const PlistValue::Dictionary *root = rootIt->toDictionary();
    if (!root)
        return fail(QStringLiteral("The file's document is not a dictionary."));
    // Another program's archive would open as an empty show, and the first save would replace
    // what it holds.
    if (!root->isEmpty() && !root->contains(kChapters) && !root->contains(kTemplates) &&
        !root->contains(kDuration))
        return fail(QStringLiteral("The file holds no Jelvane document."));

    QList<PlistValue::Dictionary> chapters;
    QList<PlistValue::Dictionary> templates;
    if (!chapterDictionaries(*root, kChapters, &chapters, &error) ||
        !chapterDictionaries(*root, kTemplates, &templates, &error))
        return fail(error);

    double duration = root->value(kDuration).toReal().value_or(0.0);
    if (!std::isfinite(duration))
        duration = 0.0;

    // Everything was read: only now replace what the document holds.
    m_chapterManager->setChapters(JVChapterManager::chaptersFromDictionaries(chapters));
    m_duration = duration;
    m_templateViewController->loadChapters(templates);
    updateDisplay();
    updateAddButton();
    // A long file's decoded form takes a good part of its reading to free: that happens on a
    // worker, so that the window shows sooner. Nothing else refers to it; the chapters hold
    // their own (shared, atomically counted) copies of its texts.
    QThreadPool::globalInstance()->start([decoded = std::move(top),
                                          chapters = std::move(chapters),
                                          templates = std::move(templates)]() mutable {
        chapters.clear();
        templates.clear();
        decoded.reset();
    });
    return true;
}

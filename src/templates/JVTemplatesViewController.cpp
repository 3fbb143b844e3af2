#include "templates/JVTemplatesViewController.h"

#include "platform/KeyedArchive.h"
#include "templates/JVTemplatesView.h"
#include "templates/JVTemplatesViewControllerDelegate.h"

#include <QRegularExpression>
#include <QUuid>

namespace {
const QString kTitle = QStringLiteral("title");
const QString kLink = QStringLiteral("link");
const QString kSource = QStringLiteral("Source");
const QString kIndexes = QStringLiteral("Indexes");
} // namespace

JVTemplatesViewController::JVTemplatesViewController(JVTemplatesViewControllerDelegate *delegate)
    : m_chapterManager(std::make_unique<JVChapterManager>())
    , m_delegate(delegate)
    , m_dragSource(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    m_chapterManager->setWantsSortedChapters(false);
}

JVTemplatesViewController::~JVTemplatesViewController()
{
    m_delegate = nullptr;
}

void JVTemplatesViewController::loadView(JVTemplatesView *view)
{
    m_view = view;
    reloadTable();
}

void JVTemplatesViewController::reloadTable()
{
    if (m_view)
        m_view->reloadTable();
}

void JVTemplatesViewController::loadChapters(const QList<PlistValue::Dictionary> &dictionaries)
{
    // Built with sorting on, so templates put back by an undo come after the unused ones.
    m_chapterManager = JVChapterManager::initWithChapters(dictionaries);
    m_chapterManager->setWantsSortedChapters(false);
    reloadTable();
}

PlistValue::Array JVTemplatesViewController::chaptersForSaving()
{
    return m_chapterManager->chaptersForSaving();
}

void JVTemplatesViewController::addChapterButtonPressed()
{
    const JVChapterPtr chapter = JVChapter::create();
    const qsizetype selected = m_view ? m_view->selectedRow() : -1;
    if (selected >= 0 && selected < m_chapterManager->count())
        m_chapterManager->insertChapterAtIndex(chapter, selected + 1);
    else
        m_chapterManager->addChapter(chapter);
    if (m_view) {
        const qsizetype row = m_chapterManager->indexOfChapter(chapter);
        m_view->reloadTable();
        m_view->selectRow(row);
        m_view->beginEditingCell(kTitle, row);
    }
    informDelegate();
}

void JVTemplatesViewController::removeChapterButtonPressed()
{
    const qsizetype selected = m_view ? m_view->selectedRow() : -1;
    if (selected < 0 || selected >= m_chapterManager->count())
        return;
    m_chapterManager->removeChapterAtIndex(selected);
    reloadTable();
    informDelegate();
}

void JVTemplatesViewController::importFromPasteboard()
{
    importFromStrings(m_view ? m_view->plainTextPasteboardItems() : QStringList());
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
    reloadTable();
    informDelegate();
}

std::optional<QString> JVTemplatesViewController::linkInString(const QString &string)
{
    static const QRegularExpression expression(
        QStringLiteral(
            R"([-a-zA-Z0-9@:%_\+.~#?&//=]{2,256}\.[a-z]{2,4}\b(\/[-a-zA-Z0-9@:%_\+.~#?&//=]*)?)"),
        QRegularExpression::CaseInsensitiveOption);
    if (!expression.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = expression.match(string);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(0);
}

qsizetype JVTemplatesViewController::numberOfRowsInTableView() const
{
    return m_chapterManager->count();
}

QVariant JVTemplatesViewController::tableViewObjectValueForTableColumnRow(const QString &column,
                                                                          qsizetype row) const
{
    const JVChapterPtr chapter = m_chapterManager->chapterAtIndex(row);
    if (!chapter)
        return {};
    if (column == kTitle)
        return chapter->title();
    if (column == kLink)
        return chapter->link();
    return {};
}

void JVTemplatesViewController::tableViewSetObjectValueForTableColumnRow(const QVariant &value,
                                                                         const QString &column,
                                                                         qsizetype row)
{
    const JVChapterPtr chapter = m_chapterManager->chapterAtIndex(row);
    if (!chapter)
        return;
    if (column == kTitle)
        chapter->setTitle(value.toString());
    else if (column == kLink)
        chapter->setLink(value.toString());
}

QByteArray JVTemplatesViewController::tableViewWriteRows(const QList<qsizetype> &rows) const
{
    PlistValue::Array indexes;
    for (const qsizetype row : rows)
        indexes.append(PlistValue::integer(row));
    const PlistValue::Dictionary root{{kSource, PlistValue::string(m_dragSource)},
                                      {kIndexes, PlistValue::array(indexes)}};
    return KeyedArchive::archivedData({{QStringLiteral("root"), PlistValue::dictionary(root)}});
}

bool JVTemplatesViewController::tableViewValidateDrop(qsizetype row, bool dropOnRow) const
{
    return !dropOnRow && row >= 0 && row <= m_chapterManager->count();
}

bool JVTemplatesViewController::tableViewAcceptDrop(const QByteArray &data, qsizetype row)
{
    const auto top = KeyedArchive::unarchiveTopLevel(data, nullptr);
    if (!top)
        return false;
    const PlistValue::Dictionary *root = top->value(QStringLiteral("root")).toDictionary();
    if (!root || root->value(kSource).toString() != m_dragSource)
        return false;
    const PlistValue::Array *indexes = root->value(kIndexes).toArray();
    if (!indexes || indexes->isEmpty())
        return false;
    const qsizetype count = m_chapterManager->count();
    const std::optional<qint64> first = indexes->first().toInteger();
    if (!first || *first < 0 || *first >= count || row < 0 || row > count)
        return false;

    const qsizetype from = static_cast<qsizetype>(*first);
    const JVChapterPtr chapter = m_chapterManager->chapterAtIndex(from);
    m_chapterManager->removeChapterAtIndex(from);
    m_chapterManager->insertChapterAtIndex(chapter, from < row ? row - 1 : row);
    reloadTable();
    informDelegate();
    return true;
}

void JVTemplatesViewController::informDelegate()
{
    if (m_delegate)
        m_delegate->templatesViewControllerDidUpdateChapters(this);
}

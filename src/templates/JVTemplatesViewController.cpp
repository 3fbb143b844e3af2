// SPDX-License-Identifier: GPL-3.0-or-later
#include "templates/JVTemplatesViewController.h"

#include "archive/KeyedArchive.h"
#include "templates/JVTemplatesTableModel.h"
#include "templates/JVTemplatesViewControllerDelegate.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>

namespace {
// Keeps a document's template list and its selection together and turns user actions into changes
// of the chapter manager, which is also the table's model. Adding, removing, importing, editing
// and dragging each change the model first, then settle the selection where rows were placed or
// removed, and end with informDelegate(), so the document hears of a finished change. Loading does
// not call informDelegate(). Import and drop check their whole input before touching the table, so
// a refused one leaves it as it was.
const QString kTitle = QStringLiteral("title");
const QString kLink = QStringLiteral("link");
// Keys of the drag data: mimeDataForRows() writes them and dropRows() reads them, so both must
// change together.
const QString kSource = QStringLiteral("Source");
const QString kIndexes = QStringLiteral("Indexes");
} // namespace

// The selection model is built on the chapter manager, so the manager must stay declared before it
// in the class. The random drag source differs for each controller, which lets dropRows()
// recognise its own rows.
JVTemplatesViewController::JVTemplatesViewController(JVTemplatesViewControllerDelegate *delegate)
    : m_chapterManager(std::make_unique<JVTemplatesTableModel>(*this))
    , m_selection(std::make_unique<QItemSelectionModel>(m_chapterManager.get()))
    , m_delegate(delegate)
    , m_dragSource(QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    // One row stays selected whenever the table has rows.
    const auto keepOneSelected = [this] {
        if (selectedRow() < 0 && m_chapterManager->count() > 0)
            selectRow(0);
    };
    connect(m_chapterManager.get(), &QAbstractItemModel::rowsInserted, this, keepOneSelected);
    connect(m_chapterManager.get(), &QAbstractItemModel::rowsRemoved, this, keepOneSelected);
    connect(m_chapterManager.get(), &QAbstractItemModel::modelReset, this, keepOneSelected);
}

// Clearing the delegate first makes informDelegate() do nothing during teardown. The selection
// goes next, while the model it points to still exists.
JVTemplatesViewController::~JVTemplatesViewController()
{
    m_delegate = nullptr;
    m_selection.reset();
}

JVChapterManager &JVTemplatesViewController::chapterManager()
{
    return *m_chapterManager;
}

const JVChapterManager &JVTemplatesViewController::chapterManager() const
{
    return *m_chapterManager;
}

qsizetype JVTemplatesViewController::selectedRow() const
{
    return JVChapterManager::selectedRow(*m_selection);
}

void JVTemplatesViewController::selectRow(qsizetype row)
{
    m_chapterManager->selectRow(*m_selection, row);
}

void JVTemplatesViewController::loadChapters(const QList<PlistValue::Dictionary> &dictionaries)
{
    // In time order, so templates put back by an undo come after the unused ones.
    JVChapterManager::ChapterList chapters =
        JVChapterManager::chaptersFromDictionaries(dictionaries);
    // The sort has to be stable: templates with equal time stamps keep the order they had in the
    // file.
    std::stable_sort(chapters.begin(), chapters.end(), [](const auto &a, const auto &b) {
        return a->timeStamp() < b->timeStamp();
    });
    m_chapterManager->setChapters(std::move(chapters));
}

PlistValue::Array JVTemplatesViewController::chaptersForSaving()
{
    return m_chapterManager->chaptersForSaving();
}

// The new template goes directly below the selected one (selection 2 gives row 3), or through
// addChapter() when no row is selected.
void JVTemplatesViewController::addTemplate()
{
    const JVChapterPtr chapter = JVChapter::create();
    const qsizetype selected = selectedRow();
    if (selected >= 0 && selected < m_chapterManager->count())
        m_chapterManager->insertChapterAtIndex(chapter, selected + 1);
    else
        m_chapterManager->addChapter(chapter);
    // Looked up rather than computed, as the row depends on which branch ran. It is selected
    // before the edit request, so a view starts typing in the selected row.
    const qsizetype row = m_chapterManager->indexOfChapter(chapter);
    selectRow(row);
    emit editRequested(kTitle, row);
    informDelegate();
}

void JVTemplatesViewController::removeSelectedTemplate()
{
    const qsizetype selected = selectedRow();
    if (selected < 0 || selected >= m_chapterManager->count())
        return;
    m_chapterManager->removeChapterAtIndex(selected);
    // Selects the row that moved into the gap, or the new last one: removing row 4 of five leaves
    // four, and min(4, 3) selects 3. Without this, the handler that keeps one row selected could
    // leave the selection at the top.
    selectRow(std::min(selected, m_chapterManager->count() - 1));
    informDelegate();
}

// Works in two passes: all items are read into a list first, then the delegate is asked about the
// total, so an import is taken whole or not at all.
qsizetype JVTemplatesViewController::importFromStrings(const QStringList &items, QString *refusal)
{
    JVChapterManager::ChapterList read;
    for (const QString &item : items) {
        // Starts afresh for each item, so a link in one clipboard item never lands on a template
        // from another. Lines before the first hyphen line are ignored.
        JVChapterPtr current;
        const QStringList lines = item.split(QLatin1Char('\n'));
        for (QString line : lines) {
            // Windows line ends leave a carriage return on every line.
            if (line.endsWith(QLatin1Char('\r')))
                line.chop(1);
            // Three characters are the least that leave a title: "- a" gives "a", while "- " alone
            // starts no template.
            if (line.size() >= 3 && line.startsWith(QLatin1String("- "))) {
                if (current)
                    read.append(current);
                current = JVChapter::create();
                current->setTitle(line.mid(2));
            }
            // The title line is searched too, and an address found there also stays in the title.
            // The first address wins; later ones are skipped once the link is set.
            if (current && current->link().isEmpty()) {
                if (const auto link = linkInString(line))
                    current->setLink(*link);
            }
        }
        if (current)
            read.append(current);
    }
    // A document saved with more than its file reads back could not be opened again.
    const QString refused = m_delegate && !read.isEmpty()
                                ? m_delegate->templatesViewControllerRefusalToTake(read.size())
                                : QString();
    // Written in every case, so a caller getting 0 can tell a refusal (text) from input with no
    // templates in it (empty).
    if (refusal)
        *refusal = refused;
    if (read.isEmpty() || !refused.isEmpty())
        return 0;
    for (const JVChapterPtr &chapter : std::as_const(read))
        m_chapterManager->addChapter(chapter);
    informDelegate();
    return read.size();
}

QString JVTemplatesViewController::runningOrderFormat()
{
    // The context and the source text together are the lookup key for the translation; changing
    // either one shows the untranslated text until the translation files follow.
    return QCoreApplication::translate(
        "JVTemplatesDrawer",
        "One line per topic, starting with a hyphen and a space (\u201c- Headlines\u201d); a web "
        "address on that line or the lines below it becomes the link.");
}

// Returns the first match, with its path if it has one. No scheme is needed: two or more address
// characters, a dot and two to four letters are enough, so "notes.txt" counts as a link, while
// "v1.5" does not.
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

QVariant JVTemplatesViewController::cellValue(const QString &column, qsizetype row) const
{
    const JVChapterPtr chapter = m_chapterManager->chapterAtRow(static_cast<int>(row));
    if (!chapter)
        return {};
    if (column == kTitle)
        return chapter->title();
    if (column == kLink)
        return chapter->link();
    return {};
}

// Unchanged text falls through to the plain return, as does an unknown column, so closing an
// editor without a change does not report an edit to the document.
void JVTemplatesViewController::setCellValue(const QVariant &value,
                                             const QString &column,
                                             qsizetype row)
{
    const JVChapterPtr chapter = m_chapterManager->chapterAtIndex(row);
    if (!chapter)
        return;
    const QString text = value.toString();
    if (column == kTitle && chapter->title() != text)
        chapter->setTitle(text);
    else if (column == kLink && chapter->link() != text)
        chapter->setLink(text);
    else
        return;
    m_chapterManager->chapterDataChanged(chapter);
    // A template edit is an edit of the document: it must be saved like any other.
    informDelegate();
}

QByteArray JVTemplatesViewController::mimeDataForRows(const QList<qsizetype> &rows) const
{
    PlistValue::Array indexes;
    for (const qsizetype row : rows)
        indexes.append(PlistValue::integer(row));
    const PlistValue::Dictionary root{{kSource, PlistValue::string(m_dragSource)},
                                      {kIndexes, PlistValue::array(indexes)}};
    return KeyedArchive::archivedData({{QStringLiteral("root"), PlistValue::dictionary(root)}});
}

// Rows here are gaps between templates, so count itself is allowed and means below the last one.
// Dropping onto a template is refused.
bool JVTemplatesViewController::canDropAt(qsizetype row, bool dropOnRow) const
{
    return !dropOnRow && row >= 0 && row <= m_chapterManager->count();
}

bool JVTemplatesViewController::dropRows(const QByteArray &data, qsizetype row)
{
    const auto top = KeyedArchive::unarchiveTopLevel(data, nullptr);
    if (!top)
        return false;
    const PlistValue::Dictionary *root = top->value(QStringLiteral("root")).toDictionary();
    // Row numbers mean nothing in another table, so the source is compared before any index is
    // used.
    if (!root || root->value(kSource).toString() != m_dragSource)
        return false;
    const PlistValue::Array *indexes = root->value(kIndexes).toArray();
    if (!indexes || indexes->isEmpty())
        return false;
    const qsizetype count = m_chapterManager->count();
    // Only the first index is used, even if the data lists several rows. It is checked against the
    // current count, since the table may have changed since the drag began.
    const std::optional<qint64> first = indexes->first().toInteger();
    if (!first || *first < 0 || *first >= count || row < 0 || row > count)
        return false;

    const qsizetype from = static_cast<qsizetype>(*first);
    // Taking the row out shifts the later gaps up by one. Moving row 1 to gap 4 therefore ends at
    // row 3, while moving row 3 to gap 1 ends at row 1.
    const qsizetype to = from < row ? row - 1 : row;
    m_chapterManager->moveChapter(from, to);
    selectRow(to);
    informDelegate();
    return true;
}

// The delegate may be null, either set so through setDelegate() or cleared by the destructor;
// changes then go unreported.
void JVTemplatesViewController::informDelegate()
{
    if (m_delegate)
        m_delegate->templatesViewControllerDidUpdateChapters(this);
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVDocumentWindowLayout.h"

#include "document/JVChapterDocument.h"
#include "document/JVChapterTableModel.h"
#include "model/JVTimeText.h"
#include "settings/JVSettingsManager.h"
#include "views/JVChapterDocumentWindow.h"
#include "views/JVTableColumns.h"
#include "views/JVTableView.h"
#include "views/JVTemplatesDrawer.h"

namespace {

// Describes the chapter table's columns and carries a window's layout to and from the settings.
// chapterColumns() turns each of the model's column identifiers into a sizing description and
// hands the list to a new JVTableColumns. save() and restore() use the document's file path as the
// key and these four strings as the entries of the stored map, so changing one makes the layouts
// already saved under it unreadable.
const QString kGeometry = QStringLiteral("geometry");
const QString kState = QStringLiteral("state");
const QString kChapterColumns = QStringLiteral("chapterColumns");
const QString kTemplateColumns = QStringLiteral("templateColumns");

} // namespace

namespace JVDocumentWindowLayout {

JVTableColumns *chapterColumns(JVTableView *table, const JVChapterDocument *document)
{
    using Kind = JVTableColumns::Kind;
    // Captured by value, so the sample functions can call it long after this function has
    // returned. The document pointer must stay valid for as long as the columns ask for samples.
    const auto firstAndLast = [document](const QString &column) {
        // The list is sorted by time: its ends hold the longest times (many hours, or negative).
        QStringList texts;
        const qsizetype rows = document->chapterManager().count();
        // A single chapter gives the same text twice, which does no harm as only the widest sample
        // counts.
        if (rows > 0) {
            texts << document->cellValue(column, 0).toString()
                  << document->cellValue(column, rows - 1).toString();
        }
        return texts;
    };
    QList<JVTableColumns::Column> columns;
    for (const QString &identifier : JVChapterTableModel::columnIdentifiers) {
        JVTableColumns::Column column{identifier, Kind::Fitted, {}, false, 24, false};
        if (identifier == QLatin1String("number")) {
            // Room for two digits from the start: 3 chapters give the sample "10", 120 give "120".
            column.samples = [document] {
                return QStringList{
                    QString::number(std::max<qsizetype>(10, document->chapterManager().count()))};
            };
        } else if (identifier == QLatin1String("enabled")) {
            column.checkBox = true;
        } else if (identifier == QLatin1String("time")) {
            column.samples = [firstAndLast, identifier] {
                QStringList texts = firstAndLast(identifier);
                // The pattern covers ordinary times, so the column keeps its width as chapters
                // come; the two ends widen it only when they are longer.
                texts << (JVSettingsManager::showAbsoluteTime()
                              ? QStringLiteral("00:00:00.000 0000-00-00")
                              : QStringLiteral("-00:00:00.000"));
                return texts;
            };
        } else if (identifier == QLatin1String("duration")) {
            column.samples = [] {
                return QStringList{QStringLiteral("-00:00:00")};
            };
            // The running length is the first to go in a narrow window: the title matters more.
            column.givesWay = true;
        } else if (identifier == QLatin1String("title")) {
            column.kind = Kind::Stretching;
        } else {
            // Any other column is one the user may size, and it hides when the table is narrow.
            column.kind = Kind::Flexible;
        }
        columns << column;
    }
    return new JVTableColumns(table, columns);
}

void restore(JVChapterDocumentWindow &window)
{
    const QString path = window.document()->filePath();
    if (path.isEmpty())
        return;
    const QVariantMap layout = JVSettingsManager::documentWindowLayout(path);
    if (layout.isEmpty())
        return;
    window.restoreGeometry(layout.value(kGeometry).toByteArray());
    window.restoreState(layout.value(kState).toByteArray());
    // An entry that is absent gives an empty map, which puts the flexible columns back to their
    // preferred widths.
    window.columns()->setUserWidths(layout.value(kChapterColumns).toMap());
    window.drawer()->columns()->setUserWidths(layout.value(kTemplateColumns).toMap());
}

void save(const JVChapterDocumentWindow &window)
{
    const QString path = window.document()->filePath();
    // An untitled document has no path to keep the layout under.
    if (path.isEmpty())
        return;
    JVSettingsManager::setDocumentWindowLayout(
        path,
        {{kGeometry, window.saveGeometry()},
         {kState, window.saveState()},
         {kChapterColumns, window.columns()->userWidths()},
         {kTemplateColumns, window.drawer()->columns()->userWidths()}});
}

} // namespace JVDocumentWindowLayout

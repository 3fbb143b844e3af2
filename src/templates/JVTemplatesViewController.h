// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/JVChapterManager.h"

#include <QByteArray>
#include <QItemSelectionModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class JVTemplatesTableModel;
class JVTemplatesViewControllerDelegate;

// A document's templates: the prepared running order, in the order the user gives it, with the
// selection of its table. Views listen to its model and signals.
class JVTemplatesViewController : public QObject
{
    Q_OBJECT
public:
    static inline const QString TableViewDataType = QStringLiteral("JVTableViewDataType");

    explicit JVTemplatesViewController(JVTemplatesViewControllerDelegate *delegate);
    ~JVTemplatesViewController() override;

    void loadChapters(const QList<PlistValue::Dictionary> &dictionaries);
    PlistValue::Array chaptersForSaving();

    void addTemplate();
    void removeSelectedTemplate();
    // The import of a running order, one string per clipboard item. Returns how many templates
    // it read; none, with the reason in refusal, when the document cannot take them all.
    qsizetype importFromStrings(const QStringList &items, QString *refusal = nullptr);
    // The form importFromStrings reads, for a message that nothing was read.
    static QString runningOrderFormat();
    static std::optional<QString> linkInString(const QString &string);

    QVariant cellValue(const QString &column, qsizetype row) const;
    void setCellValue(const QVariant &value, const QString &column, qsizetype row);

    // Drag and drop of one row within this table. The data names its source table, so a drop
    // from another document's drawer is refused rather than moving an unrelated row.
    QByteArray mimeDataForRows(const QList<qsizetype> &rows) const;
    bool canDropAt(qsizetype row, bool dropOnRow) const;
    bool dropRows(const QByteArray &data, qsizetype row);

    JVChapterManager &chapterManager();
    const JVChapterManager &chapterManager() const;
    JVTemplatesTableModel *model() const { return m_chapterManager.get(); }
    QItemSelectionModel *selection() const { return m_selection.get(); }
    qsizetype selectedRow() const;
    void selectRow(qsizetype row);

    JVTemplatesViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(JVTemplatesViewControllerDelegate *delegate) { m_delegate = delegate; }

signals:
    // A view should start typing into this cell, its text selected.
    void editRequested(const QString &columnIdentifier, qsizetype row);

private:
    void informDelegate();

    std::unique_ptr<JVTemplatesTableModel> m_chapterManager;
    std::unique_ptr<QItemSelectionModel> m_selection;
    JVTemplatesViewControllerDelegate *m_delegate = nullptr;
    const QString m_dragSource;
};

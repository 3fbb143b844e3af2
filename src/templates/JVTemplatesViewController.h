#pragma once

#include "model/JVChapterManager.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class JVTemplatesView;
class JVTemplatesViewControllerDelegate;

// A document's templates: the prepared running order, in the order the user gives it.
class JVTemplatesViewController
{
public:
    static inline const QString TableViewDataType = QStringLiteral("JVTableViewDataType");

    explicit JVTemplatesViewController(JVTemplatesViewControllerDelegate *delegate);
    ~JVTemplatesViewController();
    JVTemplatesViewController(const JVTemplatesViewController &) = delete;
    JVTemplatesViewController &operator=(const JVTemplatesViewController &) = delete;

    void loadView(JVTemplatesView *view);
    void reloadTable();

    void loadChapters(const QList<PlistValue::Dictionary> &dictionaries);
    PlistValue::Array chaptersForSaving();

    void addChapterButtonPressed();
    void removeChapterButtonPressed();
    void importFromPasteboard();
    // The import itself, one string per clipboard item.
    void importFromStrings(const QStringList &items);
    static std::optional<QString> linkInString(const QString &string);

    qsizetype numberOfRowsInTableView() const;
    QVariant tableViewObjectValueForTableColumnRow(const QString &column, qsizetype row) const;
    void tableViewSetObjectValueForTableColumnRow(const QVariant &value,
                                                  const QString &column,
                                                  qsizetype row);

    // Drag and drop of one row within this table. The data names its source table, so a drop
    // from another document's drawer is refused rather than moving an unrelated row.
    QByteArray tableViewWriteRows(const QList<qsizetype> &rows) const;
    bool tableViewValidateDrop(qsizetype row, bool dropOnRow) const;
    bool tableViewAcceptDrop(const QByteArray &data, qsizetype row);

    JVChapterManager &chapterManager() { return *m_chapterManager; }
    const JVChapterManager &chapterManager() const { return *m_chapterManager; }
    JVTemplatesViewControllerDelegate *delegate() const { return m_delegate; }
    void setDelegate(JVTemplatesViewControllerDelegate *delegate) { m_delegate = delegate; }
    JVTemplatesView *view() const { return m_view; }

private:
    void informDelegate();

    std::unique_ptr<JVChapterManager> m_chapterManager;
    JVTemplatesViewControllerDelegate *m_delegate = nullptr;
    JVTemplatesView *m_view = nullptr;
    const QString m_dragSource;
};

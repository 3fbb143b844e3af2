// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/JVChapterManager.h"

#include <QStringList>

class JVChapterDocument;

// A document's chapter list with the columns of its table: number, enabled, time, title, link,
// duration. Cells read the document's table logic; edits go through its undoable commands.
class JVChapterTableModel : public JVChapterManager
{
    Q_OBJECT
public:
    static inline const QStringList columnIdentifiers{QStringLiteral("number"),
                                                      QStringLiteral("enabled"),
                                                      QStringLiteral("time"),
                                                      QStringLiteral("title"),
                                                      QStringLiteral("link"),
                                                      QStringLiteral("duration")};
    static int columnOf(const QString &identifier);

    explicit JVChapterTableModel(JVChapterDocument &document);

    // Every time cell shows something new (the absolute-time setting changed).
    void timeDisplayChanged();

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

private:
    // The number column shows positions: rows from `first` on show new ones.
    void renumberFrom(int first);

    JVChapterDocument &m_document;
};

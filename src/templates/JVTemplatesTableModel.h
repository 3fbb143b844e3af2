// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/JVChapterManager.h"

class JVTemplatesViewController;

// The templates as their table shows them: title and link, reordered by dragging one row.
class JVTemplatesTableModel : public JVChapterManager
{
    Q_OBJECT
public:
    // Indexed by column number. data() and setData() take the identifier from here and the
    // controller compares it with its own "title" and "link", so the texts must agree, and the
    // title must stay first to match headerData().
    static inline const QStringList columnIdentifiers{QStringLiteral("title"),
                                                      QStringLiteral("link")};

    // The controller owns the model through a unique_ptr and passes itself in, so there is no Qt
    // parent.
    explicit JVTemplatesTableModel(JVTemplatesViewController &controller);

    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool canDropMimeData(const QMimeData *data,
                         Qt::DropAction action,
                         int row,
                         int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data,
                      Qt::DropAction action,
                      int row,
                      int column,
                      const QModelIndex &parent) override;

private:
    // Outlives the model, since the controller destroys it along with its own members.
    JVTemplatesViewController &m_controller;
};

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QTableView;

// Sizes a table's columns to what they show in the table's font. A fitted column is as wide as
// the widest text it can hold (given as sample texts, in which every digit stands for the
// widest digit of the font) or its header, whichever is wider; the one stretching column takes
// what is left; a flexible column keeps the width the user drags it to (never narrower than
// its header) but makes way for the stretching one, down to hiding, when the table is narrow,
// and so does a fitted column that gives way. A column never shows its text cut off. Its owner
// deletes it before the table.
class JVTableColumns : public QObject
{
    Q_OBJECT
public:
    enum class Kind { Fitted, Stretching, Flexible };
    struct Column
    {
        QString identifier;
        Kind kind = Kind::Fitted;
        // The texts a fitted column must show in full; none for a check box column.
        std::function<QStringList()> samples;
        bool checkBox = false;
        // A flexible column's width before the user sets one, in average characters.
        int preferredCharacters = 24;
        // A fitted column that goes, after the flexible ones, when the table is too narrow for
        // it beside the stretching one.
        bool givesWay = false;
    };

    JVTableColumns(QTableView *table, QList<Column> columns);

    // Fits the columns again: the font, the style or what the samples give has changed.
    void update();
    // Lays the stretching and flexible columns out for the table's width.
    void distribute();

    // The widths the user dragged the flexible columns to, by identifier.
    QVariantMap userWidths() const;
    void setUserWidths(const QVariantMap &widths);

    // The width a fitted column needs, for tests and the layout.
    int fittedWidth(int column) const;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The fitted columns' widths by column (0 for the others), measured once per layout.
    QList<int> fittedWidths() const;
    void distribute(const QList<int> &fitted);
    int stretchingMinimum() const;
    // The narrowest a flexible column is shown.
    int flexibleMinimum(int column) const;

    QPointer<QTableView> m_table;
    // Compared as plain objects: events also arrive while the table is being taken down.
    QObject *m_tableObject;
    QObject *m_viewportObject;
    QObject *m_headerViewportObject;
    QList<Column> m_columns;
    QList<int> m_userWidths;
    bool m_laying = false;
    // The left button is down on the header: a resize now is the user's drag.
    bool m_userResizing = false;
};

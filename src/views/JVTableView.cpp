// SPDX-License-Identifier: GPL-3.0-or-later
#include "views/JVTableView.h"

#include <QScrollBar>

void JVTableView::verticalScrollbarValueChanged(int value)
{
    if (model() && verticalScrollBar()->maximum() == value && model()->canFetchMore(rootIndex()))
        model()->fetchMore(rootIndex());
}

void JVTableView::horizontalScrollbarValueChanged(int value)
{
    if (model() && horizontalScrollBar()->maximum() == value && model()->canFetchMore(rootIndex()))
        model()->fetchMore(rootIndex());
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QTableView>

// The tables of a document window. Scrolling does not ask the X server where the pointer is:
// the base view does so on every scroll step to update hover effects, which these tables do
// not show, and the round trip is the larger part of a wheel step.
class JVTableView : public QTableView
{
    Q_OBJECT
public:
    using QTableView::QTableView;

protected:
    void verticalScrollbarValueChanged(int value) override;
    void horizontalScrollbarValueChanged(int value) override;
};

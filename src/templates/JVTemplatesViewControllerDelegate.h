// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class JVTemplatesViewController;

class JVTemplatesViewControllerDelegate
{
public:
    virtual ~JVTemplatesViewControllerDelegate() = default;
    virtual void
    templatesViewControllerDidUpdateChapters(JVTemplatesViewController *controller) = 0;
    // Why the document cannot take that many more templates (more than its file reads back);
    // empty when it can.
    virtual QString templatesViewControllerRefusalToTake(qsizetype count) const = 0;
};

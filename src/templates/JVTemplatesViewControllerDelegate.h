// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class JVTemplatesViewController;

class JVTemplatesViewControllerDelegate
{
public:
    virtual ~JVTemplatesViewControllerDelegate() = default;
    // Called after templates were added, removed, edited, moved or imported, but not by
    // loadChapters().
    virtual void
    templatesViewControllerDidUpdateChapters(JVTemplatesViewController *controller) = 0;
};

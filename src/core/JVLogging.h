// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// What Jelvane can say about itself, quiet below warnings unless asked for, for example with
// QT_LOGGING_RULES="jelvane.*.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcDocuments) // "jelvane.documents": reading, writing, autosave
Q_DECLARE_LOGGING_CATEGORY(lcOsc)       // "jelvane.osc": receiving and sending OSC
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)   // "jelvane.desktop": notifications, inhibitor, sound
Q_DECLARE_LOGGING_CATEGORY(lcRecorder)  // "jelvane.recorder": links to OBS, REAPER and Ardour

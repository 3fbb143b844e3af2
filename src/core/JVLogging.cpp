// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/JVLogging.h"

// Defines the logging categories that the header declares, each letting warnings and worse through
// by default.
Q_LOGGING_CATEGORY(lcDocuments, "jelvane.documents", QtWarningMsg)
Q_LOGGING_CATEGORY(lcOsc, "jelvane.osc", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDesktop, "jelvane.desktop", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRecorder, "jelvane.recorder", QtWarningMsg)

// SPDX-License-Identifier: GPL-3.0-or-later
#include "document/JVDocumentEnvironment.h"

namespace {
// Keeps one process-wide pointer to the installed environment. install() assigns through the
// returned reference, and current() falls back to a lasting headless object while the pointer is
// null.
JVDocumentEnvironment *&installed()
{
    static JVDocumentEnvironment *environment = nullptr;
    return environment;
}
} // namespace

JVDocumentEnvironment &JVDocumentEnvironment::current()
{
    static JVDocumentEnvironment headless;
    JVDocumentEnvironment *environment = installed();
    return environment ? *environment : headless;
}

void JVDocumentEnvironment::install(JVDocumentEnvironment *environment)
{
    installed() = environment;
}

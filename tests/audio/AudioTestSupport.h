// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "TestWait.h"

#include <QByteArray>

#include <gtest/gtest.h>

// Which sound server run_with_pulseaudio.sh set up for this run: "pulseaudio" or "none".
inline bool soundServerIs(const char *kind)
{
    return qgetenv("JELVANE_TEST_SOUND_SERVER") == QByteArray(kind);
}

#define JV_REQUIRE_SOUND_SERVER(kind)                                                              \
    do {                                                                                           \
        if (!soundServerIs(kind))                                                                  \
            GTEST_SKIP() << "run by run_with_pulseaudio.sh";                                       \
    } while (false)

// SPDX-License-Identifier: GPL-3.0-or-later
// The audio tests' main: the shared one's, except for how the program ends.
#include <QCoreApplication>
#include <QTemporaryDir>

#include "core/EventLoop.h"
#include "core/UserDefaults.h"

#include <gtest/gtest.h>

// GCC says it builds with the address sanitizer through __SANITIZE_ADDRESS__, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define JV_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define JV_LEAK_CHECK 1
#endif
#endif
#ifdef JV_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    int result = 0;
    {
        const bool loopChosen = EventLoop::chooseQtsOwn();
        QCoreApplication app(argc, argv);
        EventLoop::forgetChoice(loopChosen);
        QTemporaryDir settingsDir;
        UserDefaults::setStandardFile(settingsDir.filePath(QStringLiteral("settings.ini")));
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    // Qt Multimedia 6.4 closes its PulseAudio connection in an exit handler without holding
    // that connection's thread: a message from the server just then aborts the program (one run
    // in twenty or so), after every test has passed. The program ends without the libraries'
    // exit handlers; leaks are still looked for.
#ifdef JV_LEAK_CHECK
    __lsan_do_leak_check();
#endif
    std::fflush(nullptr);
    std::_Exit(result);
}

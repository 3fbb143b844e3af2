// SPDX-License-Identifier: GPL-3.0-or-later
// The main of every widget test program: a QApplication, offscreen unless told otherwise.
#include <QApplication>
#include <QTemporaryDir>

#include "core/EventLoop.h"
#include "core/UserDefaults.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Test discovery runs the program without the tests' environment: stay off any display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The program's own event loop, as it runs in the program.
    const bool loopChosen = EventLoop::chooseQtsOwn();
    QApplication app(argc, argv);
    EventLoop::forgetChoice(loopChosen);
    // No test may touch the user's own settings file.
    QTemporaryDir settingsDir;
    UserDefaults::setStandardFile(settingsDir.filePath(QStringLiteral("settings.ini")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>
#include <QTemporaryDir>

#include "core/EventLoop.h"
#include "core/UserDefaults.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // The program's own event loop, as it runs in the program.
    const bool loopChosen = EventLoop::chooseQtsOwn();
    QCoreApplication app(argc, argv);
    EventLoop::forgetChoice(loopChosen);
    // No test may touch the user's own settings file.
    QTemporaryDir settingsDir;
    UserDefaults::setStandardFile(settingsDir.filePath(QStringLiteral("settings.ini")));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/EventLoop.h"

#include "TestWait.h"

#include <glib.h>

#include <gtest/gtest.h>

#include <memory>

// The test programs run on the loop the program chooses (their mains choose as it does).
TEST(EventLoopTest, ProgramRunsOnQtsOwnLoopAndItsChildrenDoNotInheritTheChoice)
{
    EXPECT_FALSE(EventLoop::isGlibs());
    EXPECT_TRUE(qEnvironmentVariableIsEmpty("QT_NO_GLIB"));
}

TEST(EventLoopTest, GlibsDefaultContextIsDrivenOnlyWhileAPumpLives)
{
    int dispatched = 0;
    const auto count = [](gpointer data) -> gboolean {
        ++*static_cast<int *>(data);
        return G_SOURCE_REMOVE;
    };
    g_idle_add(count, &dispatched);
    jvtest::runEventLoopFor(3 * GlibContextPump::intervalMs);
    EXPECT_EQ(dispatched, 0) << "nothing drives glib's context without a pump";

    auto pump = std::make_unique<GlibContextPump>();
    EXPECT_TRUE(jvtest::waitUntil([&] { return dispatched == 1; }));
    pump.reset();

    // A pump gone drives nothing any more; the source added meanwhile stays for the next one.
    g_idle_add(count, &dispatched);
    jvtest::runEventLoopFor(3 * GlibContextPump::intervalMs);
    EXPECT_EQ(dispatched, 1);
    pump = std::make_unique<GlibContextPump>();
    EXPECT_TRUE(jvtest::waitUntil([&] { return dispatched == 2; }));
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <functional>

// The one way tests wait: run the event loop until what they expect has happened. The deadline
// is generous, since a busy two-core machine (or a sanitizer build) can be many times slower
// than a developer's; a test that passes never waits for it.
namespace jvtest {

// GCC says it builds with the address sanitizer through __SANITIZE_ADDRESS__, clang through
// __has_feature.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif
inline constexpr int kSlowdown = kAddressSanitizer ? 4 : 1;

// 30 s, longer under the sanitizers.
inline constexpr int kDefaultDeadlineMs = 30000 * kSlowdown;

// True as soon as the condition holds; false when the deadline passed without it.
inline bool waitUntil(const std::function<bool()> &condition, int deadlineMs = kDefaultDeadlineMs)
{
    const QDeadlineTimer deadline(deadlineMs);
    // Wakes the loop at least every 10 ms, so a condition that no event announces (a file
    // written by another process) is seen too, and nothing spins in between.
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// Runs the event loop for a stretch, for tests that check that something does not happen.
inline void runEventLoopFor(int ms)
{
    const QDeadlineTimer deadline(ms);
    waitUntil([&] { return deadline.hasExpired(); }, std::max(ms, 0) + 1000);
}

} // namespace jvtest

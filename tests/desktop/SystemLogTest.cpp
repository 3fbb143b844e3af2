// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/SystemLog.h"

#include <gtest/gtest.h>

#include <syslog.h>

#include <atomic>
#include <vector>

namespace {

TEST(SystemLog, LinesGoOutInOrderOffTheCallersThread)
{
    // Both vectors are filled on the log's thread without a lock, so they are read here only after
    // flush has returned or the log has been destroyed.
    std::vector<QByteArray> written;
    std::vector<int> priorities;
    std::atomic<std::thread::id> writerThread;
    {
        SystemLog log([&](int priority, const QByteArray &line) {
            writerThread = std::this_thread::get_id();
            priorities.push_back(priority);
            written.push_back(line);
        });
        for (int k = 0; k < 100; ++k)
            log.write(LOG_INFO, "line " + QByteArray::number(k));
        log.flush();
        ASSERT_EQ(written.size(), 100u);
        // The destructor still writes what is queued.
        log.write(LOG_NOTICE, "last");
    }
    ASSERT_EQ(written.size(), 101u);
    for (int k = 0; k < 100; ++k)
        EXPECT_EQ(written[k], "line " + QByteArray::number(k));
    EXPECT_EQ(written.back(), "last");
    EXPECT_EQ(priorities.back(), LOG_NOTICE);
    EXPECT_NE(writerThread.load(), std::this_thread::get_id());
}

TEST(SystemLog, WriterThatFallsBehindLosesNewLinesAndSaysHowMany)
{
    std::mutex gate;
    // Held while the lines are queued, so the writer stalls on its first line and the queue,
    // limited to 4, fills up.
    std::unique_lock hold(gate);
    std::vector<QByteArray> written;
    SystemLog log(
        [&](int, const QByteArray &line) {
            std::lock_guard wait(gate);
            written.push_back(line);
        },
        4);
    // The first line may already be with the stalled writer; the queue then holds four more.
    for (int k = 0; k < 20; ++k)
        log.write(LOG_INFO, QByteArray::number(k));
    // Must come before flush, which would otherwise wait for a writer still blocked on the gate.
    hold.unlock();
    log.flush();
    // Four queued lines plus the closing notice make 5; a line already taken by the writer makes
    // 6.
    ASSERT_GE(written.size(), 5u);
    ASSERT_LE(written.size(), 6u);
    for (std::size_t k = 0; k + 1 < written.size(); ++k)
        EXPECT_EQ(written[k], QByteArray::number(static_cast<int>(k)));
    // The notice is not a kept line: with 6 written, 5 were kept and the notice reports 15
    // dropped.
    const std::size_t kept = written.size() - 1;
    EXPECT_EQ(written.back(),
              QByteArray::number(static_cast<qulonglong>(20 - kept)) +
                  " log lines dropped: the system log was too slow");
}

} // namespace

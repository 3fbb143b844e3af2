// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/SystemLog.h"

#include <syslog.h>

#include <utility>

// Callers append lines to a bounded queue under one mutex, while run(), on its own thread, swaps
// the whole queue out and writes that batch unlocked. m_wake signals work or stopping; m_drained
// tells flush() that nothing is queued, uncounted or being written.
SystemLog &SystemLog::shared()
{
    static SystemLog log(
        [](int priority, const QByteArray &line) { syslog(priority, "%s", line.constData()); });
    return log;
}

// The thread starts here, so m_thread must stay the last member: run() uses the others at once.
SystemLog::SystemLog(Writer writer, std::size_t limit)
    : m_writer(std::move(writer))
    , m_limit(limit)
    , m_thread([this] { run(); })
{}

SystemLog::~SystemLog()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void SystemLog::write(int priority, QByteArray line, bool wake)
{
    {
        std::lock_guard lock(m_mutex);
        // A batch already swapped out no longer counts towards the limit.
        if (m_queue.size() >= m_limit) {
            ++m_dropped;
            return;
        }
        m_queue.push_back({priority, std::move(line)});
    }
    if (wake)
        m_wake.notify_one();
}

void SystemLog::wake()
{
    m_wake.notify_one();
}

void SystemLog::flush()
{
    wake();
    std::unique_lock lock(m_mutex);
    // m_writing covers the batch in hand, during which the queue already looks empty.
    m_drained.wait(lock, [this] { return m_queue.empty() && m_dropped == 0 && !m_writing; });
}

void SystemLog::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty() || m_dropped > 0; });
        // Reached only when stopping, and only once nothing is left to write.
        if (m_queue.empty() && m_dropped == 0)
            return;
        std::deque<Line> batch;
        batch.swap(m_queue);
        const std::size_t dropped = std::exchange(m_dropped, 0);
        m_writing = true;
        lock.unlock();
        for (const Line &line : batch)
            m_writer(line.priority, line.text);
        if (dropped > 0) {
            m_writer(LOG_WARNING,
                     QByteArray::number(static_cast<qulonglong>(dropped)) +
                         " log lines dropped: the system log was too slow");
        }
        lock.lock();
        m_writing = false;
        if (m_queue.empty() && m_dropped == 0)
            m_drained.notify_all();
    }
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Lines for the system log, written on a thread of its own: syslog() may wait on the log
// daemon, or, where there is none, try to reach it again for every line, and a live command
// must not wait for either. Lines keep their order. When the writer falls behind by more than
// the limit, newer lines are dropped and counted, and the count is written once it catches up.
class SystemLog
{
public:
    // One line with its syslog priority.
    using Writer = std::function<void(int priority, const QByteArray &line)>;

    static constexpr std::size_t defaultLimit = 4096;

    // The process's log, written with syslog(3) under the program's name.
    static SystemLog &shared();

    explicit SystemLog(Writer writer, std::size_t limit = defaultLimit);
    // Writes what is still queued, then stops the thread.
    ~SystemLog();
    SystemLog(const SystemLog &) = delete;
    SystemLog &operator=(const SystemLog &) = delete;

    // Never blocks on the writer. With wake off, the line waits for the next wake() or write,
    // so that a caller in a hurry can leave even the thread hand-over until it is done.
    void write(int priority, QByteArray line, bool wake = true);
    void wake();
    // Waits until every line written so far has gone out (tests, shutdown).
    void flush();

private:
    void run();

    struct Line
    {
        int priority;
        QByteArray text;
    };

    Writer m_writer;
    std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::deque<Line> m_queue;
    std::size_t m_dropped = 0;
    bool m_writing = false;
    bool m_stopping = false;
    std::thread m_thread;
};

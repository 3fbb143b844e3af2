// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <map>

// Process-wide notifications by name, delivered synchronously on the posting thread.
class NotificationCenter
{
public:
    using Handler = std::function<void()>;

    // Ends the observation when it goes away.
    class Observation
    {
    public:
        Observation() = default;
        Observation(Observation &&other) noexcept;
        Observation &operator=(Observation &&other) noexcept;
        Observation(const Observation &) = delete;
        Observation &operator=(const Observation &) = delete;
        ~Observation();
        void reset();

    private:
        friend class NotificationCenter;
        Observation(NotificationCenter *center, quint64 id);
        // Not owned: a center has to outlive the observations it handed out, as reset() calls into
        // it. Null means there is nothing to end.
        NotificationCenter *m_center = nullptr;
        quint64 m_id = 0;
    };

    static NotificationCenter &defaultCenter();

    // The result must be kept: a discarded Observation is destroyed at once and takes the handler
    // with it.
    [[nodiscard]] Observation addObserver(const QString &name, Handler handler);
    void postNotificationName(const QString &name);

private:
    struct Entry
    {
        QString name;
        Handler handler;
    };
    void removeObserver(quint64 id);

    std::map<quint64, Entry> m_entries;
    // Ids only count up, so a stale id can't reach a newer entry; 0 is left for empty
    // observations.
    quint64 m_nextId = 1;
};

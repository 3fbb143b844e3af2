// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/NotificationCenter.h"

#include <vector>

// Keeps a table of named handlers and calls those whose name matches a posted one. Adding an
// observer returns an Observation holding the entry's id, and destroying or resetting that object
// removes the entry. Posting collects the matching ids first and looks each up again before
// calling it, so handlers may add or remove observers.
NotificationCenter::Observation::Observation(NotificationCenter *center, quint64 id)
    : m_center(center)
    , m_id(id)
{}

// Empties the source, so that its destructor doesn't remove the entry now held here.
NotificationCenter::Observation::Observation(Observation &&other) noexcept
    : m_center(std::exchange(other.m_center, nullptr))
    , m_id(std::exchange(other.m_id, 0))
{}

NotificationCenter::Observation &
NotificationCenter::Observation::operator=(Observation &&other) noexcept
{
    if (this != &other) {
        // Ends the observation held so far; overwriting the id first would leave its entry
        // registered with no owner.
        reset();
        m_center = std::exchange(other.m_center, nullptr);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

NotificationCenter::Observation::~Observation()
{
    reset();
}

void NotificationCenter::Observation::reset()
{
    if (m_center)
        m_center->removeObserver(m_id);
    m_center = nullptr;
    m_id = 0;
}

NotificationCenter &NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::Observation NotificationCenter::addObserver(const QString &name,
                                                                Handler handler)
{
    const quint64 id = m_nextId++;
    m_entries.emplace(id, Entry{name, std::move(handler)});
    return Observation(this, id);
}

void NotificationCenter::postNotificationName(const QString &name)
{
    // Observers may come and go while one of them runs: deliver to those still registered.
    std::vector<quint64> ids;
    // The map is sorted by id, so handlers run in the order they were added.
    for (const auto &[id, entry] : m_entries) {
        if (entry.name == name)
            ids.push_back(id);
    }
    for (const quint64 id : ids) {
        const auto it = m_entries.find(id);
        if (it == m_entries.end())
            continue;
        // A copy, because a handler may end its own observation, which erases the entry while the
        // function is still running.
        const Handler handler = it->second.handler;
        handler();
    }
}

void NotificationCenter::removeObserver(quint64 id)
{
    m_entries.erase(id);
}

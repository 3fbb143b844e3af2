// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/MonotonicClock.h"

#include <ctime>

namespace {
std::function<double()> &source()
{
    // An empty function means the system clock; being created on first use, it can be set during
    // static initialization.
    static std::function<double()> s;
    return s;
}
} // namespace

double MonotonicClock::now()
{
    if (const auto &s = source())
        return s();
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Joins both parts into fractional seconds: 5 s and 250000000 ns give 5.25.
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void MonotonicClock::setSource(std::function<double()> s)
{
    source() = std::move(s);
}

void MonotonicClock::resetSource()
{
    source() = nullptr;
}

ManualMonotonicClock::ManualMonotonicClock(double start)
    : m_now(start)
{
    // The lambda reads this object's m_now through its address, so the object must neither move
    // nor be copied.
    MonotonicClock::setSource([this] { return m_now; });
}

ManualMonotonicClock::~ManualMonotonicClock()
{
    MonotonicClock::resetSource();
}

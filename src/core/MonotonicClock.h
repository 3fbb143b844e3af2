// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>

// Seconds of a clock that never jumps (CLOCK_MONOTONIC); tests install a manual source.
class MonotonicClock
{
public:
    static double now();
    static void setSource(std::function<double()> source);
    static void resetSource();
};

// A clock whose reading moves only when told; installs itself while it lives.
class ManualMonotonicClock
{
public:
    explicit ManualMonotonicClock(double start = 0.0);
    ~ManualMonotonicClock();
    ManualMonotonicClock(const ManualMonotonicClock &) = delete;
    ManualMonotonicClock &operator=(const ManualMonotonicClock &) = delete;

    void set(double seconds) { m_now = seconds; }
    void advance(double seconds) { m_now += seconds; }
    double now() const { return m_now; }

private:
    double m_now;
};

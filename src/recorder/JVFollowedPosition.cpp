// SPDX-License-Identifier: GPL-3.0-or-later
#include "recorder/JVFollowedPosition.h"

#include <algorithm>
#include <cmath>

// Models a remote clock as a base position, the local time elapsed since an anchor and a
// correction blended in linearly. Reports, pauses and resumes all rebase it through reset() or
// from at(), so later readings follow from one consistent set of fields.
void JVFollowedPosition::reset(double position, double at, bool running)
{
    m_position = position;
    m_anchor = at;
    m_correction = 0.0;
    m_running = running;
}

double JVFollowedPosition::at(double t) const
{
    if (!m_running)
        return m_position + m_correction;
    // A time before the anchor counts as zero elapsed, so it reads as the base position.
    const double elapsed = std::max(0.0, t - m_anchor);
    return m_position + elapsed + m_correction * std::min(1.0, elapsed / slewSeconds);
}

void JVFollowedPosition::report(double position, double at)
{
    if (!m_running) {
        reset(position, at, false);
        return;
    }
    const double predicted = this->at(at);
    const double difference = position - predicted;
    if (std::abs(difference) > stepThreshold) {
        reset(position, at, true);
        return;
    }
    // Rebasing on the prediction leaves the reading unchanged at this instant: predicted 10.000
    // and reported 10.010 store a correction of 0.010, so at() gives 10.505 half a second later.
    m_position = predicted;
    m_anchor = at;
    m_correction = difference;
}

void JVFollowedPosition::setRunning(bool running, double at)
{
    if (running == m_running)
        return;
    reset(this->at(at), at, running);
}

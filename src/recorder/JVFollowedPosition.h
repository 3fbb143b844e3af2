// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the recorder stands between its reports: runs on at the local rate from the latest
// report, and takes each small difference in over the following second, so that the reading
// is continuous and never runs backwards. A larger difference (a jump in the recorder, or
// a gap in its reports) is taken at once: what is stamped must be where the recorder is.
class JVFollowedPosition
{
public:
    // Differences above this many seconds are stepped over, not slewed.
    static constexpr double stepThreshold = 0.015;
    // Seconds over which a small difference is taken in.
    static constexpr double slewSeconds = 1.0;

    void reset(double position, double at, bool running);
    void report(double position, double at);
    // Freezes (pause) or lets run on (resume) at the current estimate.
    void setRunning(bool running, double at);
    bool isRunning() const { return m_running; }
    double at(double t) const;

private:
    double m_position = 0.0;
    double m_anchor = 0.0;
    double m_correction = 0.0;
    bool m_running = false;
};

// Machine time held to a wall clock, as the window and the web page hold
// it: machine time mach0 goes with wall time wall0 (both microseconds).
#pragma once

#include <cstdint>

namespace host {

struct WallPace {
    uint64_t mach0 = 0, last_now = 0;
    int64_t wall0 = 0;

    void start(uint64_t mach, int64_t wall) {
        mach0 = last_now = mach;
        wall0 = wall;
    }
    // The wall time at which machine time `mach` is due.
    int64_t due(uint64_t mach) const { return wall0 + int64_t(mach - mach0); }
    // The machine time the wall clock stands at.
    int64_t machine_at(int64_t wall) const { return int64_t(mach0) + (wall - wall0); }
    // The machine reports machine time `now` at wall time `wall`: the wall
    // time it is due. A machine that fell behind by more than lag_limit (a
    // long stretch of work, a page whose timers slowed) goes on from there
    // rather than racing to make up the lost time; the time it moved on
    // since it last reported still takes its course.
    int64_t sync(uint64_t now, int64_t wall, int64_t lag_limit) {
        if (wall > due(now) + lag_limit) {
            mach0 = last_now;
            wall0 = wall;
        }
        last_now = now;
        return due(now);
    }
};

}  // namespace host

/*
 * Keeps the user's video delay as whole milliseconds within ±200, loaded from a setting in seconds
 * and changed by 5 ms steps or by a typed value.
 */
#include "app/playback/user_video_delay.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace sonavirex::app {

void UserVideoDelay::load(double setting_s) {
    // NaN, infinity or a magnitude above 0.201 s gives 0; 0.201 s passes this test as 201 ms and
    // is then clamped to 200.
    ms_ = std::isfinite(setting_s) && std::fabs(setting_s) <= 0.201
              ? int(std::lround(setting_s * 1000.0))
              : 0;
    if (std::abs(ms_) > kUserDelayLimit_ms) {
        ms_ = ms_ > 0 ? kUserDelayLimit_ms : -kUserDelayLimit_ms;
    }
}

bool UserVideoDelay::step(int direction) {
    // Any direction not above zero steps down by 5 ms.
    const int wanted = ms_ + (direction > 0 ? kUserDelayStep_ms : -kUserDelayStep_ms);
    if (std::abs(wanted) > kUserDelayLimit_ms) {
        return false;
    }
    ms_ = wanted;
    return true;
}

std::string UserVideoDelay::text() const {
    char line[32];
    std::snprintf(line, sizeof line, "Delay %.1fms", double(ms_));
    return line;
}

bool UserVideoDelay::set(int milliseconds) {
    if (milliseconds < -kUserDelayLimit_ms || milliseconds > kUserDelayLimit_ms) {
        return false;
    }
    ms_ = milliseconds;
    return true;
}

} // namespace sonavirex::app

/*
 * Formats a count of whole seconds with the hour and day fields added only once they are reached.
 */
#include "app/playback/duration_text.h"

#include <cstdio>

namespace sonavirex::app {

std::string durationText(long long seconds) {
    // Negative input shows as "00:00". For example, 3725 s is below a day and prints "1h02:05".
    const long long s = seconds < 0 ? 0 : seconds;
    char text[48];
    if (s < 3600) {
        std::snprintf(text, sizeof text, "%02lld:%02lld", s / 60, s % 60);
    } else if (s < 86400) {
        std::snprintf(text, sizeof text, "%lldh%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof text, "%lldd%02lldh%02lld:%02lld", s / 86400, s / 3600 % 24,
                      s / 60 % 60, s % 60);
    }
    return text;
}

} // namespace sonavirex::app

#pragma once

// The user's own part of the video offset (setting AVDelay[s]), kept in whole
// milliseconds so that steps of 5 ms add up exactly: +0.2 s is reached after
// 40 steps and a further step is refused, with no rounding drift on the way.

#include <string>

namespace sonavirex::app {

inline constexpr int kUserDelayStep_ms = 5;
inline constexpr int kUserDelayLimit_ms = 200;

class UserVideoDelay {
public:
    // The setting as read: a magnitude above 0.201 s is taken as 0.
    void load(double setting_s);
    // One Ctrl+Left (-1) or Ctrl+Right (+1) step: kept only while the
    // magnitude stays at most 200 ms. True when the delay changed.
    bool step(int direction);
    // A typed delay: kept only when its magnitude is at most 200 ms.
    bool set(int milliseconds);

    int milliseconds() const { return ms_; }
    double seconds() const { return ms_ / 1000.0; }
    // "Delay %.1fms".
    std::string text() const;

private:
    int ms_ = 0;
};

} // namespace sonavirex::app

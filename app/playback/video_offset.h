#pragma once

// How far the project's video is taken ahead of the audio time: the sound's
// travel from the scene at the base distance, three quarters of a camera
// frame of latency, and 15 ms; plus the user's own delay.

namespace sonavirex::app {

inline constexpr double kCameraLatencyFrames = 0.75;
inline constexpr double kFixedVideoDelay_s = 0.015;

// An audio-only project (frame rate 0 or less) has no camera latency: the
// frame term is dropped rather than divided by zero.
double automaticVideoDelay_s(double baseDistance_m, double soundSpeed_mps, double frameRate);

} // namespace sonavirex::app

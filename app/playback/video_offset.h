#pragma once

// How far the project's video is taken ahead of the audio time. A map shows
// a sound when it reaches the array, the base distance's travel time after
// it was made, while the camera saw the same moment at once: the travel is
// taken off. The camera's picture reaches the record late, three quarters of
// a frame on average plus 15 ms: that is added. The user's own delay comes
// on top. Far away (travel above the camera's latency) the sum is negative.

namespace sonavirex::app {

inline constexpr double kCameraLatencyFrames = 0.75;
inline constexpr double kFixedVideoDelay_s = 0.015;

// An audio-only project (frame rate 0 or less) has no camera latency: the
// frame term is dropped rather than divided by zero.
double automaticVideoDelay_s(double baseDistance_m, double soundSpeed_mps, double frameRate);

} // namespace sonavirex::app

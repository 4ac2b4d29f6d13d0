/*
 * Computes the automatic video offset: 34.3 m at 343 m/s and 25 fps gives 0.03 + 0.015 − 0.1 =
 * −0.055 s.
 */
#include "app/playback/video_offset.h"

namespace sonavirex::app {

double automaticVideoDelay_s(double baseDistance_m, double soundSpeed_mps, double frameRate) {
    const double travel_s = soundSpeed_mps > 0.0 ? baseDistance_m / soundSpeed_mps : 0.0;
    const double camera_s = frameRate > 0.0 ? kCameraLatencyFrames / frameRate : 0.0;
    return camera_s + kFixedVideoDelay_s - travel_s;
}

} // namespace sonavirex::app

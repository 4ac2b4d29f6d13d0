#pragma once

// How much faster than real time the engine works: the map period over the
// processing time of one frame, smoothed. The first frame counts 1.5 times
// (start-up costs are not a trend), frames 2 and 3 form a running mean, and
// from the fourth frame on ratio += (r - ratio) / 11.

#include <cstdint>

namespace sonavirex::engine {

class RealTimeRatio {
public:
    void reset() {
        ratio_ = 1.0;
        frames_ = 0;
    }

    // One frame: frameTicks of input took processingTicks (> 0) at the given
    // playback speed (1 in real time).
    void update(double speed, int64_t frameTicks, int64_t processingTicks) {
        const double r =
            speed * double(frameTicks) / double(processingTicks > 0 ? processingTicks : 1);
        ++frames_;
        if (frames_ == 1) {
            ratio_ = 1.5 * r;
        } else if (frames_ <= 3) {
            ratio_ += (r - ratio_) / frames_;
        } else {
            ratio_ += (r - ratio_) / 11.0;
        }
    }

    double value() const { return ratio_; }
    int frames() const { return frames_; }

private:
    double ratio_ = 1.0;
    int frames_ = 0;
};

} // namespace sonavirex::engine

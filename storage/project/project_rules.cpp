/*
 * Plausibility rules for project settings. They cover four fixed sample rates, picture sides
 * within kMinVideoSide to kMaxVideoSide, and frame sizes from array::frameSizes. isValidProject
 * combines these with a known array, the minimum duration and an open sound speed range.
 * hasUsableVideo and aspectClassOf classify the camera record.
 */
#include "storage/project/project_rules.h"

#include "array/settings/settings_tables.h"
#include "storage/project/mic_array_ids.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::storage {

bool isValidSampleRate(int rate_hz) {
    return rate_hz == 24000 || rate_hz == 48000 || rate_hz == 96000 || rate_hz == 192000;
}

bool isValidVideoWidth(int width) {
    return width >= kMinVideoSide && width <= kMaxVideoSide;
}

bool isValidVideoHeight(int height) {
    return height >= kMinVideoSide && height <= kMaxVideoSide;
}

bool isValidProjectFrameSize(int frameSize) {
    const auto sizes = array::frameSizes();
    // A linear search through the engine's frame size list.
    return std::find(sizes.begin(), sizes.end(), frameSize) != sizes.end();
}

bool isValidProject(const ProjectInfo& info) {
    // Written so that a NaN fails every comparison.
    return isValidMicArrayId(info.micArrayId) && isValidSampleRate(info.sampleRate_hz) &&
           isValidProjectFrameSize(info.frameSize) && info.duration_s >= kMinProjectDuration_s &&
           info.soundSpeed_mps > 300.0 && info.soundSpeed_mps < 400.0 &&
           isValidVideoWidth(info.camera.width) && isValidVideoHeight(info.camera.height);
}

// Both a recorded picture and a positive frame rate are needed, so Vld 1 with a frame rate of 0
// counts as no video.
bool hasUsableVideo(const ProjectCamera& camera) {
    return camera.valid && camera.frameRate > 0;
}

int aspectClassOf(double aspectRatio) {
    // The tolerance is 0.01. For example, 1920/1080 ≈ 1.7778 gives 1, 1280/1024 = 1.25 gives 2,
    // and 4/3 gives 0.
    if (std::fabs(aspectRatio - 16.0 / 9.0) <= 0.01) {
        return 1;
    }
    if (std::fabs(aspectRatio - 5.0 / 4.0) <= 0.01) {
        return 2;
    }
    return 0;
}

} // namespace sonavirex::storage

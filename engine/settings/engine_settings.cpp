/*
 * Produces a copy of the settings in which each field has passed its rule from settings_rules.
 * Positivity checks and a band check against the validated sample rate are then added.
 */
#include "engine/settings/engine_settings.h"

#include <cmath>

namespace sonavirex::engine {
namespace {

float positiveOr(float value, float fallback) {
    return std::isfinite(value) && value > 0.0f ? value : fallback;
}

} // namespace

EngineSettings EngineSettings::validated(bool family64) const {
    EngineSettings v = *this;
    v.sampleRate_hz = validateSampleRate(sampleRate_hz, family64);
    v.frameSize = validateFrameSize(frameSize);
    v.overlapDivisor = validateOverlapDivisor(overlapDivisor);
    v.baseDistance_m = snapBaseDistance(baseDistance_m);
    // Uses v.frameSize rather than frameSize, so the HiRes cap applies to the frame size the
    // engine will run with.
    v.hiResFactor = validateHiResFactor(hiResFactor, v.frameSize);
    v.grid = validateGrid(grid.width, grid.height);
    v.weighting = validateWeighting(static_cast<int>(weighting));
    v.maxThreads = validateMaxThreads(maxThreads);
    v.soundSpeed_mps = positiveOr(soundSpeed_mps, kDefaultSoundSpeed_mps);
    v.halfFieldTanX = positiveOr(halfFieldTanX, kDefaultHalfFieldTanX);
    v.halfFieldTanY = positiveOr(halfFieldTanY, kDefaultHalfFieldTanY);

    // Example: at 48000 Hz a band of 100..30000 Hz goes past 24000 and becomes 0..24000. Equal low
    // and high limits also give the full band.
    const float nyquist_hz = v.sampleRate_hz / 2.0f;
    const bool bandValid = std::isfinite(bandLow_hz) && std::isfinite(bandHigh_hz) &&
                           bandLow_hz >= 0.0f && bandHigh_hz <= nyquist_hz &&
                           bandLow_hz < bandHigh_hz;
    if (!bandValid) {
        v.bandLow_hz = 0.0f;
        v.bandHigh_hz = nyquist_hz;
    }
    return v;
}

} // namespace sonavirex::engine

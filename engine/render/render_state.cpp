/*
 * Clamps and stores what the map view's controls set. Each setter writes atomics only and never
 * waits on the renderer.
 */
#include "engine/render/render_state.h"

#include <algorithm>
#include <cmath>

namespace sonavirex::engine {

void RenderState::setPersistence(float seconds) {
    // NaN, infinity or a negative time all store 0, which is below the off threshold.
    persistence_s.store(std::isfinite(seconds) ? std::max(seconds, 0.0f) : 0.0f);
    historyReset.store(true);
}

void RenderState::setPeakHold(bool on) {
    peakHold.store(on);
    historyReset.store(true);
}

void RenderState::pressAuto() {
    autoJustPressed.store(true);
    rangeMode.store(RangeMode::AutoHeld);
}

void RenderState::releaseAuto() {
    followMax.store(false);
    rangeMode.store(RangeMode::Fixed);
}

void RenderState::setTop(float value) {
    // Non-finite input falls back to the field's initial value, a 130 dB top here and a 15 dB
    // range below.
    top_db.store(std::isfinite(value) ? std::clamp(value, kMinTop_db, kMaxTop_db) : 130.0f);
}

void RenderState::setRange(float value) {
    range_db.store(std::isfinite(value) ? std::clamp(value, kMinRange_db, kMaxRange_db) : 15.0f);
}

void RenderState::setTransparencyFromTrackBar(int position) {
    // Example: position 100 gives α 155; 230 or more gives 25.
    transparency.store(std::max(255 - std::clamp(position, 0, 230), kMinTransparency));
}

} // namespace sonavirex::engine

#pragma once

// What the map view's controls set for the renderer (persistence, peak hold,
// the decibel window, colour mode, transparency) and what the renderer
// publishes back (the window it used, the frame's peak). The user interface
// writes and polls these from its own thread while the engine thread renders:
// every field is a single atomic value.

#include <atomic>

namespace sonavirex::engine {

enum class RangeMode : int { Fixed = 0, AutoHeld = 1 };

struct RenderState {
    static constexpr float kMinTop_db = 0.1f;
    static constexpr float kMaxTop_db = 180.0f;
    static constexpr float kMinRange_db = 0.1f;
    static constexpr float kMaxRange_db = 30.0f;
    static constexpr int kMinTransparency = 25;

    // Set by the user interface.
    std::atomic<float> persistence_s{0.0f}; // below 0.001 s: off
    std::atomic<bool> peakHold{false};
    std::atomic<bool> historyReset{true}; // set when persistence or peak changes
    std::atomic<RangeMode> rangeMode{RangeMode::Fixed};
    std::atomic<bool> autoJustPressed{false};
    std::atomic<bool> followMax{true}; // "Max": the top follows each frame's peak
    std::atomic<float> top_db{130.0f};
    std::atomic<float> range_db{15.0f};
    std::atomic<bool> colourMode{false};
    std::atomic<int> transparency{255}; // α, 25..255

    // Published by the renderer.
    std::atomic<float> shownTop_db{130.0f};
    std::atomic<float> shownBottom_db{115.0f};
    std::atomic<bool> scaleChanged{false};
    std::atomic<float> lastPeak{0.0f}; // largest map value of the last frame, before decibels

    // Controls' effects, for the map view.
    void setPersistence(float seconds);
    void setPeakHold(bool on);
    void pressAuto();   // the Auto button goes down
    void releaseAuto(); // and up: the top it reached stays
    void setTop(float top_db);
    void setRange(float range_db);
    // The transparency track bar position 0..230 gives α = 255 - position, at least 25.
    void setTransparencyFromTrackBar(int position);
};

} // namespace sonavirex::engine

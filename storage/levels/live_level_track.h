#pragma once

#include "storage/levels/level_accumulator.h"
#include "storage/levels/map_recorder.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace sonavirex::storage {

// The level track written while recording ("~~DEFAULT.SXM"), fed by the
// engine's input stage.
//
// Engine hook: while recording, the engine calls addSamples (or
// addApplicationSamples) on its processing thread with the new samples of
// microphone 0 of each input step, in order. Nothing else is needed from the
// engine; the block length follows the sample rate given at start.
//
// start and stop run on the owner's thread, and stop only after the engine
// stopped calling.
class LiveLevelTrack {
public:
    // StartLiveMap: creates the track for a recording at this rate and array.
    bool start(const std::string& path, int sampleRate_hz, int32_t micArrayId);

    // Samples scaled to full scale 1.0.
    void addSamples(const float* samples, size_t count);
    // The engine's unscaled floats of application samples (full scale 2^31).
    void addApplicationSamples(const float* samples, size_t count);

    // StopLiveMap: closes the track (also without levels); a track that had a
    // write error is deleted, so it is rebuilt when the project opens.
    // True when a valid track is left.
    bool stop();

    bool active() const { return active_.load(); }
    const CMapRecorder& recorder() const { return recorder_; }

private:
    CMapRecorder recorder_;
    LevelAccumulator scaled_;
    LevelAccumulator application_;
    std::atomic<bool> active_{false};
};

} // namespace sonavirex::storage

#pragma once

// Runs the engine over an opened project's record as fast as the machine
// allows: the record is read in order from a little before the first time
// asked for (so the first map already has a full analysis window), cut into
// the engine's blocks, and every map whose window is full and ends inside
// [from, to] is handed to the caller with its record time. No pacing, no
// threads of its own (the engine's worker pool does the parallel work).
// The engine's rates start at 48 kHz: a 24 kHz record is brought to 48 kHz
// by putting the midpoint between each two frames.
// Owner thread only.

#include "engine/core/acoustic_engine.h"
#include "platform/aligned_memory.h"

#include <cstdint>
#include <functional>

namespace sonavirex::app {

class OpenedProject;

struct AnalysisMap {
    uint64_t index = 0;  // 1 for the first map handed out
    double time_s = 0.0; // record time at the end of the map's window
};

class RecordAnalyzer {
public:
    // Called for each map; the engine's map() holds it. Returning false stops.
    using MapCallback = std::function<bool(const AnalysisMap& map)>;

    // Interleaved samples of the analysed span as the engine receives them
    // (frames x channels), for the sound track of an annotated video.
    using AudioTap =
        std::function<void(const int32_t* samples, size_t frames, int channels, int rate_hz)>;

    // engine must be installed for the project's channels and rate.
    RecordAnalyzer(OpenedProject& project, engine::AcousticEngine& engine);

    // Analyses [from_s, to_s] of the record. Returns the maps handed out; the
    // reader stays open (positioned after to_s).
    uint64_t run(double from_s, double to_s, const MapCallback& on_map);

    void setAudioTap(AudioTap tap) { audio_tap_ = std::move(tap); }

    // How many engine frames one record frame becomes (1 or 2); 0 when the
    // engine cannot run at a rate made from the record's.
    static int upsamplingFor(int record_rate_hz, int engine_rate_hz);

    // Record seconds the engine consumed in the last run (pre-roll included).
    double processed_s() const { return processed_s_; }

private:
    // The next playback block at the engine's rate; its sample count.
    size_t nextBlock(int channels);

    OpenedProject& project_;
    engine::AcousticEngine& engine_;
    platform::AlignedArray<int32_t> packet_;    // one playback block
    platform::AlignedArray<int32_t> upsampled_; // the block at twice the rate
    platform::AlignedArray<int32_t> previous_;  // the last record frame, per channel
    platform::AlignedArray<int32_t> hop_;       // one engine block
    int factor_ = 1;
    bool have_previous_ = false;
    double processed_s_ = 0.0;
    AudioTap audio_tap_;
};

} // namespace sonavirex::app

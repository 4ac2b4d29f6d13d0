#pragma once

// Where the level of microphone 0 goes while a level track is being recorded:
// one root-mean-square value per level block (sample rate · 1024 / 48000
// samples). Called on the engine thread.

namespace sonavirex::engine {

class LevelTrackSink {
public:
    virtual ~LevelTrackSink() = default;

    // True while a level track is being recorded.
    virtual bool levelRecording() const = 0;
    // sqrt(Σ x² / block length) of one complete level block, full scale 1.0.
    virtual void levelBlock(float rms) = 0;
};

} // namespace sonavirex::engine

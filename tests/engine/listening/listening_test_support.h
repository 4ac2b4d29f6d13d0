#pragma once

// Shared pieces of the listening tests: a sink that keeps what the user
// would hear, a listener that counts notifications, and band powers of
// spectra.

#include "engine/acoustic/scene_fixture.h"
#include "engine/listening/listening_sink.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace sonavirex::engine::test {

struct CapturingSink final : ListeningSink {
    std::vector<int32_t> samples;
    int calls = 0;
    void listeningSamples(const int32_t* s, int count) override {
        samples.insert(samples.end(), s, s + count);
        ++calls;
    }
};

struct CountingListener final : ListeningListener {
    int changes = 0;
    std::vector<int32_t> selections;
    void virtualMicsChanged() override { ++changes; }
    void listeningSelectionChanged(int32_t selection) override { selections.push_back(selection); }
};

// Σ |X(k)|² over bins first..last.
inline double bandPower(const float* re, const float* im, int first, int last) {
    double sum = 0.0;
    for (int k = first; k <= last; ++k) {
        sum += double(re[k]) * re[k] + double(im[k]) * im[k];
    }
    return sum;
}

inline double decibels(double ratio) {
    return 10.0 * std::log10(ratio);
}

inline bool allFinite(const float* values, int n) {
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(values[i])) {
            return false;
        }
    }
    return true;
}

// Runs blocks until count frames have completed, calling onFrame after each.
template <typename OnFrame>
void runFrames(AcousticEngine& engine, scene::SceneBlocks& blocks, int count, OnFrame onFrame) {
    for (int frames = 0; frames < count;) {
        engine.processBlock(blocks.next());
        if (engine.frameComplete()) {
            ++frames;
            onFrame();
        }
    }
}

inline array::MicPosition micPositionOf(const AcousticEngine& engine, GridCell cell) {
    const array::Position3 p = positionOf(engine, cell);
    return array::MicPosition{float(p.x), float(p.y), float(p.z)};
}

} // namespace sonavirex::engine::test

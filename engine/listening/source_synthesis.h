#pragma once

// One listening output per source slot, fed with that slot's spectrum every
// frame; two slots share one inverse transform. The listening stage keeps
// two of these: for the separated and for the post-filtered spectra.
//
// Engine thread, under the separation lock.

#include "engine/listening/listening_output.h"
#include "engine/listening/spectrum_synthesizer.h"

#include <memory>
#include <span>

namespace sonavirex::engine {

struct SlotSpectrum {
    int slot = -1;
    const float* re = nullptr; // N bins
    const float* im = nullptr;
};

class SourceSynthesis {
public:
    bool build(int fftLength, int slots, const float* window);
    void release();
    void resetSlot(int slot);
    void resetAll();

    void run(std::span<const SlotSpectrum> spectra);

    const ListeningOutput& output(int slot) const { return outputs_[size_t(slot)]; }

private:
    int slot_count_ = 0;
    SpectrumSynthesizer synthesizer_;
    std::unique_ptr<ListeningOutput[]> outputs_;
};

} // namespace sonavirex::engine

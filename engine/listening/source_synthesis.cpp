/*
 * Keeps one listening output per slot and one shared synthesizer; run turns each frame's slot
 * spectra into time frames, pairing spectra so two slots share one inverse transform.
 */
#include "engine/listening/source_synthesis.h"

namespace sonavirex::engine {

// Earlier state is dropped first; a failure in the synthesizer or in any slot releases everything,
// so the object is either fully built or empty.
bool SourceSynthesis::build(int fftLength, int slots, const float* window) {
    release();
    outputs_ = std::make_unique<ListeningOutput[]>(size_t(std::max(slots, 0)));
    bool ok = synthesizer_.build(fftLength);
    for (int s = 0; ok && s < slots; ++s) {
        ok = outputs_[size_t(s)].build(fftLength, window);
    }
    if (!ok) {
        release();
        return false;
    }
    slot_count_ = slots;
    return true;
}

void SourceSynthesis::release() {
    outputs_.reset();
    synthesizer_.release();
    slot_count_ = 0;
}

void SourceSynthesis::resetSlot(int slot) {
    if (slot >= 0 && slot < slot_count_) {
        outputs_[size_t(slot)].reset();
    }
}

void SourceSynthesis::resetAll() {
    for (int s = 0; s < slot_count_; ++s) {
        outputs_[size_t(s)].reset();
    }
}

void SourceSynthesis::run(std::span<const SlotSpectrum> spectra) {
    size_t i = 0;
    // Spectra are paired in the given order; five spectra give two paired transforms and one
    // single for the last.
    for (; i + 1 < spectra.size(); i += 2) {
        const SlotSpectrum& a = spectra[i];
        const SlotSpectrum& b = spectra[i + 1];
        synthesizer_.synthesizeTwo(a.re, a.im, outputs_[size_t(a.slot)], b.re, b.im,
                                   outputs_[size_t(b.slot)]);
    }
    if (i < spectra.size()) {
        const SlotSpectrum& a = spectra[i];
        synthesizer_.synthesize(a.re, a.im, outputs_[size_t(a.slot)]);
    }
}

} // namespace sonavirex::engine

/*
 * Applies a per-source spectral gain to separated spectra. build allocates a table of slots, each
 * with its own noise estimator and per-bin arrays, plus two sums shared by all slots; acquire,
 * releaseSlot and slotOf hand slots to source ids. run makes two passes over the active slots. The
 * first pass computes every slot's power, noise estimate, smoothed power and reverberation and
 * adds them into the sums. The second derives each bin's interference, a-priori SNR and gain and
 * writes the filtered spectrum with its mirrored upper half.
 */
#include "engine/listening/post_filter.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace sonavirex::engine {
namespace {

// Added under the posterior SNR so that a bin with no noise, leakage or reverberation still
// divides by a nonzero value.
constexpr float kInterferenceFloor = 1e-9f;

} // namespace

bool PostFilter::build(int fftLength, int slots, const ListeningParameters& parameters) {
    // A repeated or failed build starts from, and falls back to, an empty filter whose zero counts
    // make every slot loop a no-op.
    release();
    // K = N/2 + 1 bins, e.g. N = 512 gives 257.
    const int bins = fftLength / 2 + 1;
    const size_t k = size_t(bins);
    const size_t n = size_t(fftLength);
    slots_ = std::make_unique<PostFilterSlot[]>(size_t(std::max(slots, 0)));
    // Short-circuits, so the slot loop is skipped once any shared allocation fails.
    bool ok = gain_table_.build() && smoothed_sum_.allocate(k) && reverberation_sum_.allocate(k);
    for (int s = 0; ok && s < slots; ++s) {
        PostFilterSlot& slot = slots_[size_t(s)];
        ok = slot.noise.build(bins, parameters.noise);
        for (auto* a : {&slot.power, &slot.smoothed, &slot.reverberation, &slot.snrPrior,
                        &slot.gain, &slot.weightedPower}) {
            ok = ok && a->allocate(k);
        }
        for (auto* a : {&slot.separatedRe, &slot.separatedIm, &slot.filteredRe, &slot.filteredIm}) {
            ok = ok && a->allocate(n);
        }
    }
    // Any failure frees everything, so no half-built slot table is left behind.
    if (!ok) {
        release();
        return false;
    }
    // The sizes are stored only on success; every loop elsewhere is bounded by slot_count_.
    fft_length_ = fftLength;
    bins_ = bins;
    slot_count_ = slots;
    parameters_ = parameters.postFilter;
    return true;
}

void PostFilter::release() {
    slots_.reset();
    smoothed_sum_.reset();
    reverberation_sum_.reset();
    fft_length_ = bins_ = slot_count_ = 0;
}

// Takes the lowest free index. An id already held is not looked for, so it can hold two slots, and
// slotOf then returns the lower one.
int PostFilter::acquire(int32_t id, const NoiseEstimator& seed) {
    for (int s = 0; s < slot_count_; ++s) {
        PostFilterSlot& slot = slots_[size_t(s)];
        if (slot.id >= 0) {
            continue;
        }
        slot.id = id;
        for (auto* a : {&slot.power, &slot.smoothed, &slot.reverberation, &slot.snrPrior,
                        &slot.gain, &slot.weightedPower, &slot.separatedRe, &slot.separatedIm,
                        &slot.filteredRe, &slot.filteredIm}) {
            // With gain and snrPrior at zero the first frame gets alphaP = alphaPMin and snrPrior
            // = alphaPMin·max(snrPost - 1, 0).
            std::fill(a->begin(), a->end(), 0.0f);
        }
        slot.noise.copyStateFrom(seed);
        return s;
    }
    return -1;
}

void PostFilter::releaseSlot(int slot) {
    if (slot >= 0 && slot < slot_count_) {
        slots_[size_t(slot)].id = -1;
    }
}

void PostFilter::releaseAll() {
    for (int s = 0; s < slot_count_; ++s) {
        slots_[size_t(s)].id = -1;
    }
}

int PostFilter::slotOf(int32_t id) const {
    for (int s = 0; s < slot_count_; ++s) {
        // The id >= 0 test keeps a negative id from matching the free slots, which hold -1.
        if (slots_[size_t(s)].id == id && id >= 0) {
            return s;
        }
    }
    return -1;
}

void PostFilter::setParameters(const ListeningParameters& parameters) {
    parameters_ = parameters.postFilter;
    for (int s = 0; s < slot_count_; ++s) {
        slots_[size_t(s)].noise.setParameters(parameters.noise);
    }
}

// Every index in active must lie in [0, slotCount()), because slots_ is indexed directly.
void PostFilter::run(std::span<const int> active) {
    const int bins = bins_;
    const int n = fft_length_;
    const float alpha = parameters_.alphaS;
    const float gamma = parameters_.gamma;
    // The per-frame weight of power in the reverberation, e.g. gamma 0.9 and delta 10 give 0.01.
    const float reverbWeight = (1.0f - gamma) / parameters_.delta;
    float* zSum = smoothed_sum_.data();
    float* rSum = reverberation_sum_.data();
    std::fill(zSum, zSum + bins, 0.0f);
    std::fill(rSum, rSum + bins, 0.0f);
    // Every source's smoothed power and reverberation first: the leakage and
    // the total reverberation of each source need those of all the others.
    for (const int s : active) {
        PostFilterSlot& slot = slots_[size_t(s)];
        float* p = slot.power.data();
        for (int k = 0; k < bins; ++k) {
            const float re = slot.separatedRe[size_t(k)];
            const float im = slot.separatedIm[size_t(k)];
            p[k] = re * re + im * im;
        }
        // Updated before the second pass, which reads noise() for this same frame.
        slot.noise.update(p);
        for (int k = 0; k < bins; ++k) {
            float& z = slot.smoothed[size_t(k)];
            z = (1.0f - alpha) * p[k] + alpha * z;
            float& r = slot.reverberation[size_t(k)];
            // A leaky accumulation of power: the power of earlier frames decays by gamma each
            // frame.
            r = gamma * r + reverbWeight * p[k];
            zSum[k] += z;
            rSum[k] += r;
        }
    }
    const float eta = parameters_.eta;
    const float alphaPMin = parameters_.alphaPMin;
    for (const int s : active) {
        PostFilterSlot& slot = slots_[size_t(s)];
        const float* p = slot.power.data();
        const float* noise = slot.noise.noise();
        for (int k = 0; k < bins; ++k) {
            const size_t b = size_t(k);
            // The other sources' smoothed power: the slot's own share is subtracted from the sum.
            const float leakage = eta * (zSum[k] - slot.smoothed[b]);
            // rSum includes this slot's own reverberation as well as that of every other source.
            const float interference = noise[k] + leakage + rSum[k];
            const float snrPost = p[k] / (interference + kInterferenceFloor);
            const float previousShare = slot.snrPrior[b] / (slot.snrPrior[b] + 1.0f);
            // The weight on the instantaneous term grows with last frame's SNR, e.g. ξ = 1 gives
            // 0.25 + alphaPMin, and is capped at 1.
            const float alphaP = std::min(previousShare * previousShare + alphaPMin, 1.0f);
            const float previousGain = slot.gain[b];
            const float snrPrior = alphaP * std::max(snrPost - 1.0f, 0.0f) +
                                   (1.0f - alphaP) * previousGain * previousGain * snrPost;
            const float share = snrPrior / (1.0f + snrPrior);
            // The table argument is v = share·snrPost; e.g. ξ = 1 and snrPost = 4 give share 0.5
            // and v = 2.
            const float g = share * gain_table_(share * snrPost);
            slot.snrPrior[b] = snrPrior;
            slot.gain[b] = g;
            slot.weightedPower[b] = g * g * p[k];
            slot.filteredRe[b] = g * slot.separatedRe[b];
            slot.filteredIm[b] = g * slot.separatedIm[b];
        }
        // Bins 1 .. K-2 are mirrored conjugated into N-k, e.g. for N = 512 bins 1..255 fill
        // 511..257; DC and bin K-1 are not mirrored.
        for (int k = 1; k < bins - 1; ++k) {
            slot.filteredRe[size_t(n - k)] = slot.filteredRe[size_t(k)];
            slot.filteredIm[size_t(n - k)] = -slot.filteredIm[size_t(k)];
        }
    }
}

} // namespace sonavirex::engine

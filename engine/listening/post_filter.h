#pragma once

// The post-filter of the separated sources: per source slot, a
// log-spectral-amplitude gain from the a-priori SNR against the stationary
// noise (the slot's noise estimator), the leakage of the other separated
// sources and the reverberation of all of them.
//
// Engine thread, under the separation lock (which also guards the
// parameters and the slot table).

#include "engine/correlation/noise_estimator.h"
#include "engine/listening/listening_parameters.h"
#include "engine/listening/lsa_gain_table.h"

#include <cstdint>
#include <memory>
#include <span>

namespace sonavirex::engine {

struct PostFilterSlot {
    int32_t id = -1; // -1: free
    NoiseEstimator noise;
    // K = N/2 + 1 bins each.
    platform::AlignedArray<float> power; // |Y|² of this frame
    platform::AlignedArray<float> smoothed;
    platform::AlignedArray<float> reverberation;
    platform::AlignedArray<float> snrPrior;      // ξ of the last frame
    platform::AlignedArray<float> gain;          // G of the last frame
    platform::AlignedArray<float> weightedPower; // G²·P
    // N bins each: the separated spectrum in, the filtered one out.
    platform::AlignedArray<float> separatedRe;
    platform::AlignedArray<float> separatedIm;
    platform::AlignedArray<float> filteredRe;
    platform::AlignedArray<float> filteredIm;
};

class PostFilter {
public:
    bool build(int fftLength, int slots, const ListeningParameters& parameters);
    void release();
    int slotCount() const { return slot_count_; }

    // Claims a free slot for id with its state cleared and its noise
    // estimate copied from seed (microphone 0's); -1 when none is free.
    int acquire(int32_t id, const NoiseEstimator& seed);
    void releaseSlot(int slot);
    void releaseAll();
    int slotOf(int32_t id) const;

    void setParameters(const ListeningParameters& parameters);

    // One frame for the listed slots, whose separatedRe/Im hold the
    // separated spectra: fills their filteredRe/Im.
    void run(std::span<const int> slots);

    PostFilterSlot& slot(int s) { return slots_[size_t(s)]; }
    const PostFilterSlot& slot(int s) const { return slots_[size_t(s)]; }
    const LsaGainTable& gainTable() const { return gain_table_; }

private:
    int fft_length_ = 0;
    int bins_ = 0;
    int slot_count_ = 0;
    PostFilterParameters parameters_;
    std::unique_ptr<PostFilterSlot[]> slots_;
    LsaGainTable gain_table_;
    platform::AlignedArray<float> smoothed_sum_;      // Σ Z over the active slots
    platform::AlignedArray<float> reverberation_sum_; // Σ λr over the active slots
};

} // namespace sonavirex::engine

#pragma once

// Geometric source separation of the placed virtual microphones: per
// frequency bin, a demixing matrix W (sources x microphones) that makes
// Y = W·X pass each source from its steering direction (W·A = I) while
// decorrelating the outputs (the off-diagonal of Y·Y^H), adapted by a
// normalised gradient step every frame or at the update interval.
//
// Engine thread, under the separation lock; reserve() also on the thread
// that adds a microphone (under the same lock).

#include "engine/correlation/mic_input.h"
#include "engine/geometry/mic_array_geometry.h"
#include "engine/listening/complex_matrix.h"
#include "engine/listening/listening_parameters.h"
#include "engine/listening/steering_table.h"

#include <cstdint>
#include <vector>

namespace sonavirex::engine {

class WorkerPool;
struct JobOperands;

struct SeparationSource {
    int32_t id = -1;
    array::MicPosition position;
    int slot = -1;                // post-filter and synthesis slot
    array::MicPosition steeredAt; // where its steering row was last computed
    bool steered = false;
};

struct SeparationSetup {
    int fftLength = 0;
    int sampleRate_hz = 0;
    float soundSpeed_mps = 0.0f;
    int maxSources = 0;
    int minDelay = 0; // dmin: the smallest microphone-to-grid-point distance, in samples
};

class SourceSeparation {
public:
    static constexpr float kPowerFloor = 1e-9f;

    bool build(const MicArrayGeometry& geometry, const SeparationSetup& setup, WorkerPool* pool);
    void release();
    bool built() const { return bins_ > 0; }

    // Rows for this many sources in every source-sized matrix; allocates
    // only what is missing. False when memory runs out.
    bool reserve(int sources);

    int sourceCount() const { return static_cast<int>(sources_.size()); }
    const SeparationSource& source(int s) const { return sources_[size_t(s)]; }
    int indexOf(int32_t id) const;

    // ADD_SOURCE: every matrix grows by one row or column (zeroed) and W
    // gets the new row initialised. Needs reserve(count + 1) first; false
    // when the rows are missing or the stage is full.
    bool addSource(int32_t id, const array::MicPosition& position, int slot);
    void removeSource(int s);
    void removeAll();
    // Position of source s; its W row is re-initialised when reinitialise.
    void setPosition(int s, const array::MicPosition& position, bool reinitialise);
    // Clears every matrix and re-initialises the W rows (stream restart).
    void resetState();

    // One frame: X from the spectra, A from the positions, the W update when
    // updateW, then Y = W·X.
    void run(const MicInput& input, const SeparationParameters& parameters, bool updateW,
             WorkerPool* pool);

    // Source s's separated spectrum over N bins (bins 0 and N/2 zero, the
    // upper half mirrored).
    void separatedSpectrum(int s, float* re, float* im) const;

    // Stretches of bins (default): each worker runs the whole frame (X, the
    // W update, Y) on one stretch of 64 bins at a time while its matrices'
    // pieces stay cached, one pool job per frame. Off: the whole matrices
    // stage after stage, each stage a pool job (the reference form, same bits).
    void useBinStretches(bool use) { bin_stretches_ = use; }

    const ComplexMatrix& demixing() const { return w_; }
    const ComplexMatrix& steering() const { return a_; } // row s: source s over the microphones
    int bins() const { return bins_; }
    int minDelay() const { return min_delay_; }
    size_t bytes() const;

private:
    int delayOf(const array::MicPosition& q, int mic) const; // rounded samples
    void initialiseRow(int s);
    void steer(int s);
    void updateDemixing(const SeparationParameters& parameters, WorkerPool* pool);
    void copyInput(const MicInput& input, int first, int count);
    // The frame's work on one stretch of bins (W update when updateW, then Y).
    void runStretch(const SeparationParameters& parameters, bool updateW, int first, int count);
    static void stretchLoop(WorkerPool& pool, const JobOperands& operands, int slot);

    MicArrayGeometry geometry_;
    int mics_ = 0;
    int fft_length_ = 0;
    int bins_ = 0;
    int max_sources_ = 0;
    int min_delay_ = 0;
    double samples_per_metre_ = 0.0;
    SteeringTable table_;
    std::vector<SeparationSource> sources_; // reserved for max_sources_

    ComplexMatrix x_;        // M x 1
    ComplexMatrix xh_;       // 1 x M
    ComplexMatrix w_;        // S x M
    ComplexMatrix a_;        // S x M, A transposed (row s = steering of source s)
    ComplexMatrix ah_;       // S x M, A^H
    ComplexMatrix y_;        // S x 1
    ComplexMatrix yh_;       // 1 x S
    ComplexMatrix e_;        // S x S: Y·Y^H without its diagonal
    ComplexMatrix wx_;       // S x 1
    ComplexMatrix ewx_;      // S x 1
    ComplexMatrix wa_;       // S x S
    ComplexMatrix gradient_; // S x M
    ComplexMatrix q_;        // 1 x 1: 1 / (X^H·X)²
    bool bin_stretches_ = true;
};

} // namespace sonavirex::engine

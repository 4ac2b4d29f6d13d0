#pragma once

// For every grid point and microphone pair, the time difference of arrival
// in whole (interpolated) samples: delay[p][n], P values per point. Built once
// at install and read-only afterwards, so the map, eraser and GPU stages read
// it without locks.

#include "engine/geometry/mic_array_geometry.h"
#include "engine/geometry/steering_grid.h"
#include "platform/aligned_memory.h"

#include <cstdint>

namespace sonavirex::engine {

class WorkerPool;
struct JobOperands;

// Whether the rows are kept. Without them (the direct map derives every delay
// as it goes) only the range, the baselines and one row of scratch are held,
// and a row is worked out when asked for, with the same arithmetic.
enum class DelayStorage { Table, RangeOnly };

class DelayTable {
public:
    // Copies grid and geometry, then fills the table at the rate
    // sampleRate · hiResFactor, rounding as roundDelay. Logs "delaysInit: %iHz %.3fm/s". With a
    // pool of more than one thread the grid points are handed out one at a time (job 11). False
    // (and left empty) for fewer than two microphones, an empty grid, a sound speed or rate that is
    // not positive, or when memory runs out.
    bool delaysInit(const SteeringGrid& grid, const MicArrayGeometry& geometry,
                    float soundSpeed_mps, int sampleRate_hz, int hiResFactor, WorkerPool* pool,
                    DelayStorage storage = DelayStorage::Table);

    bool empty() const { return !built_; }
    bool hasRows() const { return !delays_.empty(); }
    int pointCount() const { return grid_.pointCount(); }
    int pairCount() const { return geometry_.pairCount(); }
    // Row p: the stored row, or without rows the row worked out into the
    // table's own scratch, valid until the next call (one caller at a time:
    // the engine thread).
    const int32_t* row(int p) const {
        return hasRows() ? delays_.data() + size_t(p) * size_t(pairCount()) : workedOutRow(p);
    }
    int32_t delay(int p, int n) const { return row(p)[n]; }

    // Row p worked out into out (P values); distances: scratch of M floats.
    // Equal to the stored row. Any thread.
    void computeRow(int p, float* distances, int32_t* out) const;
    // sampleRate · hiResFactor / soundSpeed, the factor every delay uses.
    float samplesPerMetre() const { return samples_per_metre_; }

    // The smallest and largest delay of the whole table (myRijdelayMin/Max).
    int32_t minDelay() const { return min_delay_; }
    int32_t maxDelay() const { return max_delay_; }
    // S = max - min + 1: the lags every pair's filtered correlation keeps.
    int32_t lagWindow() const { return max_delay_ - min_delay_ + 1; }

    // Distance between the two microphones of each pair, metres.
    const float* baselines() const { return baselines_.data(); }

    const SteeringGrid& grid() const { return grid_; }
    const MicArrayGeometry& geometry() const { return geometry_; }
    int sampleRate() const { return sample_rate_hz_; }
    int hiResFactor() const { return hi_res_factor_; }
    float soundSpeed() const { return sound_speed_mps_; }
    size_t bytes() const {
        return (delays_.size() + row_scratch_.size()) * sizeof(int32_t) +
               (baselines_.size() + distance_scratch_.size()) * sizeof(float);
    }

private:
    struct Build;
    const int32_t* workedOutRow(int p) const;
    static void buildRows(WorkerPool& pool, const JobOperands& operands, int slot);

    SteeringGrid grid_;
    MicArrayGeometry geometry_;
    int sample_rate_hz_ = 0;
    int hi_res_factor_ = 1;
    float sound_speed_mps_ = 0.0f;
    float samples_per_metre_ = 0.0f;
    bool built_ = false;
    int32_t min_delay_ = 0;
    int32_t max_delay_ = 0;
    platform::AlignedArray<int32_t> delays_;
    platform::AlignedArray<float> baselines_;
    // row() without rows; engine thread.
    mutable platform::AlignedArray<int32_t> row_scratch_;
    mutable platform::AlignedArray<float> distance_scratch_;
};

} // namespace sonavirex::engine

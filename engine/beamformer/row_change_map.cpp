/*
 * Builds and runs the row-change map sum. build() works out each row's delays point by point over
 * the pool with buildLoop, turning each pair's lag moves along the row into one-byte changes. It
 * then packs every row into events_, with rows_, starts_ and ends_ as the offsets. run() first
 * fills steps_ with the neighbouring-lag differences of ccf in double. Then sumRow scatters one
 * difference per change into a per-slot row scratch and prefix-sums it onto the pairs' starting
 * values. Two run() calls on one map share steps_ and scratch_.
 */
#include "engine/beamformer/row_change_map.h"

#include "engine/geometry/delay_table.h"
#include "engine/pool/worker_pool.h"
#include "infra/log/diagnostic_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace sonavirex::engine {
namespace {

// One byte per change: bits 0-6 the distance in points from the previous
// change (or from the row's start), bit 7 set for a step down. A step of
// more than one lag is several changes at distance 0. kSkip moves 127
// points on without a change (a step up 127 points on is kSkip, then 0).
constexpr uint8_t kDown = 0x80;
constexpr uint8_t kDistanceBits = 0x7F;
// kSkip is the full distance field, so a change byte never holds distance 127: the encoder moves
// on by kSkip whenever 127 or more points remain.
constexpr uint8_t kSkip = 0x7F;

// A row's bytes and counts, written only by the slot that claimed the row and merged once the pool
// is done.
struct RowBytes {
    std::vector<uint8_t> bytes;
    int64_t changes = 0;
    int64_t skips = 0;
};

// One pool slot's scratch while building: a point's delays, its microphone
// distances, and per pair the lag reached, the point of its last change and
// the bytes of the row so far.
struct BuildScratch {
    std::vector<int32_t> delays;
    std::vector<float> distances;
    std::vector<int32_t> lags;
    std::vector<int32_t> last;
    std::vector<std::vector<uint8_t>> bytes;
};

} // namespace

struct RowChangeMap::BuildJob {
    const DelayTable* delays = nullptr;
    RowChangeMap* map = nullptr;
    std::vector<RowBytes>* rows = nullptr;
    std::vector<BuildScratch>* scratch = nullptr; // per slot
};

struct RowChangeMap::RunJob {
    const RowChangeMap* map = nullptr;
    const float* ccf = nullptr;
    float* out = nullptr;
};

// Each slot claims whole rows, so starts_, ends_ and the row's RowBytes for a row are written by
// one thread only; scratch is picked by slot.
void RowChangeMap::buildLoop(WorkerPool& pool, const JobOperands& operands, int slot) {
    auto& job = *static_cast<BuildJob*>(operands.first);
    RowChangeMap& m = *job.map;
    const int width = m.width_;
    const int pairs = m.pairs_;
    const int32_t minDelay = job.delays->minDelay();
    BuildScratch& scratch = (*job.scratch)[size_t(slot)];
    int32_t row = 0;
    while (pool.claimUp(m.height_, row)) {
        RowBytes& out = (*job.rows)[size_t(row)];
        const size_t first = size_t(row) * size_t(pairs);
        // Point by point along the row, each pair's changes into its own
        // bytes (the delays of one point at a time stay cached).
        job.delays->computeRow(row * width, scratch.distances.data(), scratch.lags.data());
        for (int n = 0; n < pairs; ++n) {
            // starts_ keeps the first point's lag less minDelay, the offset into the pair's run of
            // ccf, held in 16 bits since build() refuses wider lag windows.
            m.starts_[first + size_t(n)] = int16_t(scratch.lags[size_t(n)] - minDelay);
            scratch.last[size_t(n)] = 0;
            scratch.bytes[size_t(n)].clear();
        }
        for (int x = 1; x < width; ++x) {
            job.delays->computeRow(row * width + x, scratch.distances.data(),
                                   scratch.delays.data());
            for (int n = 0; n < pairs; ++n) {
                const int32_t next = scratch.delays[size_t(n)];
                int32_t& lag = scratch.lags[size_t(n)];
                if (next == lag) {
                    continue;
                }
                std::vector<uint8_t>& bytes = scratch.bytes[size_t(n)];
                // Example: last change at x = 10, next at x = 300. The distance of 290 gives two
                // kSkip bytes (254 points), then the change at 36.
                int distance = x - scratch.last[size_t(n)];
                for (; distance >= kSkip; distance -= kSkip) {
                    bytes.push_back(kSkip);
                    ++out.skips;
                }
                const bool up = next > lag;
                const int steps = up ? next - lag : lag - next;
                // A move of three lags gives three bytes. The first carries the distance and the
                // other two carry 0, so all three land on the same point.
                for (int k = 0; k < steps; ++k, distance = 0) {
                    bytes.push_back(uint8_t(distance) | (up ? 0 : kDown));
                }
                out.changes += steps;
                lag = next;
                scratch.last[size_t(n)] = x;
            }
        }
        // Pairs are appended in order, so ends_ is cumulative within the row: pair n's bytes run
        // from the previous pair's end (or 0) to ends_[n], which lets sumRow walk them with one
        // cursor.
        for (int n = 0; n < pairs; ++n) {
            const std::vector<uint8_t>& bytes = scratch.bytes[size_t(n)];
            out.bytes.insert(out.bytes.end(), bytes.begin(), bytes.end());
            m.ends_[first + size_t(n)] = uint32_t(out.bytes.size());
        }
    }
}

// Releases first, so a failed build leaves nothing half set. Sizes: starts_ and ends_ hold one
// entry per row and pair, rows_ one more than the rows, scratch_ one row of doubles per slot, and
// steps_ one double per lag of every pair.
bool RowChangeMap::build(const DelayTable& delays, WorkerPool* pool) {
    release();
    if (delays.empty() || delays.lagWindow() > INT16_MAX) {
        return false;
    }
    width_ = delays.grid().width();
    height_ = delays.grid().height();
    pairs_ = delays.pairCount();
    lag_window_ = delays.lagWindow();
    slots_ = pool != nullptr ? std::max(pool->threadCount(), 1) : 1;
    const size_t entries = size_t(height_) * size_t(pairs_);
    if (width_ <= 0 || height_ <= 0 || !starts_.allocate(entries) || !ends_.allocate(entries) ||
        !rows_.allocate(size_t(height_) + 1) ||
        !scratch_.allocate(size_t(slots_) * size_t(width_)) ||
        !steps_.allocate(size_t(pairs_) * size_t(lag_window_))) {
        log("RowChangeMap: out of memory for %i x %i points\n", width_, height_);
        release();
        return false;
    }
    std::vector<RowBytes> rows(static_cast<size_t>(height_));
    std::vector<BuildScratch> scratch(static_cast<size_t>(slots_));
    for (BuildScratch& s : scratch) {
        s.delays.resize(size_t(pairs_));
        s.distances.resize(size_t(delays.geometry().micCount()));
        s.lags.resize(size_t(pairs_));
        s.last.resize(size_t(pairs_));
        s.bytes.resize(size_t(pairs_));
    }
    BuildJob job{&delays, this, &rows, &scratch};
    JobOperands operands;
    operands.first = &job;
    if (pool != nullptr && pool->exists()) {
        pool->run(WorkerJob::DelayRows, &RowChangeMap::buildLoop, operands, 0);
    } else {
        // The loop claims rows from a pool's counter; without one, a pool
        // of one thread runs it on this thread.
        WorkerPool alone;
        alone.create(1);
        alone.run(WorkerJob::DelayRows, &RowChangeMap::buildLoop, operands, 0);
    }
    // Row offsets are the running total of the rows' byte counts: rows of 5, 0 and 3 bytes give
    // rows_ = 0, 5, 5, 8.
    size_t total = 0;
    for (int y = 0; y < height_; ++y) {
        rows_[size_t(y)] = uint32_t(total);
        total += rows[size_t(y)].bytes.size();
        changes_ += rows[size_t(y)].changes;
        skips_ += rows[size_t(y)].skips;
    }
    rows_[size_t(height_)] = uint32_t(total);
    // Offsets are 32-bit, so a larger total fails the build; at least one byte is allocated even
    // when no lag changes along any row.
    if (total > UINT32_MAX || !events_.allocate(std::max<size_t>(total, 1))) {
        log("RowChangeMap: out of memory for %zu lag changes\n", total);
        release();
        return false;
    }
    for (int y = 0; y < height_; ++y) {
        const std::vector<uint8_t>& bytes = rows[size_t(y)].bytes;
        if (!bytes.empty()) {
            std::memcpy(events_.data() + rows_[size_t(y)], bytes.data(), bytes.size());
        }
    }
    return true;
}

// A move of k lags counts as k changes, over every step-th row. Example: width 4 and 2 pairs give
// 6 steps per row; one pair moving one lag once gives 1/6, about 0.167.
double RowChangeMap::changeDensity(const DelayTable& delays, int step) {
    const int width = delays.grid().width();
    const int height = delays.grid().height();
    const int pairs = delays.pairCount();
    if (delays.empty() || width < 2 || pairs < 1) {
        return 0.0;
    }
    std::vector<float> distances(size_t(delays.geometry().micCount()));
    std::vector<int32_t> previous(static_cast<size_t>(pairs));
    std::vector<int32_t> next(static_cast<size_t>(pairs));
    int64_t changes = 0;
    int64_t steps = 0;
    for (int y = 0; y < height; y += std::max(step, 1)) {
        delays.computeRow(y * width, distances.data(), previous.data());
        for (int x = 1; x < width; ++x) {
            delays.computeRow(y * width + x, distances.data(), next.data());
            for (int n = 0; n < pairs; ++n) {
                changes += std::abs(next[size_t(n)] - previous[size_t(n)]);
            }
            previous.swap(next);
        }
        steps += int64_t(width - 1) * pairs;
    }
    return double(changes) / double(steps);
}

void RowChangeMap::release() {
    starts_.reset();
    ends_.reset();
    rows_.reset();
    events_.reset();
    scratch_.reset();
    steps_.reset();
    width_ = height_ = pairs_ = slots_ = 0;
    lag_window_ = 0;
    changes_ = skips_ = 0;
}

// scratch_ and steps_ both hold doubles; events_ is one byte per entry.
size_t RowChangeMap::bytes() const {
    return starts_.size() * sizeof(int16_t) + (ends_.size() + rows_.size()) * sizeof(uint32_t) +
           events_.size() + (scratch_.size() + steps_.size()) * sizeof(double);
}

// Example: a ccf of 2, 5, 4 gives steps 3, -1, 0.
void RowChangeMap::takeSteps(const float* ccf) const {
    // Across the whole array: a pair's last lag gets a step into the next
    // pair, which no change ever reads (lags stay inside the window).
    const size_t count = steps_.size();
    double* steps = steps_.data();
    for (size_t i = 0; i + 1 < count; ++i) {
        steps[i] = double(ccf[i + 1]) - double(ccf[i]);
    }
    if (count > 0) {
        steps[count - 1] = 0.0;
    }
}

// Example: a pair starting at lag 7 that steps up at x = 4 adds steps[7] = ccf[8] - ccf[7] to
// differences[4] and moves to lag 8. A later step down drops to 7 first and takes steps[7] away.
void RowChangeMap::sumRow(int row, const float* ccf, float* map, double* differences) const {
    // Cleared first, since every pair adds into the same row.
    std::fill(differences, differences + width_, 0.0);
    const size_t first = size_t(row) * size_t(pairs_);
    const uint8_t* rowBytes = events_.data() + rows_[size_t(row)];
    const int16_t* starts = starts_.data() + first;
    const uint32_t* ends = ends_.data() + first;
    double start = 0.0;
    // at is not reset per pair: the pairs' bytes follow each other, so it carries on from the
    // previous pair's end while x restarts from the row's start.
    uint32_t at = 0;
    for (int n = 0; n < pairs_; ++n) {
        const size_t pair = size_t(n) * size_t(lag_window_);
        const double* steps = steps_.data() + pair;
        int32_t lag = starts[n];
        start += double(ccf[pair + size_t(lag)]);
        int x = 0;
        const uint32_t end = ends[n];
        for (; at < end; ++at) {
            const uint8_t b = rowBytes[at];
            if (b == kSkip) {
                x += kSkip;
                continue;
            }
            x += b & kDistanceBits;
            // The new lag's value less the old one's: exactly one step,
            // taken away for a step down.
            if ((b & kDown) != 0) {
                --lag;
                differences[x] -= steps[lag];
            } else {
                differences[x] += steps[lag];
                ++lag;
            }
        }
    }
    float* out = map + size_t(row) * size_t(width_);
    // Each pair's starting value is added once here. The prefix sum then carries each change on to
    // the row's end; differences[0] stays 0 because every change lies at least one point from the
    // start.
    double sum = start;
    for (int x = 0; x < width_; ++x) {
        sum += differences[x];
        out[x] = float(sum);
    }
}

// Rows are claimed one at a time from the top, and each slot writes only its own row of scratch_.
void RowChangeMap::runLoop(WorkerPool& pool, const JobOperands& operands, int slot) {
    const auto& job = *static_cast<const RunJob*>(operands.first);
    const RowChangeMap& m = *job.map;
    double* scratch = m.scratch_.data() + size_t(slot) * size_t(m.width_);
    int32_t first = 0;
    int32_t end = 0;
    while (pool.claimDown(1, first, end)) {
        m.sumRow(first, job.ccf, job.out, scratch);
    }
}

void RowChangeMap::run(const float* ccf, float* map, WorkerPool* pool) const {
    takeSteps(ccf);
    const int threads = pool != nullptr ? pool->threadCount() : 1;
    // scratch_ holds slots_ rows, fixed at build. With no pool, one thread, or more threads than
    // slots_, every row runs here on slot 0's row.
    if (threads <= 1 || slots_ < threads) {
        double* scratch = scratch_.data();
        for (int y = 0; y < height_; ++y) {
            sumRow(y, ccf, map, scratch);
        }
        return;
    }
    RunJob job{this, ccf, map};
    JobOperands operands;
    operands.first = &job;
    pool->run(WorkerJob::MapSum, &RowChangeMap::runLoop, operands, height_);
}

} // namespace sonavirex::engine

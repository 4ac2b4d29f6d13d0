/*
 * Spreads the map sum over the pool. runMapSum picks the unrolled routine for the pair count and
 * runs it on the whole block when there is one thread. Otherwise it hands the points out in chunks
 * to mapSumLoop, which copies the block and narrows it to each claimed range.
 */
#include "engine/beamformer/map_sum_job.h"

#include "engine/pool/worker_pool.h"
#include "engine/simd/map_sum.h"

#include <algorithm>

namespace sonavirex::engine {
namespace {

struct MapJob {
    const Asm_x64::MapSumBlock* whole = nullptr;
    Asm_x64::MapSumRoutine routine = nullptr;
    int32_t chunk = 1;
};

void mapSumLoop(WorkerPool& pool, const JobOperands& operands, int) {
    const auto& job = *static_cast<const MapJob*>(operands.first);
    int32_t first = 0;
    int32_t end = 0;
    while (pool.claimDown(job.chunk, first, end)) {
        Asm_x64::MapSumBlock block = *job.whole;
        block.first = first;
        block.end = end;
        job.routine(&block);
    }
}

} // namespace

// With 4 threads and 82944 points (384 x 216), each claim is 4 + 82944/128 = 652 points; a thread
// count below 1 counts as 1.
int32_t mapSumChunk(int threads, int32_t points) {
    const int t = std::max(threads, 1);
    return t + points / (32 * t);
}

void runMapSum(const Asm_x64::MapSumBlock& whole, WorkerPool* pool) {
    const Asm_x64::MapSumRoutine routine = Asm_x64::selectMapSum(whole.pairCount);
    const int32_t points = whole.end;
    const int threads = pool != nullptr ? pool->threadCount() : 1;
    if (threads <= 1) {
        Asm_x64::MapSumBlock block = whole;
        block.first = 0;
        routine(&block);
        return;
    }
    MapJob job{&whole, routine, mapSumChunk(threads, points)};
    JobOperands operands;
    operands.first = &job;
    pool->run(WorkerJob::MapSum, &mapSumLoop, operands, points);
}

} // namespace sonavirex::engine

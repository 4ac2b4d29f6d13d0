#pragma once

// The map sum over the pool (job 2): the points are handed out in chunks of
// T + points/(32·T) from the top of the range, each summed by the unrolled
// routine that fits the pair count.

#include "engine/simd/asm_types.h"

#include <cstdint>

namespace sonavirex::engine {

class WorkerPool;

// Points per hand-out for T threads (T >= 1): about 32 chunks per thread.
int32_t mapSumChunk(int threads, int32_t points);

// map[p] = Σ_n ccf[base[p] + Σ_{m<=n} deltas[p][m]] for every point.
void runMapSum(const Asm_x64::MapSumBlock& whole, WorkerPool* pool);

} // namespace sonavirex::engine

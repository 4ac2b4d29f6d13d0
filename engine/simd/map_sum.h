#pragma once

// The map sum: for every point p of [first, end), walk the lookup steps of
// row p through ccf and store the sum in map[p]. The variants unroll the pair
// loop by 4, 8, 16, 24 or 32 (P must be divisible by that number), keep
// several partial sums and prefetch the next steps; they give the plain
// loop's sums up to the order of the additions.

#include "engine/simd/asm_types.h"

namespace sonavirex::Asm_x64 {

using MapSumRoutine = void (*)(const MapSumBlock* block);

// Each uses its AVX2 form where the processor has one, else the SSE form.
void sum_energy_x64_extremefast_v4(const MapSumBlock* block);
void sum_energy_x64_extremefast_v8(const MapSumBlock* block);
void sum_energy_x64_extremefast_v16(const MapSumBlock* block);
void sum_energy_x64_extremefast_v24(const MapSumBlock* block);
void sum_energy_x64_extremefast_v32(const MapSumBlock* block);

// One pair at a time (for P not divisible by 4).
void sum_energy_plain(const MapSumBlock* block);

// First match of P divisible by 32, 24, 16, 8, 4, else the plain loop.
MapSumRoutine selectMapSum(int pairCount);
// The unroll that selectMapSum picks (1 for the plain loop).
int mapSumUnroll(int pairCount);

// The forms side by side, for tests and benchmarks. Null when the form does
// not exist (AVX2 needs an unroll of 8, 16, 24 or 32).
enum class MapSumForm { Sse, Avx2 };
MapSumRoutine mapSumVariant(int unroll, MapSumForm form);

namespace avx2 {
// Defined with target attributes; call only when cpuHasAvx2().
void sumEnergy8(const MapSumBlock* block);
void sumEnergy16(const MapSumBlock* block);
void sumEnergy24(const MapSumBlock* block);
void sumEnergy32(const MapSumBlock* block);
} // namespace avx2

namespace reference {
void sum_energy_plain(const MapSumBlock* block);
} // namespace reference

} // namespace sonavirex::Asm_x64

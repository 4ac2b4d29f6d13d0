#pragma once

// The map sum without a table: every tile of points works out its points'
// microphone distances, derives each pair's delay with the delay table's own
// arithmetic (the difference of two distances times samples per metre,
// rounded half away from zero) and adds the pair's correlation at that lag.
// Nothing but the correlations is read per pair, so no table is streamed
// from memory.
//
// The correlations are read from a copy of ccf laid out for this loop: pair
// n's value at lag d sits at n · stride + origin + d, stride and origin
// multiples of 32, so a lag's low five bits are its position within any
// aligned 32-float window. Points are taken sixteen at a time (one vector of
// consecutive point indices), eight vectors to a tile. On any real grid a
// pair's delays change slowly from point to point, so neighbouring lags lie
// within 8 of a reference lag: they all come from one 32-float window
// through register permutes, without a gather. Each tile's mode says how many
// vectors share one window (the reference is the group's middle point:
// lane 0 of the middle vector, or lane 8 of a vector alone).

#include "engine/simd/asm_module.h"

#include <cstdint>

namespace sonavirex::Asm_x64 {

inline constexpr int kDirectMapLanes = 16;
inline constexpr int kDirectMapTileVectors = 8;
inline constexpr int kDirectMapTilePoints = kDirectMapLanes * kDirectMapTileVectors;
// Largest lag distance from the reference that the permute window covers:
// 32 floats for AVX-512, 16 for AVX2.
inline constexpr int kDirectMapWindowReach = 8;
inline constexpr int kDirectMapAvx2WindowReach = 4;
// Readable floats before and after the lag-aligned copy (a window may reach
// past the first or last pair's values; those floats are never used).
inline constexpr int kDirectMapLagPad = 32;

// Vectors per window; 0: lanes too far apart, one gather per vector.
enum DirectMapTileMode : uint8_t {
    kDirectMapGather = 0,
    kDirectMapWindowPerVector = 1,
    kDirectMapWindowPerTwo = 2,
    kDirectMapWindowPerFour = 4,
    kDirectMapWindowPerTile = 8,
    // AVX2 only: a window per 8 points, placed by the lag of their lane 4.
    kDirectMapWindowPerEight = 16,
};

struct DirectMapBlock {
    const float* points; // x, y, z per point (pointCount points)
    int32_t pointCount;
    const float* mics; // x, y, z per microphone
    int32_t micCount;
    float samplesPerMetre;    // sample rate · HiRes / sound speed, as the delay table uses it
    const float* lags;        // the lag-aligned copy of ccf (kDirectMapLagPad readable around it)
    int32_t lagStride;        // floats per pair, a multiple of 32
    int32_t lagOrigin;        // position of lag 0 within a pair's stretch, a multiple of 32
    float* map;               // pointCount values
    const uint8_t* tileModes; // per tile, a DirectMapTileMode
    int32_t firstTile;
    int32_t endTile;
    float* distances; // scratch: micCount · kDirectMapTilePoints floats, 64-byte aligned
};

using DirectMapRoutine = void (*)(const DirectMapBlock* block);

// The portable form: one point and one pair at a time.
void directMapPlain(const DirectMapBlock* block);

// AVX-512 (F): sixteen points per vector. Call only when cpuHasAvx512().
namespace avx512 {
void directMap(const DirectMapBlock* block);
} // namespace avx512

// AVX2: eight points per vector, a 16-float window. Call only when
// cpuHasAvx2().
namespace avx2 {
void directMap(const DirectMapBlock* block);
} // namespace avx2

// The form of a kernel set (sse: the portable one).
DirectMapRoutine directMapFor(SimdLevel level);

// The form of the kernel set in force (simdLevel()).
DirectMapRoutine selectDirectMap();

// How far from its reference lag a form's window reaches (the tile modes are
// worked out for it); the portable form reads every lag directly.
int directMapWindowReach(DirectMapRoutine routine);

// Microphone distances of one point, as the delay table computes them.
void pointMicDistances(const float* point, const float* mics, int micCount, float* distances);

} // namespace sonavirex::Asm_x64

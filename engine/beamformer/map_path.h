#pragma once

// How the map is summed. The table path walks the 16-bit lookup steps built
// at install (the reference); the direct path derives every pair's delay from
// the points' microphone distances as it goes, with the same arithmetic, and
// keeps no per-point table; the row-change path adds each pair's lag changes
// along the grid rows, kept at install (a byte per change).

namespace sonavirex::engine {

// Fastest is chosen at install: the row changes without AVX-512; with it,
// the row changes where the grid's delays change at fewer than
// kRowChangesBreakEven of the point-pair steps along the rows (small arrays),
// else the direct map.
enum class MapPath { Table, Direct, RowChanges, Fastest };

// The density of lag changes below which the row changes are worth their
// install (every lag worked out, about four times the direct map's) beside
// the AVX-512 direct map. Measured side by side by engine_process_bench on
// the 384x216 grid, row changes against direct: 3.5x quicker at 16
// microphones (4.0 % changes), 1.2x at 32 (4.8 %), 1.07x at 48 (5.0 %),
// 0.85x at 64 (6.0 %).
inline constexpr double kRowChangesBreakEven = 0.045;

// The path for the kernel set in force, before the grid is known: direct
// with AVX-512 (sixteen points per vector), else the row changes (scalar,
// quicker than the direct map's AVX2 form and the table walk).
MapPath fastestMapPath();

const char* mapPathName(MapPath path);

} // namespace sonavirex::engine

#pragma once

// How the map is summed. The table path walks the 16-bit lookup steps built
// at install (the reference); the direct path derives every pair's delay from
// the points' microphone distances as it goes, with the same arithmetic, and
// keeps no per-point table; the row-change path adds each pair's lag changes
// along the grid rows, kept at install (a byte per change).

namespace sonavirex::engine {

// Fastest is chosen at install: the row changes without AVX-512; with it,
// the row changes where the grid's delays change at fewer than
// kRowChangesBreakEven of the point-pair steps along the rows (small arrays,
// dense grids), else the direct map.
enum class MapPath { Table, Direct, RowChanges, Fastest };

// The density of lag changes below which the row changes beat the AVX-512
// direct map: a change costs about twenty of its point-pair lookups
// (measured side by side by engine_process_bench: 0.85x at 64 microphones
// and 6 % changes, 1.2x at 32 microphones, 3.5x at 16).
inline constexpr double kRowChangesBreakEven = 0.05;

// The path for the kernel set in force, before the grid is known: direct
// with AVX-512 (sixteen points per vector), else the row changes (scalar,
// quicker than the direct map's AVX2 form and the table walk).
MapPath fastestMapPath();

const char* mapPathName(MapPath path);

} // namespace sonavirex::engine

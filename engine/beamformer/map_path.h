#pragma once

// How the map is summed. The table path walks the 16-bit lookup steps built
// at install (the reference); the direct path derives every pair's delay from
// the points' microphone distances as it goes, with the same arithmetic, and
// keeps no per-point table; the row-change path adds each pair's lag changes
// along the grid rows, kept at install (a byte per change).

namespace sonavirex::engine {

enum class MapPath { Table, Direct, RowChanges };

// Direct with AVX-512 (sixteen points per vector), else the row changes
// (scalar, and quicker than the direct map's AVX2 form and the table walk).
MapPath fastestMapPath();

const char* mapPathName(MapPath path);

} // namespace sonavirex::engine

#pragma once

// How the map is summed. The table path walks the 16-bit lookup steps built
// at install (the reference); the direct path derives every pair's delay from
// the points' microphone distances as it goes, with the same arithmetic, and
// keeps no per-point table.

namespace sonavirex::engine {

enum class MapPath { Table, Direct };

// Direct where the kernel set in force has a vector form of it (AVX2 or
// AVX-512), else the table.
MapPath fastestMapPath();

const char* mapPathName(MapPath path);

} // namespace sonavirex::engine

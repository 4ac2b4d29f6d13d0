#pragma once

// Erasing: for every active hole and every pair, the lags around the delay
// that belongs to the hole's grid point are cleared in ccf (1, 3 or 5 lags for
// a small, medium or large hole), so a source at the hole adds nothing to
// any point of the map. Holes outside the current grid are skipped.

#include "engine/eraser/black_hole_list.h"

namespace sonavirex::engine {

class DelayTable;

// Clears the holes' lags in ccf (P runs of S floats, element k at lag
// minDelay + k). Returns the number of records visited.
int eraseBlackHoles(const BlackHoleRecords& holes, const DelayTable& delays, float* ccf);

} // namespace sonavirex::engine

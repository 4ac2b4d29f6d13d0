#pragma once

// The analysis window of every channel's spectrum: it rises from 0 to 1 at the
// centre and is power-complementary at half its length (w[i]² + w[i+N/2]² = 1),
// so the same window also serves for overlap-add synthesis.

namespace sonavirex::engine {

// Fills N values (N a multiple of 4). With u = 4i/N and s(v) = (1 - cos(1.9979·v))/2:
// s(u) below 1, sqrt(1 - s(2-u)²) below 2, sqrt(1 - s(u-2)²) below 3, s(4-u) above.
void fillAnalysisWindow(float* window, int length);

} // namespace sonavirex::engine

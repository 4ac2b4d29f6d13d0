#pragma once

// The generated map kernel Beamformer_CL: every size is a literal in its
// text. The vector form reads the lookup row eight pairs at a time (P must be
// a multiple of 8); the loop form walks it one pair at a time.

#include <string>

namespace sonavirex::gpu {

enum class BeamformerForm { Auto, Vector, Loop };

// Text for points Q, pairs P and run length S. Empty for the vector form
// when P % 8 != 0.
std::string beamformerSource(int points, int pairs, int runLength, bool vectorForm);

} // namespace sonavirex::gpu

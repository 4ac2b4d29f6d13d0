#pragma once

// The A and C frequency weightings applied to the spectra before the pair
// correlation. Not normalised to 0 dB at 1 kHz; 0 at 0 Hz.

#include "engine/settings/settings_rules.h"

namespace sonavirex::engine {

double aWeight(double frequency_hz);
double cWeight(double frequency_hz);

// weights[k] for the c bins of a correlation-length spectrum whose bin k
// (k <= c/2) and bin c-k lie at k · binWidth Hz. Weighting::None fills ones.
void fillWeightingTable(float* weights, int length, double binWidth_hz, Weighting weighting);

} // namespace sonavirex::engine

/*
 * Fills per-bin gain tables for a spectrum of the given length from the A and C weighting curves,
 * or with ones for no weighting. The table covers bins 0 to length/2 by frequency and copies each
 * inner bin to its mirror.
 */
#include "engine/correlation/frequency_weighting.h"

#include <cmath>

namespace sonavirex::engine {
namespace {

constexpr double k12194Squared = 148693636.0;
constexpr double k20_6Squared = 424.36;
constexpr double k107_7Squared = 11599.29;
constexpr double k737Squared = 543169.0;

} // namespace

// Zero and negative frequencies give 0, and so does the f⁴ factor as f nears 0.
double aWeight(double f) {
    if (f <= 0.0) {
        return 0.0;
    }
    const double f2 = f * f;
    return k12194Squared * f2 * f2 /
           ((f2 + k20_6Squared) * std::sqrt((f2 + k107_7Squared) * (f2 + k737Squared)) *
            (f2 + k12194Squared));
}

double cWeight(double f) {
    if (f <= 0.0) {
        return 0.0;
    }
    const double f2 = f * f;
    return k12194Squared * f2 / ((f2 + k20_6Squared) * (f2 + k12194Squared));
}

void fillWeightingTable(float* weights, int length, double binWidth_hz, Weighting weighting) {
    // For length 8: k runs 0..4, bins 1..3 are also written to 7..5, and bins 0 and 4 have no
    // mirror.
    for (int k = 0; k <= length / 2; ++k) {
        const double f = k * binWidth_hz;
        double w = 1.0;
        if (weighting == Weighting::A) {
            w = aWeight(f);
        } else if (weighting == Weighting::C) {
            w = cWeight(f);
        }
        weights[k] = static_cast<float>(w);
        if (k > 0 && k < length / 2) {
            weights[length - k] = static_cast<float>(w);
        }
    }
}

} // namespace sonavirex::engine

/*
 * Builds the window from four quarters of one raised-cosine rise: the outer quarters use the rise
 * directly and the middle two use the power complement of the rise mirrored.
 */
#include "engine/correlation/analysis_window.h"

#include <cmath>

namespace sonavirex::engine {
namespace {

// 1.9979 makes s(1)² = 1/2, so the pieces meet at 1/sqrt(2).
double rise(double v) {
    return (1.0 - std::cos(1.9979 * v)) / 2.0;
}

} // namespace

void fillAnalysisWindow(float* window, int length) {
    for (int i = 0; i < length; ++i) {
        // u covers [0, 4) in steps of 4/N, so N 8 puts two samples in each quarter, at u 0, 0.5,
        // 1, ..., 3.5.
        const double u = 4.0 * i / length;
        double w = 0.0;
        if (u < 1.0) {
            w = rise(u);
        } else if (u < 2.0) {
            const double s = rise(2.0 - u);
            w = std::sqrt(1.0 - s * s);
        } else if (u < 3.0) {
            const double s = rise(u - 2.0);
            w = std::sqrt(1.0 - s * s);
        } else {
            w = rise(4.0 - u);
        }
        window[i] = static_cast<float>(w);
    }
}

} // namespace sonavirex::engine

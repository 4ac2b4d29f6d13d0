/*
 * Fits the plane affine transform through three source-to-target pairs by subtracting the points
 * pairwise, which removes the shift and leaves a 2×2 system for A, B and another for D, E. Each
 * system is solved by elimination. The shift, the two scales and the angle then follow from those
 * coefficients. The return value is also stored in status, which stays -1 until the solve runs.
 */
#include "app/mapview/three_point_fit.h"

#include <cmath>

namespace sonavirex::app {

int solveThreePointFit(ThreePointFit& f) {
    f.dX = f.dY = f.angle = f.kx = f.ky = 0.0;
    f.status = -1;
    const double* X = f.x;
    const double* Y = f.y;
    const double* Xs = f.xs;
    const double* Ys = f.ys;
    // Determinant of the source difference vectors (P'1−P'2, P'0−P'1); it is zero when the three
    // sources are collinear.
    const double m = (Xs[1] - Xs[2]) * (Ys[0] - Ys[1]) - (Xs[0] - Xs[1]) * (Ys[1] - Ys[2]);
    // The same determinant with the opposite sign, the divisor the D equation is written against.
    const double o = (Xs[0] - Xs[1]) * (Ys[1] - Ys[2]) - (Xs[1] - Xs[2]) * (Ys[0] - Ys[1]);
    constexpr double kTiny = 1e-20;
    // The negated comparison also catches NaN, which fails every >= test.
    if (!(std::fabs(m) >= kTiny)) {
        return f.status = 1;
    }
    if (!(std::fabs(Xs[0] - Xs[1]) >= kTiny)) {
        return f.status = 2;
    }
    if (!(std::fabs(o) >= kTiny)) {
        return f.status = 3;
    }
    if (!(std::fabs(Ys[0] - Ys[1]) >= kTiny)) {
        return f.status = 4;
    }
    const double B = ((Xs[1] - Xs[2]) * (X[0] - X[1]) - (X[1] - X[2]) * (Xs[0] - Xs[1])) / m;
    const double A = ((X[0] - X[1]) - (Ys[0] - Ys[1]) * B) / (Xs[0] - Xs[1]);
    const double D = ((Ys[1] - Ys[2]) * (Y[0] - Y[1]) - (Y[1] - Y[2]) * (Ys[0] - Ys[1])) / o;
    const double E = ((Y[0] - Y[1]) - (Xs[0] - Xs[1]) * D) / (Ys[0] - Ys[1]);
    // The shift is whatever of the first target the linear part leaves over.
    f.dX = X[0] - (A * Xs[0] + B * Ys[0]);
    f.dY = Y[0] - (D * Xs[0] + E * Ys[0]);
    // kx is the length of the image of the X' unit vector (A, D); ky is that of the Y' unit vector
    // (B, E).
    f.kx = std::sqrt(A * A + D * D);
    f.ky = std::sqrt(B * B + E * E);
    if (!(std::fabs(f.kx) >= kTiny) || !std::isfinite(f.kx) || !std::isfinite(f.ky)) {
        return f.status = 5;
    }
    f.angle = std::atan2(D, A);
    return f.status = 0;
}

} // namespace sonavirex::app

#pragma once

// The plane affine transform through three point correspondences,
//   X = A·X' + B·Y' + C,   Y = D·X' + E·Y' + F,
// read as a scale (Kx, Ky), a rotation and a shift (dX, dY). The angle is
// atan2(D, A): its sign says which way the picture is turned.

namespace sonavirex::app {

struct ThreePointFit {
    // Inputs: targets X1..3, Y1..3 and sources X'1..3, Y'1..3.
    double x[3] = {};
    double y[3] = {};
    double xs[3] = {};
    double ys[3] = {};
    // Outputs.
    double dX = 0.0;
    double dY = 0.0;
    double angle = 0.0; // radians, -π..π
    double kx = 0.0;
    double ky = 0.0;
    // -1 unsolved, 0 solved; 1 to 5 degenerate (the first test that failed:
    // 1 collinear, 2 the first two sources share X, 3 collinear, 4 they
    // share Y, 5 no scale).
    int status = -1;
};

int solveThreePointFit(ThreePointFit& fit);

} // namespace sonavirex::app

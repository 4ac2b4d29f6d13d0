#pragma once

// --hole x,y[,size]: a black hole at x,y metres on the map plane, size 1
// small .. 3 large.

#include <string>

namespace sonavirex::cli {

struct HoleOption {
    double x_m = 0.0;
    double y_m = 0.0;
    int size = 1;
};

// "x,y[,size]" as --hole takes it; false with the reason.
bool parseHole(const std::string& text, HoleOption& hole, std::string& error);

} // namespace sonavirex::cli

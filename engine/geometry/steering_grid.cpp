/*
 * Lays out the steering plane's points row by row and copies a grid's points and extent into
 * another grid.
 */
#include "engine/geometry/steering_grid.h"

#include "infra/log/diagnostic_log.h"

#include <algorithm>

namespace sonavirex::engine {

bool SteeringGrid::build(int width, int height, float distance_m, float halfFieldTanX,
                         float halfFieldTanY) {
    // Cleared first so every false return leaves an empty grid; !(distance_m > 0) also rejects
    // NaN.
    width_ = height_ = 0;
    points_.reset();
    if (width <= 0 || height <= 0 || !(distance_m > 0.0f) ||
        !points_.allocate(size_t(width) * size_t(height))) {
        return false;
    }
    width_ = width;
    height_ = height;
    distance_m_ = distance_m;
    half_width_m_ = halfFieldTanX * distance_m;
    half_height_m_ = halfFieldTanY * distance_m;
    // Example: width 4 and half width 1 m give a step of 0.5 and x = 1, 0.5, 0, -0.5, the first
    // column on the edge and the last one step short of the other edge.
    const double columnStep = 2.0 * half_width_m_ / width;
    const double rowStep = 2.0 * half_height_m_ / height;
    for (int row = 0; row < height; ++row) {
        // y starts at -halfHeight for row 0 and rises by one step per row; every point has z =
        // distance.
        const auto y = static_cast<float>(-double(half_height_m_) + row * rowStep);
        array::MicPosition* line = points_.data() + size_t(row) * width;
        for (int column = 0; column < width; ++column) {
            line[column] = {static_cast<float>(double(half_width_m_) - column * columnStep), y,
                            distance_m};
        }
    }
    log("sphere: %i x %i (%i)\n", width, height, width * height);
    return true;
}

bool SteeringGrid::copyFrom(const SteeringGrid& other) {
    // Copying onto itself returns at once.
    if (this == &other) {
        return true;
    }
    // On allocation failure the size is zeroed, so pointCount() reads 0.
    if (!points_.allocate(other.points_.size())) {
        width_ = height_ = 0;
        return false;
    }
    std::copy(other.points_.begin(), other.points_.end(), points_.begin());
    width_ = other.width_;
    height_ = other.height_;
    distance_m_ = other.distance_m_;
    half_width_m_ = other.half_width_m_;
    half_height_m_ = other.half_height_m_;
    return true;
}

} // namespace sonavirex::engine

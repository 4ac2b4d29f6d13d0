#pragma once

// The points the map is computed for: a plane at the base distance D in front
// of the array, X x Y points row-major (p = row · X + column), spanning the
// camera's field of view. Column 0 is the left of the picture, row 0 the top;
// x grows toward the left and y toward the bottom. The first column and row
// lie on the edge of the field of view, the last ones one step short of the
// opposite edge.

#include "array/layouts/array_layouts.h"
#include "platform/aligned_memory.h"

namespace sonavirex::engine {

class SteeringGrid {
public:
    // False (and left empty) for a non-positive size or distance, or when
    // memory runs out. Logs "sphere: X x Y (X·Y)".
    bool build(int width, int height, float distance_m, float halfFieldTanX, float halfFieldTanY);
    bool copyFrom(const SteeringGrid& other);

    int width() const { return width_; }
    int height() const { return height_; }
    int pointCount() const { return width_ * height_; }
    float distance() const { return distance_m_; }
    float halfWidth() const { return half_width_m_; }   // W = VGSX · D
    float halfHeight() const { return half_height_m_; } // Hh = VGSY · D
    const array::MicPosition& point(int p) const { return points_[size_t(p)]; }
    const array::MicPosition* points() const { return points_.data(); }

private:
    int width_ = 0;
    int height_ = 0;
    float distance_m_ = 0.0f;
    float half_width_m_ = 0.0f;
    float half_height_m_ = 0.0f;
    platform::AlignedArray<array::MicPosition> points_;
};

} // namespace sonavirex::engine

/*
 * Sizes and replaces the bitmap's pixels under its lock, so they never change while the view reads
 * them.
 */
#include "engine/render/map_bitmap.h"

namespace sonavirex::engine {

bool MapBitmap::create(int width, int height) {
    std::lock_guard lock(mutex_);
    // Zeroing the sizes first means a failed create leaves a 0 x 0 bitmap.
    width_ = height_ = 0;
    if (width <= 0 || height <= 0 || !pixels_.allocate(size_t(width) * size_t(height))) {
        pixels_.reset();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void MapBitmap::replace(const uint32_t* pixels) {
    std::lock_guard lock(mutex_);
    // Copies exactly the allocated count, so the caller must supply width · height values.
    std::memcpy(pixels_.data(), pixels, pixels_.size() * sizeof(uint32_t));
}

} // namespace sonavirex::engine

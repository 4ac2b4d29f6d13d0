#pragma once

// The rendered map: 3X x 3Y pixels of 32 bits (0x00RRGGBB; 0 is transparent).
// The renderer replaces the pixels under the bitmap lock; the map view reads
// them under the same lock.

#include "platform/aligned_memory.h"

#include <cstdint>
#include <cstring>
#include <mutex>

namespace sonavirex::engine {

class MapBitmap {
public:
    // Recreates the pixels (all transparent); false when memory runs out.
    bool create(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }

    // Replaces every pixel (width · height values).
    void replace(const uint32_t* pixels);

    // Calls write(pixels, width · height) under the bitmap lock, to fill
    // every pixel in place.
    template <typename Writer>
    void write(Writer&& writer) {
        std::lock_guard lock(mutex_);
        writer(pixels_.data(), pixels_.size());
    }

    // Calls read(pixels, width, height) under the bitmap lock.
    template <typename Reader>
    void read(Reader&& reader) const {
        std::lock_guard lock(mutex_);
        reader(static_cast<const uint32_t*>(pixels_.data()), width_, height_);
    }

private:
    mutable std::mutex mutex_;
    int width_ = 0;  // guarded by mutex_
    int height_ = 0; // guarded by mutex_
    platform::AlignedArray<uint32_t> pixels_;
};

} // namespace sonavirex::engine

/*
 * Passes the latest map from the renderer's thread to viewer threads. create sizes the buffer and
 * hides any older map, publish copies a frame in, and copyTo copies it out, all under one mutex.
 */
#include "engine/render/published_map.h"

#include <cstring>

namespace sonavirex::engine {

bool PublishedMap::create(int width, int height) {
    std::lock_guard lock(mutex_);
    // Cleared first so that a failed allocation leaves width_ at 0. That makes publish do nothing
    // and copyTo return false.
    width_ = height_ = 0;
    published_ = false;
    if (width <= 0 || height <= 0 || !values_.allocate(size_t(width) * size_t(height))) {
        values_.reset();
        return false;
    }
    width_ = width;
    height_ = height;
    return true;
}

void PublishedMap::publish(const float* values, const MapColouring& colouring) {
    std::lock_guard lock(mutex_);
    if (width_ <= 0 || values == nullptr) {
        return;
    }
    // Copies as many floats as values_ holds, so the caller's array must be at least that long.
    std::memcpy(values_.data(), values, values_.size() * sizeof(float));
    colouring_ = colouring;
    published_ = true;
}

bool PublishedMap::copyTo(MapValuesCopy& copy) const {
    std::lock_guard lock(mutex_);
    if (!published_) {
        return false;
    }
    // The copy happens inside the lock, so a publish waits for at most one viewer's copy.
    copy.assign(values_.data(), width_, height_, colouring_);
    return true;
}

bool PublishedMap::shown() const {
    std::lock_guard lock(mutex_);
    return published_;
}

bool MapValuesCopy::takeLatest(const PublishedMap& published) {
    if (!published.copyTo(*this)) {
        // Cleared on failure so the view drops its previous map instead of showing a stale one.
        clear();
        return false;
    }
    return true;
}

void MapValuesCopy::assign(const float* values, int width, int height,
                           const MapColouring& colouring) {
    if (values == nullptr || width <= 0 || height <= 0) {
        clear();
        return;
    }
    values_.assign(values, values + size_t(width) * size_t(height));
    width_ = width;
    height_ = height;
    colouring_ = colouring;
}

MapValues MapValuesCopy::values() const {
    if (width_ <= 0) {
        return {};
    }
    // The pointer refers into values_, so it is valid only until the next assign.
    return MapValues{values_.data(), width_, height_, colouring_};
}

} // namespace sonavirex::engine

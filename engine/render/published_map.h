#pragma once

// The map's values and colouring as the engine thread last rendered them,
// for the threads that lay the map over pictures. The renderer publishes
// once per map under a short lock; a viewer copies them out under the same
// lock (MapValuesCopy) and composes from its copy, so the engine thread is
// never held up by a stretch or a blend. The colouring's tables (palette,
// decibels) are immutable program-wide tables: copying their pointers is
// enough.

#include "engine/render/map_overlay_pass.h"
#include "platform/aligned_memory.h"

#include <mutex>
#include <vector>

namespace sonavirex::engine {

class MapValuesCopy;

class PublishedMap {
public:
    // Sizes the values for a width x height map (the renderer's thread, when
    // the grid size changes); nothing is shown until the next publish.
    // False when memory runs out.
    bool create(int width, int height);

    // Replaces the values (create()'s size) and their colouring.
    void publish(const float* values, const MapColouring& colouring);

    // Copies the last published map into copy; false (copy untouched) while
    // none was published since the last create().
    bool copyTo(MapValuesCopy& copy) const;

    // Whether a map was published since the last create().
    bool shown() const;

private:
    mutable std::mutex mutex_;
    int width_ = 0;                        // guarded by mutex_
    int height_ = 0;                       // guarded by mutex_
    bool published_ = false;               // guarded by mutex_
    MapColouring colouring_;               // guarded by mutex_
    platform::AlignedArray<float> values_; // guarded by mutex_
};

// A viewer's own copy of a published map; its buffer grows with the map's
// size and is reused between copies. Owner thread only.
class MapValuesCopy {
public:
    // Copies width x height values and their colouring (values null or an
    // empty size: no map).
    void assign(const float* values, int width, int height, const MapColouring& colouring);
    void clear() { width_ = height_ = 0; }
    // What a view shows: the last published map, or none while none was
    // published since the grid last changed (never an old one). True with a map.
    bool takeLatest(const PublishedMap& published);

    // The copy as the composer takes it (not shown without a map).
    MapValues values() const;

private:
    std::vector<float> values_;
    int width_ = 0;
    int height_ = 0;
    MapColouring colouring_;
};

} // namespace sonavirex::engine
